#include "databaseloaderthread.h"

#include "databasemanager.h"
#include "resourcehandler.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QXmlDefaultHandler>

#include <cmath>
#include <exception>
#include <functional>
#include <iostream>
#include <new>

namespace QtUI {

namespace {

const char* const kDriver = "QSQLITE";

void report(const QString& text)
{
    std::cerr << text.toStdString() << std::endl;
}

bool hasComparisonTables(const QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    return tables.contains(QStringLiteral("result")) && tables.contains(QStringLiteral("test"))
        && tables.contains(QStringLiteral("device"));
}

// QXmlSimpleReader is deprecated in favour of QXmlStreamReader, but it is the parser behind
// QDomDocument: a compare XML is decoded, expanded and refused (with the same messages) as a
// QtXml document is, white space in attribute values is kept, and an unknown encoding, an
// undeclared entity or a repeated attribute does not refuse the document. QXmlStreamReader
// differs in each of these.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// An attribute by its name as written; of a name written twice the last counts, as in QDomDocument.
int attributeIndex(const QXmlAttributes& attributes, const QString& name)
{
    for (int i = attributes.count() - 1; i >= 0; --i) {
        if (attributes.qName(i) == name)
            return i;
    }
    return -1;
}

// An attribute as text: absent gives a null text (SQL NULL), present but empty an empty text.
QString textAttribute(const QXmlAttributes& attributes, const QString& name)
{
    const int i = attributeIndex(attributes, name);
    if (i < 0)
        return QString();
    QString value = attributes.value(i);
    if (value.isNull())
        value = QLatin1String("");
    return value;
}

bool isNumber(const QString& text)
{
    bool ok = false;
    return std::isfinite(text.toDouble(&ok)) && ok;
}

// A score or frame rate as a parameter: absent, not finite ("inf", "nan") or beyond what a
// double holds ("1e999") is no score, SQL NULL. False for a text that is no number at all.
bool measureParameter(const QString& text, QVariant& parameter)
{
    parameter = QVariant(QVariant::Double);
    if (text.isNull())
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value))
        parameter = DatabaseManager::numberParameter(text);
    return ok || std::isinf(value);
}

namespace limits = CompareXmlLimits;

// Keeps a compare XML within its bounds while it is parsed. The characters are counted as they
// are read, cut into the pieces that the parser holds whole before its handler sees them (a
// tag with its attribute values, a run of text, a comment, a CDATA section, a processing
// instruction, a declaration); a piece is measured from its own first character to its last,
// whatever the parser reads ahead of it. A reference counts as what the parser holds for it:
// a declared entity as its expansion (which also counts towards the document's expansions), a
// character or predefined entity as the character, an undeclared one as nothing. The first
// bound passed ends the document there.
class XmlBounds
{
public:
    // One character as the parser reads it from the document; false once a bound is passed.
    bool read(QChar c)
    {
        if (!refusal.isNull())
            return false;
        if (++documentChars > limits::kMaxDocumentChars) {
            refuse(QStringLiteral("the document is longer than %1 characters").arg(limits::kMaxDocumentChars));
            return false;
        }
        // Most characters are text that neither ends nor begins a piece.
        const ushort u = c.unicode();
        if (lex == Lex::Text && !inReference && u != '<' && u != '&' && u != '%' && u != ']') {
            hold(1);
            return refusal.isNull();
        }
        if (inReference && readReference(c))
            return refusal.isNull();
        readMarkup(c);
        return refusal.isNull();
    }

    bool enter()
    {
        if (++depth > limits::kMaxDepth)
            refuse(QStringLiteral("elements nest deeper than %1 levels").arg(limits::kMaxDepth));
        return ok();
    }

    void leave() { --depth; }

    // Of a name declared twice the larger expansion counts, whichever the parser keeps.
    void declare(const QString& name, const QString& value)
    {
        entities[name].append(value);
        expansions.clear();
    }

    bool ok() const { return refusal.isNull(); }
    const QString& refusalReason() const { return refusal; }

private:
    // Where the reader stands: in text (content, or the space between declarations of the
    // internal subset), or inside one kind of markup.
    enum class Lex { Text, Open, Bang, BangDash, Tag, Comment, CData, Instruction, Declaration, SubsetEnd };

    struct Expansion
    {
        qint64 size = 0; // characters, at most kOver
        int nesting = 0; // entities inside one another, the outermost counted; past the bound kTooDeep
    };

    static bool isNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')
            || c == QLatin1Char(':') || c.unicode() >= 0x80;
    }

    static bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

    // A character of a reference after its '&' or '%'; false when the character ends it
    // without a ';' and is read on its own.
    bool readReference(QChar c)
    {
        if (isNameChar(c) || (c == QLatin1Char('#') && referenceName.isEmpty() && referenceMark == QLatin1Char('&'))) {
            referenceName += c;
            if (++referenceLength > limits::kMaxPieceChars)
                refusePiece();
            return true;
        }
        inReference = false;
        if (c == QLatin1Char(';') && !referenceName.isEmpty()) {
            bool expanded = false;
            const qint64 size = referenceSize(expanded);
            hold(size);
            if (expanded) {
                expansionChars = qMin(expansionChars + size, kOver);
                if (expansionChars > limits::kMaxExpansionChars)
                    refuse(QStringLiteral("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars));
            }
            referenceName.clear();
            return true;
        }
        // Not a reference the parser expands: it holds what was written.
        hold(referenceLength);
        referenceName.clear();
        return false;
    }

    void startReference(QChar mark)
    {
        inReference = true;
        referenceMark = mark;
        referenceLength = 1;
        referenceName.clear();
    }

    // What the parser holds for the reference just read; expanded when it names a declared
    // entity.
    qint64 referenceSize(bool& expanded)
    {
        if (referenceMark == QLatin1Char('&') && referenceName.startsWith(QLatin1Char('#'))) {
            bool isNumber = false;
            const uint code = referenceName.startsWith(QLatin1String("#x"))
                                  ? referenceName.midRef(2).toUInt(&isNumber, 16)
                                  : referenceName.midRef(1).toUInt(&isNumber, 10);
            return isNumber && code > 0xffff ? 2 : 1;
        }
        QString key = referenceName;
        if (referenceMark == QLatin1Char('%')) {
            // A parameter entity may be declared under its bare name.
            key.prepend(QLatin1Char('%'));
            if (!entities.contains(key))
                key = referenceName;
        } else if (!entities.contains(key)) {
            static const QStringList predefined = {QStringLiteral("lt"), QStringLiteral("gt"), QStringLiteral("amp"),
                                                   QStringLiteral("apos"), QStringLiteral("quot")};
            return predefined.contains(key) ? 1 : 0;
        }
        const Expansion expansion = expand(key, 1);
        if (expansion.nesting > limits::kMaxEntityNesting) {
            refuse(QStringLiteral("entities nest deeper than %1 levels").arg(limits::kMaxEntityNesting));
            return 0;
        }
        expanded = true;
        return expansion.size;
    }

    void readMarkup(QChar c)
    {
        switch (lex) {
        case Lex::Text:
            if (c == QLatin1Char('<')) {
                begin(Lex::Open);
            } else if (inSubset && c == QLatin1Char(']')) {
                begin(Lex::SubsetEnd);
            } else if (c == (inSubset ? QLatin1Char('%') : QLatin1Char('&'))) {
                startReference(c);
                return;
            }
            hold(1);
            return;
        case Lex::Open:
            lex = c == QLatin1Char('!') ? Lex::Bang : c == QLatin1Char('?') ? Lex::Instruction : Lex::Tag;
            afterQuestionMark = false;
            hold(1);
            return;
        case Lex::Bang:
            if (c == QLatin1Char('-') || c == QLatin1Char('[')) {
                lex = c == QLatin1Char('-') ? Lex::BangDash : Lex::CData;
                closing = 0;
                hold(1);
                return;
            }
            lex = Lex::Declaration;
            readQuoted(c, QLatin1Char('%'));
            return;
        case Lex::BangDash:
            lex = c == QLatin1Char('-') ? Lex::Comment : Lex::Declaration;
            hold(1);
            return;
        case Lex::Comment:
        case Lex::CData:
            // A comment ends at "-->", a CDATA section at "]]>".
            hold(1);
            if (c == (lex == Lex::Comment ? QLatin1Char('-') : QLatin1Char(']')))
                ++closing;
            else if (c == QLatin1Char('>') && closing >= 2)
                finish();
            else
                closing = 0;
            return;
        case Lex::Instruction:
            hold(1);
            if (c == QLatin1Char('>') && afterQuestionMark)
                finish();
            afterQuestionMark = c == QLatin1Char('?');
            return;
        case Lex::Tag:
            readQuoted(c, QLatin1Char('&'));
            return;
        case Lex::Declaration:
            readQuoted(c, QLatin1Char('%'));
            return;
        case Lex::SubsetEnd:
            hold(1);
            if (c == QLatin1Char('>')) {
                inSubset = false;
                finish();
            }
            return;
        }
    }

    // A character of a tag or a declaration, whose quoted values may hold '>' and references:
    // a tag's general entities inside its values, a declaration's parameter entities anywhere.
    void readQuoted(QChar c, QChar referenceStart)
    {
        if (c == referenceStart && (quote != QChar() || referenceStart == QLatin1Char('%'))) {
            startReference(c);
            return;
        }
        hold(1);
        if (quote != QChar()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            finish();
        } else if (lex == Lex::Declaration && !inSubset && c == QLatin1Char('[')) {
            // The document type's internal subset: its declarations are pieces of their own.
            inSubset = true;
            finish();
        }
    }

    void begin(Lex next)
    {
        lex = next;
        pieceChars = 0;
    }

    void finish()
    {
        lex = Lex::Text;
        quote = QChar();
        pieceChars = 0;
    }

    // At most kOver characters, onto a piece still within its bound.
    void hold(qint64 chars)
    {
        pieceChars += chars;
        if (pieceChars > limits::kMaxPieceChars)
            refusePiece();
    }

    void refusePiece()
    {
        refuse(QStringLiteral("a tag, text or declaration is longer than %1 characters").arg(limits::kMaxPieceChars));
    }

    // What a declared entity expands to and how deep entities nest in it (an undeclared one
    // is nothing). The count stops below the nesting bound, so a long chain of entities costs
    // no deeper a descent; an entity whose expansion is still being counted is recursive,
    // which the parser refuses.
    Expansion expand(const QString& key, int nesting)
    {
        const auto known = expansions.constFind(key);
        if (known != expansions.constEnd())
            return known.value();
        const auto declared = entities.constFind(key);
        if (declared == entities.constEnd())
            return Expansion{};
        if (nesting > limits::kMaxEntityNesting)
            return Expansion{0, kTooDeep};
        expansions.insert(key, Expansion{});
        Expansion result;
        for (const QString& value : declared.value()) {
            const Expansion inner = valueExpansion(value, nesting);
            result.size = qMax(result.size, inner.size);
            result.nesting = qMax(result.nesting, inner.nesting + 1);
        }
        if (result.nesting > limits::kMaxEntityNesting)
            expansions.remove(key);
        else
            expansions.insert(key, result);
        return result;
    }

    // An entity's value: its characters, with the entities it refers to expanded.
    Expansion valueExpansion(const QString& value, int nesting)
    {
        Expansion result;
        for (int i = 0; i < value.size() && result.size < kOver; ++i) {
            const QChar c = value.at(i);
            int end = i + 1;
            if (c == QLatin1Char('&') || c == QLatin1Char('%')) {
                while (end < value.size() && isNameChar(value.at(end)))
                    ++end;
            }
            if (end > i + 1 && end < value.size() && value.at(end) == QLatin1Char(';')) {
                const QString name = value.mid(i + 1, end - i - 1);
                Expansion inner = expand(c == QLatin1Char('%') ? QLatin1Char('%') + name : name, nesting + 1);
                if (c == QLatin1Char('%')) {
                    const Expansion bare = expand(name, nesting + 1);
                    inner = Expansion{qMax(inner.size, bare.size), qMax(inner.nesting, bare.nesting)};
                }
                result.size += inner.size;
                result.nesting = qMax(result.nesting, inner.nesting);
                if (result.nesting > limits::kMaxEntityNesting)
                    break;
                i = end;
            } else {
                ++result.size;
            }
        }
        result.size = qMin(result.size, kOver);
        return result;
    }

    void refuse(const QString& why)
    {
        if (refusal.isNull())
            refusal = why;
    }

    static constexpr qint64 kOver = limits::kMaxExpansionChars + limits::kMaxPieceChars + 1;
    static constexpr int kTooDeep = limits::kMaxEntityNesting + 1;

    QHash<QString, QStringList> entities;
    QHash<QString, Expansion> expansions;
    QString refusal;
    Lex lex = Lex::Text;
    QChar quote;
    int closing = 0;          // '-' or ']' just read in a comment or CDATA section
    bool afterQuestionMark = false;
    bool inSubset = false;
    QString referenceName;
    QChar referenceMark;
    qint64 referenceLength = 0;
    bool inReference = false;
    qint64 documentChars = 0;
    qint64 pieceChars = 0;
    qint64 expansionChars = 0;
    int depth = 0;
};

// The compare XML as the parser reads it, character by character through its bounds: a file
// and bytes are read piece by piece and decoded from the document's own declaration; a text
// is read as it stands. It can tell how far the parser has read: bytes of a file or of bytes,
// characters of a text.
class BoundedInput : public QXmlInputSource
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    BoundedInput(const QString& text, const QByteArray& bytes, const QString& path, XmlBounds& bounds)
        : bounds(bounds)
    {
        if (!path.isEmpty()) {
            file.setFileName(path);
            readable = file.open(QIODevice::ReadOnly);
            device = &file;
            total = readable ? file.size() : 0;
        } else if (!bytes.isNull()) {
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            device = &buffer;
            total = bytes.size();
        } else {
            setData(text);
            total = text.size();
        }
    }

    bool isReadable() const { return readable; }

    // Called as the parser goes, every few thousand characters and at the end.
    void setProgress(Progress report) { progress = std::move(report); }

    void fetchData() override
    {
        if (!device)
            return QXmlInputSource::fetchData();
        // The base class reads its device piece by piece only when it is given one at
        // construction; here the pieces are read and decoded the same way.
        QByteArray raw(kChunkBytes, Qt::Uninitialized);
        const qint64 got = device->isOpen() ? device->read(raw.data(), kChunkBytes) : -1;
        raw.resize(got > 0 ? int(got) : 0);
        QString piece;
        if (!raw.isEmpty() || !device->atEnd())
            piece = fromRawData(raw, !started);
        started = true;
        bytesBefore += pieceBytes;
        pieceBytes = raw.size();
        pieceChars = piece.size();
        readInPiece = 0;
        setData(piece);
    }

    QChar next() override
    {
        if (!bounds.ok())
            return QChar(EndOfDocument);
        // The base class reads the first character of a new piece through this function
        // again; that character is counted once, here.
        if (fetching)
            return QXmlInputSource::next();
        fetching = true;
        const QChar c = QXmlInputSource::next();
        fetching = false;
        if (c.unicode() == EndOfDocument)
            report(total);
        if (c.unicode() == EndOfData || c.unicode() == EndOfDocument)
            return c;
        if (++readInPiece % kProgressChars == 0)
            report(device ? bytesBefore + pieceBytes * readInPiece / qMax<qint64>(1, pieceChars) : readInPiece);
        return bounds.read(c) ? c : QChar(EndOfDocument);
    }

private:
    static constexpr int kChunkBytes = 64 * 1024;
    static constexpr int kProgressChars = 4096;

    void report(qint64 done)
    {
        if (progress)
            progress(done, total);
    }

    XmlBounds& bounds;
    QFile file;
    QBuffer buffer;
    QIODevice* device = nullptr;
    bool readable = true;
    bool started = false;
    bool fetching = false;
    Progress progress;
    qint64 total = 0;
    // The piece of the document that the parser reads now: where it starts in the bytes, its
    // bytes and its characters, and how many of these the parser has read.
    qint64 bytesBefore = 0;
    qint64 pieceBytes = 0;
    qint64 pieceChars = 0;
    qint64 readInPiece = 0;
};

// Counts the element nesting and the declared entities for the bounds; the characters are
// counted as the input hands them to the parser.
class BoundedHandler : public QXmlDefaultHandler
{
public:
    explicit BoundedHandler(XmlBounds& bounds) : bounds(bounds) {}

    bool startElement(const QString&, const QString&, const QString&, const QXmlAttributes&) override
    {
        return bounds.enter();
    }
    bool endElement(const QString&, const QString&, const QString&) override
    {
        bounds.leave();
        return bounds.ok();
    }
    bool internalEntityDecl(const QString& name, const QString& value) override
    {
        bounds.declare(name, value);
        return bounds.ok();
    }
    bool fatalError(const QXmlParseException& exception) override
    {
        message = exception.message();
        return false;
    }

    // Why the document was refused: the bound it passed, else the parser's message.
    bool refused() const { return !bounds.refusalReason().isNull(); }
    QString failure() const { return refused() ? bounds.refusalReason() : message; }

protected:
    XmlBounds& bounds;
    QString message;
};

// Reads a whole document with the settings of QDomDocument without namespace processing. A
// document that passes a bound does not parse, even where the parser took the end of its
// input for the end of a whole document (a bound passed after the document element).
bool parseXml(const QXmlInputSource& source, BoundedHandler& handler)
{
    QXmlSimpleReader reader;
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"),
                      false);
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    reader.setLexicalHandler(&handler);
    reader.setDeclHandler(&handler);
    reader.setDTDHandler(&handler);
    return reader.parse(&source) && !handler.refused();
}

// What a document that cannot be imported is reported with.
struct ParseFailure
{
    QString message;
    bool refused = false; // a bound was passed, rather than a document that does not parse
};

// Reports the elements that cannot be stored. A document that does not parse imports nothing
// and reports only the parser's message; since the import reads the document once, as it goes,
// the whole document is checked before the first report.
class FailureLog
{
public:
    explicit FailureLog(std::function<bool(ParseFailure& failure)> checkDocument)
        : checkDocument(std::move(checkDocument))
    {
    }

    void add(const QString& line)
    {
        if (!checked) {
            checked = true;
            wellFormed = checkDocument(failure);
        }
        if (wellFormed)
            report(line);
    }

    // The document was found not to parse, or to pass a bound; the import stops.
    bool refused() const { return checked && !wellFormed; }
    const ParseFailure& why() const { return failure; }

private:
    std::function<bool(ParseFailure&)> checkDocument;
    bool checked = false;
    bool wellFormed = true;
    ParseFailure failure;
};

// One prepared statement of the import.
class Statement
{
public:
    Statement(const QSqlDatabase& db, const QString& text, FailureLog& failures)
        : q(db), text(text), failures(failures)
    {
        prepared = q.prepare(text);
    }

    bool run(const QVariantList& values)
    {
        if (prepared) {
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (q.exec())
                return true;
        }
        fail(q.lastError().text());
        return false;
    }

    // The first column of the first row, or "NULL".
    QString firstKey(const QVariantList& values)
    {
        QString key = QStringLiteral("NULL");
        if (run(values) && q.next())
            key = q.value(0).toString();
        q.finish();
        return key;
    }

    void fail(const QString& why) const
    {
        failures.add(QStringLiteral("[DatabaseManager] Cannot execute query: ") + text + why);
    }

    QSqlQuery q;
    QString text;
    FailureLog& failures;
    bool prepared = false;
};

// Imports the compare XML as the parser reads it, element by element, so no tree of the
// document is held. The document element's first child element holds the list of tests and,
// as that list's next sibling, the list of devices; element names are not looked at.
class CompareXmlImport : public BoundedHandler
{
public:
    CompareXmlImport(const QSqlDatabase& db, const QMap<QString, QString>& statements,
                     const std::atomic<bool>& cancelled, FailureLog& failures, XmlBounds& bounds)
        : BoundedHandler(bounds), cancelled(cancelled), failures(failures),
          insertTest(db, statements.value(QStringLiteral("insert_test")), failures),
          insertDevice(db, statements.value(QStringLiteral("insert_device")), failures),
          insertResult(db, statements.value(QStringLiteral("insert_result")), failures),
          keyByTest(db, statements.value(QStringLiteral("key_by_test_id")), failures),
          keyByDevice(db, statements.value(QStringLiteral("key_by_device_name")), failures)
    {
    }

    // False when the document does not parse. A cancelled import stops at the next test or
    // device and counts as read.
    bool read(const QXmlInputSource& source)
    {
        const bool parsed = parseXml(source, *this);
        if (failures.refused())
            result = failures.why();
        else if (!parsed)
            result = ParseFailure{failure(), refused()};
        return parsed || (stopped && !failures.refused() && !refused());
    }

    const ParseFailure& parseFailure() const { return result; }

    bool startElement(const QString& uri, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override
    {
        if (!BoundedHandler::startElement(uri, localName, qName, attributes))
            return false;
        const int position = depth < kTracked ? children[depth]++ : 0;
        ++depth;
        if (depth < kTracked) {
            positions[depth] = position;
            children[depth] = 0;
        }
        // Depth 1 is the document element, 2 its first child element, 3 the two lists.
        if (depth < 4 || positions[2] != 0 || positions[3] > 1)
            return true;
        if (depth == 4 && cancelled.load()) {
            stopped = true;
            return false;
        }
        if (depth == 4 && positions[3] == 0)
            addTest(attributes);
        else if (depth == 4)
            addDevice(attributes);
        else if (depth == 5 && positions[3] == 1)
            addResult(attributes);
        return !failures.refused();
    }

    bool endElement(const QString& uri, const QString& localName, const QString& qName) override
    {
        --depth;
        return BoundedHandler::endElement(uri, localName, qName);
    }

private:
    void addTest(const QXmlAttributes& a)
    {
        const QString subresult = subresultAttribute(a);
        if (!isNumber(subresult)) {
            insertTest.fail(QStringLiteral("subresult_id is not a number"));
            return;
        }
        insertTest.run({DatabaseManager::textParameter(textAttribute(a, kStringId)),
                        DatabaseManager::numberParameter(subresult),
                        DatabaseManager::textParameter(textAttribute(a, kName)),
                        DatabaseManager::textParameter(textAttribute(a, kMetric))});
    }

    void addDevice(const QXmlAttributes& a)
    {
        const QString name = textAttribute(a, kName);
        insertDevice.run({DatabaseManager::textParameter(name),
                          DatabaseManager::textParameter(textAttribute(a, kOs)),
                          DatabaseManager::textParameter(textAttribute(a, kGpu)),
                          DatabaseManager::textParameter(textAttribute(a, kArchitecture)),
                          DatabaseManager::textParameter(textAttribute(a, kImage))});
        // Every result of this element belongs to the device that the name finds first.
        deviceKey = keyByDevice.firstKey({DatabaseManager::textParameter(name)});
    }

    void addResult(const QXmlAttributes& a)
    {
        const QString test = textAttribute(a, kTest);
        const QString subresult = subresultAttribute(a);
        QVariant value;
        QVariant fps;
        if (!isNumber(subresult) || !measureParameter(textAttribute(a, kValue), value)
            || !measureParameter(textAttribute(a, kFps), fps)) {
            insertResult.fail(QStringLiteral("a numeric attribute is empty or not a number"));
            return;
        }
        const QString cacheKey =
            (test.isNull() ? QStringLiteral("\x01") : test) + QLatin1Char('\0') + subresult;
        auto known = testKeys.constFind(cacheKey);
        if (known == testKeys.constEnd()) {
            known = testKeys.insert(cacheKey,
                                    keyByTest.firstKey({DatabaseManager::textParameter(test),
                                                        DatabaseManager::numberParameter(subresult)}));
        }
        insertResult.run({DatabaseManager::numberParameter(deviceKey),
                          DatabaseManager::numberParameter(known.value()), value, fps});
    }

    // "subresult_id": 0 when absent or empty.
    QString subresultAttribute(const QXmlAttributes& a) const
    {
        const QString value = textAttribute(a, kSubresultId);
        return value.isEmpty() ? QStringLiteral("0") : value;
    }

    // Positions matter down to the two lists; below them only the depth counts.
    static constexpr int kTracked = 4;

    const QString kStringId = QStringLiteral("string_id");
    const QString kSubresultId = QStringLiteral("subresult_id");
    const QString kName = QStringLiteral("name");
    const QString kMetric = QStringLiteral("metric");
    const QString kOs = QStringLiteral("os");
    const QString kGpu = QStringLiteral("gpu");
    const QString kArchitecture = QStringLiteral("architecture");
    const QString kImage = QStringLiteral("image");
    const QString kTest = QStringLiteral("test");
    const QString kValue = QStringLiteral("value");
    const QString kFps = QStringLiteral("fps");

    const std::atomic<bool>& cancelled;
    FailureLog& failures;
    Statement insertTest;
    Statement insertDevice;
    Statement insertResult;
    Statement keyByTest;
    Statement keyByDevice;
    // Test keys by string id and sub-result; every test is stored before the first result.
    QHash<QString, QString> testKeys;
    QString deviceKey = QStringLiteral("NULL");
    ParseFailure result;
    bool stopped = false;
    int depth = 0;
    int positions[kTracked] = {};
    int children[kTracked] = {};
};

QT_WARNING_POP

} // namespace

DatabaseLoaderThread::DatabaseLoaderThread(DatabaseManager* manager,
                                           std::shared_ptr<std::atomic<bool>> cancelled)
    : QThread(manager), sourceMode(manager->sourceMode()), connectionName(manager->connectionName()),
      databasePath(manager->databasePath()), statements(manager->statements()), xml(manager->xml()),
      xmlBytes(manager->xmlBytes()), xmlPath(manager->xmlPath()), errorText(manager->errorText()),
      cancelled(std::move(cancelled))
{
}

void DatabaseLoaderThread::run()
{
    const QString connection = connectionName + QStringLiteral("-loader");
    bool ok = false;
    // Nothing may end the program from this thread: what escapes is a failed load.
    try {
        ok = runSource(connection);
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("[DatabaseManager] Loading the comparison data ran out of memory."));
        failWith(QStringLiteral("out of memory"));
    } catch (const std::exception& e) {
        report(QStringLiteral("[DatabaseManager] Loading the comparison data failed: ") + QString::fromLocal8Bit(e.what()));
        failWith(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("[DatabaseManager] Loading the comparison data failed: an exception of an unknown type"));
        failWith(QStringLiteral("an exception of an unknown type"));
    }
    if (QSqlDatabase::contains(connection)) {
        // Closing a connection whose import broke off undoes what it had not committed.
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    if (ok) {
        emit databaseInitialized();
        return;
    }
    emit failedBecause(failure.isEmpty() ? QStringLiteral("the comparison data could not be read") : failure);
    emit databaseInitFailed();
}

void DatabaseLoaderThread::failWith(const QString& reason)
{
    if (failure.isEmpty())
        failure = reason;
}

bool DatabaseLoaderThread::runSource(const QString& connection)
{
    switch (sourceMode) {
    case DatabaseManager::SqliteSource:
        return openSqlite(connection);
    case DatabaseManager::XmlSource:
        return importXml(connection);
    default:
        return true;
    }
}

bool DatabaseLoaderThread::openSqlite(const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
    if (!db.isValid()) {
        report(QStringLiteral("[DatabaseManager] from Sqlite: Database not valid."));
        report(QStringLiteral("[DatabaseManager] ") + errorText);
        failWith(DatabaseManager::failureText(db.lastError()));
        return false;
    }
    db.setDatabaseName(databasePath);
    if (!db.open()) {
        report(QStringLiteral("[DatabaseManager] from Sqlite: Cannot open database."));
        report(QStringLiteral("[DatabaseManager] ") + errorText);
        failWith(DatabaseManager::failureText(db.lastError()));
        return false;
    }
    // Opening an SQLite file does not read it: a file that is no database, or one without the
    // comparison tables, would only show later as empty rankings.
    const bool usable = hasComparisonTables(db);
    if (!usable) {
        report(QStringLiteral("[DatabaseManager] from Sqlite: Not a comparison database."));
        failWith(QStringLiteral("the file is no comparison database"));
    }
    db.close();
    return usable;
}

bool DatabaseLoaderThread::importXml(const QString& connection)
{
    // The tables are made before the rows come and their indexes after: an index built over
    // stored rows is sorted once, where one kept up while the rows arrive changes at every
    // insert, all over a file that soon outgrows SQLite's cache, and the import would slow
    // down as the database grows.
    QStringList tables;
    QStringList indexes;
    for (const QString& piece : statements.value(QStringLiteral("create_tables")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const bool index = piece.trimmed().startsWith(QLatin1String("CREATE INDEX"), Qt::CaseInsensitive);
        (index ? indexes : tables) << piece;
    }
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
        if (!db.isValid()) {
            report(QStringLiteral("[DatabaseManager] from XML: Database not valid."));
            report(QStringLiteral("[DatabaseManager] ") + errorText);
            failWith(DatabaseManager::failureText(db.lastError()));
            return false;
        }
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot open database."));
            report(QStringLiteral("[DatabaseManager] ") + errorText);
            failWith(DatabaseManager::failureText(db.lastError()));
            return false;
        }
        // The file is rebuilt from the XML at every start, so it needs no protection against a
        // crash half-way.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        // An old file whose tables exist fails here; the import then goes on into its tables.
        QString why;
        created = DatabaseManager::execScriptOn(connection, tables.join(QLatin1Char(';')), &why);
        if (!created && !hasComparisonTables(db)) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot create tables."));
            failWith(why);
            db.close();
            return false;
        }
        // Every device's results go to the first device of its name, which is looked up once
        // per device: without this index each lookup reads every device stored before it.
        // Without it the import is only slower, so a failure is reported and passed over.
        DatabaseManager::execOn(connection, statements.value(QStringLiteral("index_devices_by_name")), {});
    }

    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // One transaction for the whole import, in which a failing insert only undoes itself.
    db.transaction();

    bool parsed = false;
    {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        FailureLog failures([this](ParseFailure& failure) {
            XmlBounds bounds;
            BoundedInput input(xml, xmlBytes, xmlPath, bounds);
            BoundedHandler check(bounds);
            const bool ok = parseXml(input, check);
            failure = ParseFailure{check.failure(), check.refused()};
            return ok;
        });
        XmlBounds bounds;
        BoundedInput input(xml, xmlBytes, xmlPath, bounds);
        if (!input.isReadable()) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot read ")
                   + ResourceHandler::hideHomePath(xmlPath));
            failWith(QStringLiteral("cannot read ") + ResourceHandler::hideHomePath(xmlPath));
            db.rollback();
            db.close();
            return false;
        }
        qint64 shown = -1;
        input.setProgress([this, &shown](qint64 done, qint64 total) {
            // Per mille, as the start-up window's bar shows it.
            const qint64 perMille = total > 0 ? qMin<qint64>(1000, done * 1000 / total) : 1000;
            if (perMille != shown) {
                shown = perMille;
                emit importProgress(done, total);
            }
        });
        CompareXmlImport import(db, statements, *cancelled, failures, bounds);
        parsed = import.read(input);
        QT_WARNING_POP
        if (!parsed) {
            // A document that does not parse, or passes a bound, imports nothing: the tables
            // stay as they were.
            db.rollback();
            const ParseFailure& failure = import.parseFailure();
            report((failure.refused ? QStringLiteral("[DatabaseManager] : XML refused: ")
                                    : QStringLiteral("[DatabaseManager] : Error on parsing XML: "))
                   + failure.message);
            failWith(failure.message);
        }
    }
    // A commit that fails (the disk filled up on the way) leaves no data to compare with.
    if (parsed && !db.commit()) {
        report(QStringLiteral("[DatabaseManager] from XML: Cannot commit the import: ") + db.lastError().text());
        failWith(DatabaseManager::failureText(db.lastError()));
        db.rollback();
        parsed = false;
    }
    if (created)
        DatabaseManager::execScriptOn(connection, indexes.join(QLatin1Char(';')));
    db.close();
    return parsed;
}

} // namespace QtUI
