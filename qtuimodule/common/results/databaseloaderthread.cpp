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

// Keeps a compare XML within its bounds while it is parsed. The parser holds a piece of the
// document (a tag with its attributes, a run of text) whole before its handler sees it, so the
// characters are counted as the parser reads them, and the references to declared entities
// are counted with what they expand to; the first bound passed ends the document there.
class XmlBounds
{
public:
    // One character as the parser reads it from the document; false once a bound is passed.
    bool read(QChar c)
    {
        if (!refusal.isNull())
            return false;
        ++documentChars;
        ++pieceChars;
        if (inReference) {
            if (isNameChar(c)) {
                referenceName += c;
            } else {
                if (c == QLatin1Char(';') && !referenceName.isEmpty())
                    expand(referenceMark == QLatin1Char('%') ? QLatin1Char('%') + referenceName : referenceName);
                inReference = false;
                referenceName.clear();
            }
        }
        if (c == QLatin1Char('&') || c == QLatin1Char('%')) {
            inReference = true;
            referenceMark = c;
        }
        if (documentChars > limits::kMaxDocumentChars)
            refuse(QStringLiteral("the document is longer than %1 characters").arg(limits::kMaxDocumentChars));
        else if (pieceChars > limits::kMaxPieceChars)
            refuse(QStringLiteral("a tag, text or declaration is longer than %1 characters")
                       .arg(limits::kMaxPieceChars));
        return refusal.isNull();
    }

    // The handler has been given a piece of the document.
    bool pieceEnded()
    {
        pieceChars = 0;
        return refusal.isNull();
    }

    bool enter()
    {
        if (++depth > limits::kMaxDepth)
            refuse(QStringLiteral("elements nest deeper than %1 levels").arg(limits::kMaxDepth));
        return pieceEnded();
    }

    void leave() { --depth; }

    // Of a name declared twice the larger expansion counts, whichever the parser keeps.
    void declare(const QString& name, const QString& value)
    {
        entities[name].append(value);
        sizes.clear();
    }

    const QString& refusalReason() const { return refusal; }

private:
    static bool isNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')
            || c == QLatin1Char(':') || c.unicode() >= 0x80;
    }

    void expand(const QString& key)
    {
        // A parameter entity may be declared under its bare name.
        qint64 size = expandedSize(key, 0);
        if (key.startsWith(QLatin1Char('%')))
            size = qMax(size, expandedSize(key.mid(1), 0));
        expansionChars = qMin(expansionChars + size, kOver);
        pieceChars = qMin(pieceChars + size, kOver);
        if (expansionChars > limits::kMaxExpansionChars)
            refuse(QStringLiteral("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars));
    }

    // Characters that a declared entity expands to (0 for one that is not declared), at most
    // kOver. One whose expansion is still being counted is recursive, which the parser refuses.
    qint64 expandedSize(const QString& key, int nesting)
    {
        const auto known = sizes.constFind(key);
        if (known != sizes.constEnd())
            return known.value();
        const auto declared = entities.constFind(key);
        if (declared == entities.constEnd())
            return 0;
        if (nesting >= limits::kMaxEntityNesting)
            return kOver;
        sizes.insert(key, 0);
        qint64 size = 0;
        for (const QString& value : declared.value())
            size = qMax(size, valueSize(value, nesting + 1));
        sizes.insert(key, size);
        return size;
    }

    qint64 valueSize(const QString& value, int nesting)
    {
        qint64 size = 0;
        for (int i = 0; i < value.size() && size < kOver; ++i) {
            const QChar c = value.at(i);
            int end = i + 1;
            if (c == QLatin1Char('&') || c == QLatin1Char('%')) {
                while (end < value.size() && isNameChar(value.at(end)))
                    ++end;
            }
            if (end > i + 1 && end < value.size() && value.at(end) == QLatin1Char(';')) {
                const QString name = value.mid(i + 1, end - i - 1);
                qint64 inner = expandedSize(c == QLatin1Char('%') ? QLatin1Char('%') + name : name, nesting);
                if (c == QLatin1Char('%'))
                    inner = qMax(inner, expandedSize(name, nesting));
                size += inner;
                i = end;
            } else {
                ++size;
            }
        }
        return qMin(size, kOver);
    }

    void refuse(const QString& why)
    {
        if (refusal.isNull())
            refusal = why;
    }

    static constexpr qint64 kOver = limits::kMaxExpansionChars + limits::kMaxPieceChars + 1;

    QHash<QString, QStringList> entities;
    QHash<QString, qint64> sizes;
    QString refusal;
    QString referenceName;
    QChar referenceMark;
    bool inReference = false;
    qint64 documentChars = 0;
    qint64 pieceChars = 0;
    qint64 expansionChars = 0;
    int depth = 0;
};

// The compare XML as the parser reads it, character by character through its bounds: a file
// and bytes are read piece by piece and decoded from the document's own declaration; a text
// is read as it stands.
class BoundedInput : public QXmlInputSource
{
public:
    BoundedInput(const QString& text, const QByteArray& bytes, const QString& path, XmlBounds& bounds)
        : bounds(bounds)
    {
        if (!path.isEmpty()) {
            file.setFileName(path);
            readable = file.open(QIODevice::ReadOnly);
            device = &file;
        } else if (!bytes.isNull()) {
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            device = &buffer;
        } else {
            setData(text);
        }
    }

    bool isReadable() const { return readable; }

    void fetchData() override
    {
        if (!device)
            return QXmlInputSource::fetchData();
        // The base class reads its device piece by piece only when it is given one at
        // construction; here the pieces are read and decoded the same way.
        QByteArray raw(kChunkBytes, Qt::Uninitialized);
        const qint64 got = device->isOpen() ? device->read(raw.data(), kChunkBytes) : -1;
        raw.resize(got > 0 ? int(got) : 0);
        if (raw.isEmpty() && device->atEnd())
            setData(QString());
        else
            setData(fromRawData(raw, !started));
        started = true;
    }

    QChar next() override
    {
        if (!bounds.refusalReason().isNull())
            return QChar(EndOfDocument);
        const QChar c = QXmlInputSource::next();
        if (c.unicode() == EndOfData || c.unicode() == EndOfDocument)
            return c;
        return bounds.read(c) ? c : QChar(EndOfDocument);
    }

private:
    static constexpr int kChunkBytes = 64 * 1024;

    XmlBounds& bounds;
    QFile file;
    QBuffer buffer;
    QIODevice* device = nullptr;
    bool readable = true;
    bool started = false;
};

// Hands every piece of the document through its bounds; the element nesting and the declared
// entities are counted here.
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
        return bounds.pieceEnded();
    }
    bool characters(const QString&) override { return bounds.pieceEnded(); }
    bool ignorableWhitespace(const QString&) override { return bounds.pieceEnded(); }
    bool processingInstruction(const QString&, const QString&) override { return bounds.pieceEnded(); }
    bool skippedEntity(const QString&) override { return bounds.pieceEnded(); }
    bool startDTD(const QString&, const QString&, const QString&) override { return bounds.pieceEnded(); }
    bool endDTD() override { return bounds.pieceEnded(); }
    bool startCDATA() override { return bounds.pieceEnded(); }
    bool endCDATA() override { return bounds.pieceEnded(); }
    bool comment(const QString&) override { return bounds.pieceEnded(); }
    bool attributeDecl(const QString&, const QString&, const QString&, const QString&, const QString&) override
    {
        return bounds.pieceEnded();
    }
    bool internalEntityDecl(const QString& name, const QString& value) override
    {
        bounds.declare(name, value);
        return bounds.pieceEnded();
    }
    bool externalEntityDecl(const QString&, const QString&, const QString&) override
    {
        return bounds.pieceEnded();
    }
    bool notationDecl(const QString&, const QString&, const QString&) override { return bounds.pieceEnded(); }
    bool unparsedEntityDecl(const QString&, const QString&, const QString&, const QString&) override
    {
        return bounds.pieceEnded();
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

// Reads a whole document with the settings of QDomDocument without namespace processing.
bool parseXml(const QXmlInputSource& source, QXmlDefaultHandler& handler)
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
    return reader.parse(&source);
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
    } catch (const std::exception& e) {
        report(QStringLiteral("[DatabaseManager] Loading the comparison data failed: ") + QString::fromLocal8Bit(e.what()));
    }
    if (QSqlDatabase::contains(connection)) {
        // Closing a connection whose import broke off undoes what it had not committed.
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    if (ok)
        emit databaseInitialized();
    else
        emit databaseInitFailed();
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
        return false;
    }
    db.setDatabaseName(databasePath);
    if (!db.open()) {
        report(QStringLiteral("[DatabaseManager] from Sqlite: Cannot open database."));
        report(QStringLiteral("[DatabaseManager] ") + errorText);
        return false;
    }
    // Opening an SQLite file does not read it: a file that is no database, or one without the
    // comparison tables, would only show later as empty rankings.
    const bool usable = hasComparisonTables(db);
    if (!usable)
        report(QStringLiteral("[DatabaseManager] from Sqlite: Not a comparison database."));
    db.close();
    return usable;
}

bool DatabaseLoaderThread::importXml(const QString& connection)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
        if (!db.isValid()) {
            report(QStringLiteral("[DatabaseManager] from XML: Database not valid."));
            report(QStringLiteral("[DatabaseManager] ") + errorText);
            return false;
        }
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot open database."));
            report(QStringLiteral("[DatabaseManager] ") + errorText);
            return false;
        }
        // An old file whose tables exist fails here; the import then goes on into its tables.
        const bool created = DatabaseManager::execScriptOn(
            connection, statements.value(QStringLiteral("create_tables")));
        if (!created && !hasComparisonTables(db)) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot create tables."));
            db.close();
            return false;
        }
    }

    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // The file is rebuilt from the XML at every start, so it needs no protection against a
    // crash half-way; one transaction for the whole import, in which a failing insert only
    // undoes itself.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    db.transaction();

    bool parsed = false;
    {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        FailureLog failures([this](ParseFailure& failure) {
            XmlBounds bounds;
            const BoundedInput input(xml, xmlBytes, xmlPath, bounds);
            BoundedHandler check(bounds);
            const bool ok = parseXml(input, check);
            failure = ParseFailure{check.failure(), check.refused()};
            return ok;
        });
        XmlBounds bounds;
        const BoundedInput input(xml, xmlBytes, xmlPath, bounds);
        if (!input.isReadable()) {
            report(QStringLiteral("[DatabaseManager] from XML: Cannot read ")
                   + ResourceHandler::hideHomePath(xmlPath));
            db.rollback();
            db.close();
            return false;
        }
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
        }
    }
    if (parsed)
        db.commit();
    db.close();
    return parsed;
}

} // namespace QtUI
