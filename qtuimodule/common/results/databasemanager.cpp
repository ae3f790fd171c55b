/*
 * Loads comparison data into an SQLite database on a worker thread, then answers named SQL lookups
 * about tests, devices and results. An init call stops the previous loader, closes the connection,
 * deletes the manager's own import file, reads the statements and starts a new loader. The
 * loader's signals come back to slots here, which drop those of a replaced loader; on success the
 * database is opened under m_connectionName, and the lookups work from then on. Lookups pass keys
 * and numbers as text, with the word NULL standing for an absent value until numberParameter()
 * turns it into an SQL null.
 */
#include "databasemanager.h"

#include "databaseloaderthread.h"
#include "heldfile.h"
#include "resourcehandler.h"

#include "tfw/threadstart.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>
#include <cerrno>
#include <iostream>

namespace QtUI {

namespace {

const char* const kDriver = "QSQLITE";
const char* const kStatementsResource = ":/statements.sql";

void report(const QString& text)
{
    std::cerr << text.toStdString() << std::endl;
}

// Tells two kinds of nothing apart: a failed query or one without rows gives the text NULL, while
// a row whose column is null gives an empty, non-null string. Callers pass the result on to
// numberParameter(), which knows the NULL marker.
QString firstValue(QSqlQuery q, const char* column)
{
    if (!q.isActive() || !q.next())
        return QStringLiteral("NULL");
    const QVariant v = q.value(QLatin1String(column));
    return v.isNull() ? QString(QLatin1String("")) : v.toString();
}

// A failed query and one without rows both give an empty list, so a caller can't tell them apart
// here; queryOn() has already reported the failure.
QList<QSqlRecord> allRecords(QSqlQuery q)
{
    QList<QSqlRecord> records;
    if (!q.isActive())
        return records;
    while (q.next())
        records.append(q.record());
    return records;
}

} // namespace

DatabaseManager* DatabaseManager::s_instance = nullptr;
int DatabaseManager::loaderStopWaitMs = 10000;
// Used both to create an import file and to find leftovers, so the two uses must stay the same or
// abandoned files would no longer be recognised.
const char DatabaseManager::kImportPrefix[] = ".sqldb-";

// SQLite keeps its rollback journal, write-ahead log and shared memory beside the database, named
// by adding these endings to the file name. They have to go together with the file.
QStringList DatabaseManager::importSideSuffixes()
{
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

// Made on first use; the destructor clears the pointer, so a call after deletion makes a new
// manager instead of returning a dangling one.
DatabaseManager* DatabaseManager::instance()
{
    if (!s_instance)
        s_instance = new DatabaseManager();
    return s_instance;
}

DatabaseManager::DatabaseManager()
    : QObject(nullptr), resourceHandler(ResourceHandler::instance()), m_outputDir(resourceHandler->outputPath())
{
}

// Qt's connection names are shared by the whole process, and adding a name twice replaces the
// first connection. The counter gives each manager made this way its own ending, -1, -2 and so on.
DatabaseManager::DatabaseManager(const QString& outputDir, QObject* parent)
    : QObject(parent), resourceHandler(ResourceHandler::instance()), m_outputDir(outputDir)
{
    static std::atomic<int> managers{0};
    m_connectionSuffix = QStringLiteral("-%1").arg(++managers);
}

// The order matters: the loader is stopped first because it works on the database, and the
// connection is closed before the file under it is deleted.
DatabaseManager::~DatabaseManager()
{
    stopLoader(loaderStopWaitMs);
    closeConnection();
    removeOwnFile();
    if (s_instance == this)
        s_instance = nullptr;
}

void DatabaseManager::removeOwnFile()
{
    if (!m_ownFile)
        return;
    QString reason;
    if (!m_ownFile->remove(importSideSuffixes(), &reason))
        report(QStringLiteral("[DatabaseManager] Cannot delete file: ") + ResourceHandler::hideHomePath(m_ownFile->path())
               + QStringLiteral(": ") + reason);
    // Let go of even when deletion failed, so the next import starts with a file of its own.
    m_ownFile.reset();
}

// Returns true when no loader is running at the end, including when there was none. After waitMs
// milliseconds it gives up, cuts the loader's ties to this manager and returns false.
bool DatabaseManager::stopLoader(int waitMs)
{
    if (!loader || !loader->isRunning())
        return true;
    *m_cancelLoader = true;
    const bool stopped = loader->wait(waitMs);
    if (!stopped) {
        // A running thread must not be destroyed: leave it to finish on its own, on its own
        // copies, still cancelled.
        loader->disconnect(this);
        loader->setParent(nullptr);
        loader = nullptr;
    }
    return stopped;
}

void DatabaseManager::closeConnection()
{
    if (!m_connectionName.isEmpty() && QSqlDatabase::contains(m_connectionName)) {
        // The false keeps Qt from opening the connection just to close it. The temporary handle is
        // gone by the end of the statement, as removeDatabase() expects no handle or query to be
        // still in use.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// Reads an existing database in place: m_ownFile stays empty, so the file at path is not deleted
// by this manager.
void DatabaseManager::initFromSqlite(const QString& path)
{
    stopLoader(loaderStopWaitMs);
    closeConnection();
    removeOwnFile();
    m_sourceMode = SqliteSource;
    loadStatements();
    m_connectionName = QCoreApplication::applicationName() + m_connectionSuffix;
    m_databasePath = path;
    startLoader();
}

// Does the work shared by the XML sources, up to but not including the start of the loader. On
// false no loader may be started; the failure has already been queued for the listeners.
bool DatabaseManager::prepareXmlImport()
{
    stopLoader(loaderStopWaitMs);
    // The GUI connection lets go of the file of the last import before it is removed.
    closeConnection();
    removeOwnFile();
    m_sourceMode = XmlSource;
    loadStatements();
    m_connectionName = QCoreApplication::applicationName() + m_connectionSuffix;
    // Every client imports into a new file of its own and reads only that one: another client
    // on the same folder never removes it nor imports into it. What a client that ended without
    // removing its file left behind is held by no one and goes.
    HeldFile::removeUnheld(m_outputDir, QLatin1String(kImportPrefix), QString(), importSideSuffixes());
    auto own = std::make_unique<HeldFile>();
    QString reason;
    if (!own->create(m_outputDir, QLatin1String(kImportPrefix), QString(), reason)) {
        m_databasePath.clear();
        report(QStringLiteral("[DatabaseManager] from XML: Cannot create database file in ")
               + ResourceHandler::hideHomePath(m_outputDir) + QStringLiteral(": ") + reason);
        m_failureReason = reason;
        // Told as a load that failed, after the caller has returned, as the loader tells it.
        loader = nullptr;
        QMetaObject::invokeMethod(this, "onDatabaseInitFailed", Qt::QueuedConnection);
        return false;
    }
    m_databasePath = own->path();
    // From here removeOwnFile() can find the file, so the next initialisation or the destructor
    // deletes it.
    m_ownFile = std::move(own);
    return true;
}

// Each XML entry point sets its own source and clears the other two, so input of an earlier import
// can't be mistaken for the current one.
void DatabaseManager::initFromXml(const QString& xml)
{
    m_xml = xml;
    m_xmlBytes = QByteArray();
    m_xmlPath = QString();
    if (prepareXmlImport())
        startLoader();
}

void DatabaseManager::initFromXml(const QByteArray& xml)
{
    m_xml = QString();
    // A null array becomes an empty, non-null one, which keeps "bytes were given, but none"
    // distinct from the null array the other entry points store.
    m_xmlBytes = xml.isNull() ? QByteArray("") : xml;
    m_xmlPath = QString();
    if (prepareXmlImport())
        startLoader();
}

void DatabaseManager::initFromXmlFile(const QString& path)
{
    m_xml = QString();
    m_xmlBytes = QByteArray();
    m_xmlPath = path;
    if (prepareXmlImport())
        startLoader();
}

void DatabaseManager::onDataReceived(QString xml)
{
    initFromXml(xml);
}

void DatabaseManager::startLoader()
{
    // The connection of the last load is closed: nothing is there to compare with until this
    // one succeeds.
    m_initialized = false;
    m_failureReason.clear();
    // A new flag for each load: setting the old one back to false would revive a cancelled loader
    // that stopLoader() left running, since it still shares that flag.
    m_cancelLoader = std::make_shared<std::atomic<bool>>(false);
    loader = new DatabaseLoaderThread(this, m_cancelLoader);
    // The signals are connected before the thread starts, so no answer is missed. Those sent from
    // run() are queued to this object's thread, and the loader deletes itself once finished.
    connect(loader, SIGNAL(finished()), loader, SLOT(deleteLater()));
    connect(loader, SIGNAL(databaseInitialized()), this, SLOT(onDatabaseInitialized()));
    connect(loader, SIGNAL(failedBecause(QString)), this, SLOT(onLoaderFailedBecause(QString)));
    connect(loader, SIGNAL(databaseInitFailed()), this, SLOT(onDatabaseInitFailed()));
    connect(loader, SIGNAL(importProgress(qint64, qint64)), this, SLOT(onImportProgress(qint64, qint64)));
    if (tfw::startThread(*loader))
        return;
    // It never runs, so it never answers: the comparison data fails to load, after the call as
    // the loader's answer would come.
    report(QStringLiteral("[DatabaseManager] Cannot start the loader: the system could not create its thread."));
    m_failureReason = QStringLiteral("the system could not create its thread");
    // A thread that did not start sends no finished(), so the deleteLater() connection would not
    // free it.
    delete loader.data();
    QMetaObject::invokeMethod(this, &DatabaseManager::databaseInitFailed, Qt::QueuedConnection);
}

// A loader replaced by a newer initialisation may still have its answer on the way; only the
// current loader (or a direct call) speaks for the database.
bool DatabaseManager::fromStaleLoader() const
{
    const QObject* from = sender();
    return from && from != loader.data();
}

// The load counts as successful only once this second connection is open too; if that fails,
// listeners get databaseInitFailed() although the loader succeeded.
void DatabaseManager::onDatabaseInitialized()
{
    if (fromStaleLoader())
        return;
    if (m_sourceMode != NoSource) {
        // The loader's connection belongs to its thread; the GUI thread opens its own.
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
        db.setDatabaseName(m_databasePath);
        if (!db.open()) {
            report(QStringLiteral("[DatabaseManager] Cannot open database."));
            report(QStringLiteral("[DatabaseManager] ") + errorText());
            m_failureReason = failureText(db.lastError());
            emit databaseInitFailed();
            return;
        }
    }
    m_initialized = true;
    emit databaseInitialized();
}

void DatabaseManager::onLoaderFailedBecause(const QString& reason)
{
    if (!fromStaleLoader())
        m_failureReason = reason;
}

void DatabaseManager::onDatabaseInitFailed()
{
    if (fromStaleLoader())
        return;
    emit databaseInitFailed();
}

void DatabaseManager::onImportProgress(qint64 done, qint64 total)
{
    if (fromStaleLoader())
        return;
    emit importProgress(done, total);
}

// Splits text of the form [name], line break, body. For "[a]\nSELECT 1;\n[b]\nX", the name a ends
// at index 2, its body runs from 4 up to the bracket at 14, and the map gets a = "SELECT 1;". A
// later entry of the same name replaces the earlier one. An opening bracket ends a body wherever
// it stands, so SQL here can't contain one.
QMap<QString, QString> DatabaseManager::parseStatements(const QString& text)
{
    QMap<QString, QString> result;
    int pos = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        const QString name = text.mid(open + 1, close - open - 1);
        // Skips the closing bracket and the one character after it, expected to be a line break.
        const int bodyStart = close + 2;
        int bodyEnd = text.indexOf(QLatin1Char('['), bodyStart);
        if (bodyEnd < 0)
            bodyEnd = text.size();
        QString body = bodyStart < bodyEnd ? text.mid(bodyStart, bodyEnd - bodyStart) : QString();
        // Line breaks are dropped, not turned into spaces: a statement over several lines needs a
        // space at each break, and a "--" comment would swallow the rest.
        body.remove(QLatin1Char('\n'));
        result.insert(name, body);
        // When the text ends right after a name, bodyStart lies past its end; the bound keeps the
        // next search inside the text.
        pos = qMin(bodyStart, text.size());
    }
    return result;
}

// Merges into the map, so statements read earlier stay available if the resource can't be read
// this time.
void DatabaseManager::loadStatements()
{
    QString text;
    if (!resourceHandler->readTextFile(QString::fromLatin1(kStatementsResource), text)) {
        report(QStringLiteral("[DatabaseManager] Cannot open statements file."));
        return;
    }
    const QMap<QString, QString> parsed = parseStatements(text);
    for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it)
        m_statements.insert(it.key(), it.value());
}

// An unknown name gives a null string, which then fails as a query.
QString DatabaseManager::statement(const QString& name) const
{
    return m_statements.value(name);
}

// The last line is a fixed hint, printed whatever the cause; the driver's own reason comes from
// failureText().
QString DatabaseManager::errorText() const
{
    if (m_connectionName.isEmpty())
        return QStringLiteral("Connection name is empty.");
    if (m_databasePath.isEmpty())
        return QStringLiteral("Database file path is empty.");
    return QStringLiteral("Connection:") + m_connectionName + QLatin1Char('\n') + QStringLiteral(" Path: ")
        + ResourceHandler::hideHomePath(m_databasePath) + QLatin1Char('\n')
        + QStringLiteral("'sqldriver' plugin is missing?");
}

// Values are bound by position, so their order must follow the placeholders in the SQL. A failed
// query comes back inactive, which is what execOn(), firstValue() and allRecords() test. The
// connection must belong to the calling thread, as Qt requires.
QSqlQuery DatabaseManager::queryOn(const QString& connection, const QString& sql,
                                   const QVariantList& values)
{
    QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery q(db);
    bool ok = false;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else if (q.prepare(sql)) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ok = q.exec();
    }
    if (!ok) {
        report(QStringLiteral("[DatabaseManager] Cannot execute query: ") + sql + q.lastError().text());
        q.finish();
    }
    return q;
}

bool DatabaseManager::execOn(const QString& connection, const QString& sql, const QVariantList& values,
                             QString* reason)
{
    QSqlQuery q = queryOn(connection, sql, values);
    if (!q.isActive() && reason)
        *reason = failureText(q.lastError());
    return q.isActive();
}

// Qt's SQLite driver runs one statement per call, hence the split. It cuts at every semicolon, so
// none may stand inside a literal or a trigger body. It stops at the first failure, and pieces
// already run are not undone here.
bool DatabaseManager::execScriptOn(const QString& connection, const QString& script, QString* reason)
{
    const QStringList pieces = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (!execOn(connection, piece + QLatin1Char(';'), {}, reason))
            return false;
    }
    return true;
}

// Prefers the database's own message, then Qt's general one, then a fixed phrase, so a reason
// shown to the user is not blank.
QString DatabaseManager::failureText(const QSqlError& error)
{
    // SQLITE_FULL: the disk (or the file's largest size) is reached.
    if (error.nativeErrorCode() == QLatin1String("13"))
        return qt_error_string(ENOSPC);
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.trimmed().isEmpty() ? QStringLiteral("the database gave no reason") : text.trimmed();
}

bool DatabaseManager::exec(const QString& sql)
{
    return execOn(m_connectionName, sql, {});
}

bool DatabaseManager::exec(const QString& sql, const QVariantList& values)
{
    return execOn(m_connectionName, sql, values);
}

bool DatabaseManager::execScript(const QString& script)
{
    return execScriptOn(m_connectionName, script);
}

QSqlQuery DatabaseManager::query(const QString& sql)
{
    return queryOn(m_connectionName, sql, {});
}

QSqlQuery DatabaseManager::query(const QString& sql, const QVariantList& values)
{
    return queryOn(m_connectionName, sql, values);
}

QString DatabaseManager::keyByTestId(const QString& stringId, const QString& subresultId)
{
    return firstValue(query(statement(QStringLiteral("key_by_test_id")),
                            {textParameter(stringId), numberParameter(subresultId)}),
                      "_id");
}

QString DatabaseManager::keyByDeviceName(const QString& name)
{
    return firstValue(query(statement(QStringLiteral("key_by_device_name")), {textParameter(name)}),
                      "_id");
}

QString DatabaseManager::metricByTestKey(const QString& key)
{
    return firstValue(query(statement(QStringLiteral("metric_by_test_key")), {numberParameter(key)}),
                      "metric");
}

// Two steps: the test's key first, then its metric. A test not found passes on as NULL and is
// bound as a null key.
QString DatabaseManager::metricByTestId(const QString& stringId, int subresultId)
{
    return metricByTestKey(keyByTestId(stringId, sqlInt(subresultId)));
}

// The filter is wrapped in percent signs as a pattern: "abc" becomes "%abc%", and an empty filter
// "%%".
QList<QSqlRecord> DatabaseManager::resultsByTest(const QString& stringId, int subresultId,
                                                 const QString& filter)
{
    const QString key = keyByTestId(stringId, sqlInt(subresultId));
    return allRecords(query(statement(QStringLiteral("results_by_test")),
                            {numberParameter(key),
                             textParameter(QLatin1Char('%') + boundedSearch(filter) + QLatin1Char('%'))}));
}

// Cuts at kMaxSearchLength UTF-16 units, or one fewer when the cut would split a surrogate pair
// and leave half a character at the end.
QString DatabaseManager::boundedSearch(const QString& filter)
{
    if (filter.size() <= kMaxSearchLength)
        return filter;
    int length = kMaxSearchLength;
    if (filter.at(length - 1).isHighSurrogate())
        --length;
    return filter.left(length);
}

QList<QSqlRecord> DatabaseManager::resultsByDevice(const QString& deviceName)
{
    const QString key = keyByDeviceName(deviceName);
    return allRecords(query(statement(QStringLiteral("results_by_device")), {numberParameter(key)}));
}

QString DatabaseManager::sqlNumber(const QString& text)
{
    if (text.isNull())
        return QStringLiteral("NULL");
    return text;
}

// Reverses sqlInt(): -1 and NULL stand for each other, and 7 becomes "7" and back. Other text that
// is no whole number gives 0.
int DatabaseManager::sqlToInt(const QString& text)
{
    if (text == QLatin1String("NULL"))
        return -1;
    return text.toInt();
}

QString DatabaseManager::sqlInt(int value)
{
    return value == -1 ? QStringLiteral("NULL") : QString::number(value);
}

QString DatabaseManager::zeroIfEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// A null string is bound as SQL null, while an empty one stays an empty text.
QVariant DatabaseManager::textParameter(const QString& text)
{
    if (text.isNull())
        return QVariant(QVariant::String);
    return QVariant(text);
}

// Tries a whole number before a real one, so large keys keep all their digits: 9007199254740993
// would be rounded as a double. "12" is bound as 12, "1.5" as 1.5, and NULL, empty or non-numeric
// text as a null.
QVariant DatabaseManager::numberParameter(const QString& text)
{
    if (text == QLatin1String("NULL") || text.isNull())
        return QVariant(QVariant::LongLong);
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return QVariant(whole);
    const double real = text.toDouble(&ok);
    if (ok)
        return QVariant(real);
    return QVariant(QVariant::LongLong);
}

} // namespace QtUI
