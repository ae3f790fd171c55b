#include "databaseloaderthread.h"

#include "databasemanager.h"

#include <QBuffer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QXmlDefaultHandler>

#include <functional>
#include <iostream>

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
    text.toDouble(&ok);
    return ok;
}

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

// The compare XML as the parser's input: bytes are read piece by piece and decoded from the
// document's own declaration; a text is read as it stands.
class XmlInput
{
public:
    XmlInput(const QString& text, const QByteArray& bytes)
    {
        if (bytes.isNull()) {
            source = std::make_unique<QXmlInputSource>();
            source->setData(text);
        } else {
            device.setData(bytes);
            device.open(QIODevice::ReadOnly);
            source = std::make_unique<QXmlInputSource>(&device);
        }
    }

    const QXmlInputSource& get() const { return *source; }

private:
    QBuffer device;
    std::unique_ptr<QXmlInputSource> source;
};

// Keeps the parser's message of a document that does not parse.
class ParseCheck : public QXmlDefaultHandler
{
public:
    bool fatalError(const QXmlParseException& exception) override
    {
        message = exception.message();
        return false;
    }

    QString message;
};

// Reports the elements that cannot be stored. A document that does not parse imports nothing
// and reports only the parser's message; since the import reads the document once, as it goes,
// the whole document is checked before the first report.
class FailureLog
{
public:
    explicit FailureLog(std::function<bool(QString& message)> checkDocument)
        : checkDocument(std::move(checkDocument))
    {
    }

    void add(const QString& line)
    {
        if (!checked) {
            checked = true;
            wellFormed = checkDocument(parseMessage);
        }
        if (wellFormed)
            report(line);
    }

    // The document was found not to parse; the import stops.
    bool refused() const { return checked && !wellFormed; }
    const QString& message() const { return parseMessage; }

private:
    std::function<bool(QString&)> checkDocument;
    bool checked = false;
    bool wellFormed = true;
    QString parseMessage;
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
class CompareXmlImport : public QXmlDefaultHandler
{
public:
    CompareXmlImport(const QSqlDatabase& db, const QMap<QString, QString>& statements,
                     const std::atomic<bool>& cancelled, FailureLog& failures)
        : cancelled(cancelled), failures(failures),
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
            message = failures.message();
        return parsed || (stopped && !failures.refused());
    }

    const QString& parseError() const { return message; }

    bool startElement(const QString&, const QString&, const QString&,
                      const QXmlAttributes& attributes) override
    {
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

    bool endElement(const QString&, const QString&, const QString&) override
    {
        --depth;
        return true;
    }

    bool fatalError(const QXmlParseException& exception) override
    {
        message = exception.message();
        return false;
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
        const QString value = textAttribute(a, kValue);
        const QString fps = textAttribute(a, kFps);
        if (!isNumber(subresult) || (!value.isNull() && !isNumber(value))
            || (!fps.isNull() && !isNumber(fps))) {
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
                          DatabaseManager::numberParameter(known.value()),
                          value.isNull() ? QVariant(QVariant::Double)
                                         : DatabaseManager::numberParameter(value),
                          fps.isNull() ? QVariant(QVariant::Double)
                                       : DatabaseManager::numberParameter(fps)});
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
    QString message;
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
      xmlBytes(manager->xmlBytes()), errorText(manager->errorText()), cancelled(std::move(cancelled))
{
}

void DatabaseLoaderThread::run()
{
    const QString connection = connectionName + QStringLiteral("-loader");
    bool ok = true;
    switch (sourceMode) {
    case DatabaseManager::SqliteSource:
        ok = openSqlite(connection);
        break;
    case DatabaseManager::XmlSource:
        ok = importXml(connection);
        break;
    default:
        break;
    }
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
    if (ok)
        emit databaseInitialized();
    else
        emit databaseInitFailed();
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
        FailureLog failures([this](QString& message) {
            const XmlInput input(xml, xmlBytes);
            ParseCheck check;
            const bool ok = parseXml(input.get(), check);
            message = check.message;
            return ok;
        });
        const XmlInput input(xml, xmlBytes);
        CompareXmlImport import(db, statements, *cancelled, failures);
        parsed = import.read(input.get());
        QT_WARNING_POP
        if (!parsed) {
            // A document that does not parse imports nothing: the tables stay, empty.
            db.rollback();
            report(QStringLiteral("[DatabaseManager] : Error on parsing XML: ") + import.parseError());
        }
    }
    if (parsed)
        db.commit();
    db.close();
    return parsed;
}

} // namespace QtUI
