#include "databaseloaderthread.h"

#include "databasemanager.h"

#include <QDomDocument>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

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

// An attribute as text: absent gives a null text (SQL NULL), present but empty an empty text.
QString textAttribute(const QDomElement& e, const QString& name)
{
    if (!e.hasAttribute(name))
        return QString();
    QString value = e.attribute(name);
    if (value.isNull())
        value = QLatin1String("");
    return value;
}

// "subresult_id": 0 when absent or empty.
QString subresultAttribute(const QDomElement& e)
{
    const QString value = e.attribute(QStringLiteral("subresult_id"));
    return value.isEmpty() ? QStringLiteral("0") : value;
}

bool isNumber(const QString& text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

class Statement
{
public:
    Statement(const QSqlDatabase& db, const QString& text) : q(db), text(text)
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

    void fail(const QString& why) const
    {
        report(QStringLiteral("[DatabaseManager] Cannot execute query: ") + text + why);
    }

    QSqlQuery q;
    QString text;
    bool prepared = false;
};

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

    QDomDocument doc;
    QString message;
    const bool parsed = xmlBytes.isNull()
        ? doc.setContent(xml, false, &message)
        : doc.setContent(xmlBytes, false, &message);
    if (!parsed) {
        report(QStringLiteral("[DatabaseManager] : Error on parsing XML: ") + message);
        QSqlDatabase::database(connection, false).close();
        return false;
    }

    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // The file is rebuilt from the XML at every start, so it needs no protection against a
    // crash half-way; one transaction for the whole import, in which a failing insert only
    // undoes itself.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    db.transaction();
    {
        const QDomElement lists = doc.documentElement().firstChildElement();
        const QDomElement tests = lists.firstChildElement();
        const QDomElement devices = tests.nextSiblingElement();
        const QMap<QString, QString>& st = statements;
        Statement insertTest(db, st.value(QStringLiteral("insert_test")));
        Statement insertDevice(db, st.value(QStringLiteral("insert_device")));
        Statement insertResult(db, st.value(QStringLiteral("insert_result")));
        Statement keyByTest(db, st.value(QStringLiteral("key_by_test_id")));
        Statement keyByDevice(db, st.value(QStringLiteral("key_by_device_name")));

        auto firstKey = [](Statement& s, const QVariantList& values) {
            QString key = QStringLiteral("NULL");
            if (s.run(values) && s.q.next())
                key = s.q.value(0).toString();
            s.q.finish();
            return key;
        };

        for (QDomElement t = tests.firstChildElement(); !t.isNull() && !isCancelled();
             t = t.nextSiblingElement()) {
            const QString subresult = subresultAttribute(t);
            if (!isNumber(subresult)) {
                insertTest.fail(QStringLiteral("subresult_id is not a number"));
                continue;
            }
            insertTest.run({DatabaseManager::textParameter(textAttribute(t, "string_id")),
                            DatabaseManager::numberParameter(subresult),
                            DatabaseManager::textParameter(textAttribute(t, "name")),
                            DatabaseManager::textParameter(textAttribute(t, "metric"))});
        }

        QHash<QString, QString> testKeys;
        for (QDomElement d = devices.firstChildElement(); !d.isNull() && !isCancelled();
             d = d.nextSiblingElement()) {
            const QString name = textAttribute(d, "name");
            insertDevice.run({DatabaseManager::textParameter(name),
                              DatabaseManager::textParameter(textAttribute(d, "os")),
                              DatabaseManager::textParameter(textAttribute(d, "gpu")),
                              DatabaseManager::textParameter(textAttribute(d, "architecture")),
                              DatabaseManager::textParameter(textAttribute(d, "image"))});
            // Every result of this element belongs to the device that the name finds first.
            const QString deviceKey = firstKey(keyByDevice, {DatabaseManager::textParameter(name)});

            for (QDomElement r = d.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
                const QString test = textAttribute(r, "test");
                const QString subresult = subresultAttribute(r);
                const bool hasValue = r.hasAttribute(QStringLiteral("value"));
                const bool hasFps = r.hasAttribute(QStringLiteral("fps"));
                const QString value = r.attribute(QStringLiteral("value"));
                const QString fps = r.attribute(QStringLiteral("fps"));
                if (!isNumber(subresult) || (hasValue && !isNumber(value))
                    || (hasFps && !isNumber(fps))) {
                    insertResult.fail(QStringLiteral("a numeric attribute is empty or not a number"));
                    continue;
                }
                const QString cacheKey = (test.isNull() ? QStringLiteral("\x01") : test)
                    + QLatin1Char('\0') + subresult;
                auto known = testKeys.constFind(cacheKey);
                QString testKey;
                if (known != testKeys.constEnd()) {
                    testKey = known.value();
                } else {
                    testKey = firstKey(keyByTest, {DatabaseManager::textParameter(test),
                                                   DatabaseManager::numberParameter(subresult)});
                    testKeys.insert(cacheKey, testKey);
                }
                insertResult.run({DatabaseManager::numberParameter(deviceKey),
                                  DatabaseManager::numberParameter(testKey),
                                  hasValue ? DatabaseManager::numberParameter(value)
                                           : QVariant(QVariant::Double),
                                  hasFps ? DatabaseManager::numberParameter(fps)
                                         : QVariant(QVariant::Double)});
            }
        }
    }
    db.commit();
    db.close();
    return true;
}

} // namespace QtUI
