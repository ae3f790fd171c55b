#ifndef QTUI_DATABASEMANAGER_H
#define QTUI_DATABASEMANAGER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>

namespace QtUI {

class ResourceHandler;
class DatabaseLoaderThread;
class HeldFile;

// Owns the comparison database: other devices' results against which the compare page ranks
// this one. The database is opened or built on a loader thread during start-up; afterwards the
// GUI thread queries it synchronously through a connection of its own. A compare XML is
// imported into a new file of this client's own in the output folder (several clients may run
// on one), held locked while it is in use and removed when it is no longer.
class DatabaseManager : public QObject
{
    Q_OBJECT

public:
    enum SourceMode { NoSource = 0, SqliteSource = 1, XmlSource = 2 };

    static DatabaseManager* instance();
    // A manager that imports into outputDir, on connections of its own; the program uses
    // instance(), tools and tests may make others.
    explicit DatabaseManager(const QString& outputDir, QObject* parent = nullptr);
    ~DatabaseManager() override;

    // The imported files in the output folder: this prefix, hex digits, and SQLite's side files.
    static const char kImportPrefix[];
    static QStringList importSideSuffixes();

    void initFromSqlite(const QString& path);
    void initFromXml(const QString& xml);
    // The raw bytes of a compare XML file, decoded by the XML parser from its own declaration.
    void initFromXml(const QByteArray& xml);
    // A compare XML file, which the loader reads as it parses it.
    void initFromXmlFile(const QString& path);

    // True from the first successful initialisation on.
    bool initialized() const { return m_initialized; }

    // The results of a test on the devices whose name is like the search text ("%" and "_"
    // stay wildcards), best first; a search text past kMaxSearchLength is narrowed by its start.
    QList<QSqlRecord> resultsByTest(const QString& stringId, int subresultId, const QString& filter);
    // The longest search text, in UTF-16 code units, that narrows a ranking: the Compare tab's
    // search field holds no more. Between its two "%" (each code unit at most three bytes of
    // UTF-8) it stays within SQLite's longest LIKE pattern, past which the query fails.
    static constexpr int kMaxSearchLength = 256;
    static constexpr int kSqliteMaxLikePatternBytes = 50000;
    static_assert(3 * kMaxSearchLength + 2 <= kSqliteMaxLikePatternBytes, "a search fits a LIKE pattern");
    // The search text within kMaxSearchLength, not cut inside a character.
    static QString boundedSearch(const QString& filter);
    QList<QSqlRecord> resultsByDevice(const QString& deviceName);
    QString metricByTestId(const QString& stringId, int subresultId);
    QString keyByTestId(const QString& stringId, const QString& subresultId);
    QString keyByDeviceName(const QString& name);
    QString metricByTestKey(const QString& key);

    // Statements on the GUI thread's connection. The forms with values bind them as parameters.
    bool exec(const QString& sql);
    bool exec(const QString& sql, const QVariantList& values);
    bool execScript(const QString& script);
    QSqlQuery query(const QString& sql);
    QSqlQuery query(const QString& sql, const QVariantList& values);

    QString statement(const QString& name) const;
    void loadStatements();
    void startLoader();
    QString errorText() const;

    static QString sqlNumber(const QString& text);
    static int sqlToInt(const QString& text);
    static QString sqlInt(int value);
    static QString zeroIfEmpty(const QString& text);

    // Parameter values: a text binds as text or, when null, as SQL NULL; a key or number given
    // as text binds as its number, or as SQL NULL for "NULL".
    static QVariant textParameter(const QString& text);
    static QVariant numberParameter(const QString& text);

    // Cuts a statements text into its named sections (see ":/statements.sql").
    static QMap<QString, QString> parseStatements(const QString& text);

    // The same operations on a named connection of the calling thread; the loader uses them on
    // its own connection.
    // A failed statement leaves why it failed in reason, when given (see failureText).
    static bool execOn(const QString& connection, const QString& sql, const QVariantList& values,
                       QString* reason = nullptr);
    static bool execScriptOn(const QString& connection, const QString& script, QString* reason = nullptr);
    // Why a statement or a connection failed, as a person reads it: a full disk is named as the
    // system names it ("No space left on device"), anything else as SQLite says it.
    static QString failureText(const QSqlError& error);

    // Why the last load of the comparison data failed; empty while none has failed.
    QString failureReason() const { return m_failureReason; }
    static QSqlQuery queryOn(const QString& connection, const QString& sql,
                             const QVariantList& values);

    // How long a new initialisation or the end of the program waits for a running import.
    static int loaderStopWaitMs;

    // Read by the loader thread; written on the GUI thread before it starts.
    int sourceMode() const { return m_sourceMode; }
    QString connectionName() const { return m_connectionName; }
    QString databasePath() const { return m_databasePath; }
    const QMap<QString, QString>& statements() const { return m_statements; }
    const QString& xml() const { return m_xml; }
    const QByteArray& xmlBytes() const { return m_xmlBytes; }
    const QString& xmlPath() const { return m_xmlPath; }
    bool loaderCancelled() const { return m_cancelLoader && m_cancelLoader->load(); }

signals:
    void databaseInitialized();
    void databaseInitFailed();
    void compareDataLoaded();
    // How far an import has read its compare XML (see DatabaseLoaderThread::importProgress).
    void importProgress(qint64 done, qint64 total);

public slots:
    void onDataReceived(QString xml);
    void onDatabaseInitialized();
    void onDatabaseInitFailed();
    void onLoaderFailedBecause(const QString& reason);
    void onImportProgress(qint64 done, qint64 total);

private:
    DatabaseManager();
    // False (reported, and the failure signalled) when no file of its own can be made.
    bool prepareXmlImport();
    void removeOwnFile();
    void closeConnection();
    bool stopLoader(int waitMs);
    bool fromStaleLoader() const;

    ResourceHandler* resourceHandler;
    QPointer<DatabaseLoaderThread> loader;
    QString m_outputDir;
    // Empty for the program's manager, whose connection has the application's name.
    QString m_connectionSuffix;
    // The imported file of this manager, held while it is in use.
    std::unique_ptr<HeldFile> m_ownFile;
    QString m_connectionName;
    QString m_databasePath;
    QMap<QString, QString> m_statements;
    bool m_initialized = false;
    QString m_xml;
    QByteArray m_xmlBytes;
    QString m_xmlPath;
    int m_sourceMode = NoSource;
    // The cancel flag of the loader last started; each loader gets its own.
    std::shared_ptr<std::atomic<bool>> m_cancelLoader;

    static DatabaseManager* s_instance;
    QString m_failureReason;
};

} // namespace QtUI

#endif
