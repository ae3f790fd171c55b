#pragma once

#include "platform/files/regularfile.h"
#include "rz/cl/ConfigInfo.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QtUI {

class Dictionary;
class RunJournal;
class Staging;

// A stored result session: the session directory name, then "@@@" and the configuration name
// when the session's "configurations" file resolves it.
using ResultHistoryEntry = std::string;

// Where everything of the client lies on disk, its few persistent settings, the result
// sessions with the result history, and the test list.
class ResourceHandler : public QObject
{
    Q_OBJECT
public:
    // The installation and output directories that follow from the executable's directory.
    struct Layout
    {
        QString installRoot;
        QString installConfig;
        QString installData;
        QString plugins;
        QString output;
    };
    // exeDir is the cleaned directory of the executable; writableLocation the platform's
    // per-user application data directory, used where the installation has no output folder.
    static Layout resolveLayout(const QString& exeDir, const QString& writableLocation);

    static ResourceHandler* instance();

    // The folder of the running program, shown with each byte that is not UTF-8 as \xHH, when its
    // name is not the same text through the locale's encoding and through UTF-8 (a Latin-1 name
    // under a UTF-8 locale): the program would name other folders than its own. A null string
    // when the name can be used. Asked before instance(), which makes folders from that name.
    static QString programFolderProblem();
    static QString folderNameProblem(const QByteArray& folder);
    // The same for the folder of the settings store ($XDG_CONFIG_HOME, else ~/.config): Qt
    // would keep the settings in a made-up folder beside it, named with U+FFFD, which no
    // other program finds. Asked at every use of the store; the environment may change.
    static QString configFolderProblem();
    // The same for the output folder of a program in executableDir whose layout keeps it in the
    // user's data folder ($XDG_DATA_HOME, else ~/.local/share): the output folder shown by its
    // bytes, or a null string (also when the output lies below the program's own folder, which
    // programFolderProblem covers). Asked before instance(), which makes the output folders.
    static QString outputFolderProblem(const QString& executableDir);
    // The output folder of a program in executableDir: the layout's, but the user's data folder
    // (as for a program outside a bin folder) when the layout's lies beside a bin folder that
    // this account cannot write (a system-wide install); why holds the reason then.
    static QString outputFolder(const QString& executableDir, QString* why = nullptr);

    // A handler for the installation whose executable lies in executableDir, loading its
    // texts into dictionary (the process-wide one when null). The program uses instance();
    // a separate handler serves tools and tests.
    explicit ResourceHandler(const QString& executableDir, Dictionary* dictionary = nullptr, QObject* parent = nullptr);
    ~ResourceHandler() override;

    // Start-up: logs the directories, runs the service starter, loads the result history.
    void initialize();
    // Creates the service managers that live beside the handler (network, database); set by
    // the program, which links them.
    void setServiceStarter(std::function<void()> starter);
    bool loadPlugins();
    void loadDictionary();
    void startCrashReporter();

    QString outputPath() const { return m_outputDir; }
    // The file that a client holds locked while it runs tests, in the output folder that every
    // client of the user shares.
    QString runMarkPath() const { return m_outputDir + QStringLiteral("/.run-lock"); }
    QString configPath() const { return m_configDir; }
    QString dataPath() const { return m_dataDir; }
    QString pluginsPath() const { return m_pluginsDir; }
    QString synchronizedPath() const { return m_synchronizedDir; }
    QString localizationPath() const { return m_localizationDir; }
    QString resultsPath() const { return m_resultsDir; }
    QString logPath() const { return m_logDir; }
    QString fileDateFormat() const { return QStringLiteral("yyyy-MM-dd_hh-mm-ss"); }
    // A session folder's name: machine text, in ASCII digits whatever the user's locale.
    QString fileDateText(const QDateTime& time) const { return QLocale::c().toString(time, fileDateFormat()); }
    QString displayDateFormat() const { return QStringLiteral("dd MMM yyyy hh:mm:ss"); }
    // The start time that a session folder's name gives, as written (no time zone: the local
    // clock of the day may have skipped that hour); invalid for a name that the file date format
    // does not write. A year past 9999 has all its digits.
    static QDateTime sessionTime(const QString& name);
    // Session names by their time (a name of the year 10000 after one of 9999), other names first.
    static bool earlierSession(const QString& a, const QString& b);
    // A copy of the built-in CA bundle that matches it byte for byte; empty when none could
    // be written (an empty path means nothing is trusted).
    QString certificatePath();
    QString compareDatabasePath() const;
    QString compareXmlData() const;

    bool isAccepted(const QString& key) const;
    bool isPrivacyAccepted() const;
    // False (told once, with storageProblem) when the settings cannot be written; the value
    // then holds in this handler (the program) until it ends. So does setLastSynced's.
    bool setAccepted(const QString& key);
    QString lastSynced() const;
    bool setLastSynced(const QString& version);
    // The stored consent mark of a key for the current application name and version.
    static QByteArray consentMark(const QString& key);

    static QString withTrailingSlash(const QString& path);
    static bool readTextFile(const QString& path, QString& text);
    // Reads a file of the data or of the settings whole, within maxBytes: only a regular file
    // (after links), opened without blocking, so that a FIFO is not waited for and a device is
    // not read without end. A built-in resource (":/") is read as it is. False with the reason
    // to log ("not a regular file", "larger than N bytes" or the system's) and its kind.
    static bool readDataFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& reason,
                             platform::files::Refusal* refusal = nullptr);
    // The same test without reading: whether a reader that opens the file itself (a database, a
    // parser reading as it goes) may open it.
    static bool isDataFile(const QString& path, qint64 maxBytes, QString& reason,
                           platform::files::Refusal* refusal = nullptr);
    static bool removeFile(const QString& path);
    static QString hideHomePath(const QString& text);
    static std::string hideHomePathStd(const std::string& text);

    // Largest file of a stored session that the history reads (a result file or its
    // "configurations"); results are kilobytes, so a larger or endless one is not a result.
    static constexpr qint64 kMaxSessionFileBytes = qint64(4) << 20;
    // Largest settings file the store reads: it holds a few short values.
    static constexpr qint64 kMaxSettingsBytes = qint64(1) << 20;
    // Largest comparison database opened; the published ones are a few megabytes.
    static constexpr qint64 kMaxCompareDatabaseBytes = qint64(2) << 30;
    // Largest comparison XML read whole as text.
    static constexpr qint64 kMaxCompareXmlBytes = qint64(256) << 20;
    // The files of the settings store of this user; the store is read only while each of them
    // is absent or a regular file within kMaxSettingsBytes.
    static QStringList settingsFiles();
    // Whether the settings store can be read; false with the reason, which names the file.
    static bool settingsReadable(QString& why);

    // Result sessions
    // The clock that dates new sessions: the local time unless one is set (tools and tests).
    void setClock(std::function<QDateTime()> clock);
    void startSession(int count);
    void addTestResult(const std::string& testId, const std::string& resultJson);
    void clearSession();
    // A stage of a test of the run begins ("loading", "warm-up", "run", "checks", "result"): marked on disk, so that a run which ends with the process is told at the next
    // start and what it measured is stored.
    void markTest(const std::string& testId, const char* stage);
    QString sessionDirectory() const { return m_sessionDir; }
    int pendingCount() const { return m_pendingCount; }
    // The CSV export of a finished run; switched off in this client.
    void writeResultsCsv(const tfw::TestResultList& results);

    // Result history
    void loadResultHistory();
    tfw::TestResultList historyResults(const std::string& entry) const;
    std::vector<std::string> historyConfigurations(const std::string& entry) const;
    bool clearResults(bool reload);
    // The same away from the GUI thread, once at a time: resultsCleared tells when the sessions
    // are gone and the history has been read again.
    void clearResultsInBackground();
    bool isClearingResults() const;
    // False for the entry of a run whose session could not be written: it is kept in memory
    // until the program ends or the history is cleared.
    bool isStoredEntry(const std::string& entry) const;

    // Test list
    void loadTestList();
    tfw::TestInfo testInfo(const std::string& testId) const;
    static bool runOrderLess(const tfw::TestInfo& a, const tfw::TestInfo& b);
    QString testListFileName() const { return m_testListFileName; }
    const tfw::TestList& testList() const { return m_testList; }

public slots:
    void onConfigsUpdated(const std::vector<ConfigInfo>& configs);

signals:
    void sendTestList(const tfw::TestList& testList);
    // Every history key, oldest first: the sessions in the order they were stored (those stored
    // without a record of it, by earlier versions, first and by key), whatever their names say.
    void sendResultHistoryEntries(const std::vector<std::string>& entries);
    // A finished run could not be written; reason is the system's.
    void sessionNotStored(const QString& reason);
    // The settings cannot be written, or the results folder cannot be read: each is told once
    // per program, textKey naming the dictionary text of the box and args its arguments.
    void storageProblem(const QString& textKey, const QStringList& args);
    // The last run of a client on this output folder ended with its process while testId was
    // at stage (empty when between two tests); what it measured before is stored as session
    // (empty when it could not be, for reason).
    void runLost(const QString& testId, const QString& stage, const QString& session, const QString& reason);
    // The end of clearResultsInBackground; false when something could not be removed.
    void resultsCleared(bool cleared);

private:
    // The session folders that the history lists as stored.
    QSet<QString> listedSessions() const;
    // Forgets the runs that could not be stored, and reads the history again when asked.
    void forgetUnstored(bool reload);
    // The sessions in the results folder, oldest name first.
    QStringList storedSessions() const;
    // settingsReadable, with a log line when not.
    static bool settingsUsable();
    void copyLanguageFiles(const QString& sourceDir);
    void saveSession();
    // Stores what the runs that ended with their process measured, and tells each.
    void recoverLostRuns();
    bool writeSession(Staging& staging, QString& reason);
    void keepUnstoredSession();
    // Logs once that the record of the order, no regular file, was moved aside to movedTo (empty: nothing moved).
    void tellOrderMovedAside(const QString& movedTo);
    bool storeSetting(const QString& key, const QVariant& value);
    // The value of a key: one this program set and the store did not take, else the store's.
    QVariant setting(const QString& key) const;
    void tellStorageProblem(const QString& textKey, const QStringList& args, const QString& logText);
    QByteArray configurationsText() const;
    std::vector<std::string> readLines(const QString& path) const;
    // Reads and parses a test list file into list; false with the reason (which names the file)
    // when it cannot be read, passes the size bound, is not UTF-8 text or is not a test list.
    bool readTestList(const QString& path, tfw::TestList& list, QString& why) const;

    Dictionary* m_dictionary;
    QString m_installConfigDir;
    QString m_configDir;
    QString m_dataDir;
    QString m_pluginsDir;
    QString m_outputDir;
    QString m_localizationDir;
    QString m_certificatePath;
    QString m_synchronizedDir;
    QString m_resultsDir;
    QString m_logDir;
    QString m_testListFileName;
    std::function<void()> m_serviceStarter;

    std::function<QDateTime()> m_clock;
    int m_pendingCount = -1;
    QDateTime m_sessionStart;
    QString m_sessionDir;
    std::map<std::string, std::string> m_keptResults;
    std::unique_ptr<RunJournal> m_journal;
    // The configuration names of a run stored at a later start, in place of this client's.
    QByteArray m_lostRunConfigurations;
    std::vector<ConfigInfo> m_configs;
    std::map<ResultHistoryEntry, tfw::TestResultList> m_history;
    // Runs that could not be stored, with their configuration names.
    std::map<ResultHistoryEntry, tfw::TestResultList> m_unstored;
    std::map<ResultHistoryEntry, std::vector<std::string>> m_unstoredConfigurations;
    // Where each of them stands among the stored sessions: after the session recorded as the
    // newest when it failed (none: before every one), among the runs placed there in the order
    // they were made.
    using RunPlace = std::pair<QString, qint64>;
    std::map<ResultHistoryEntry, RunPlace> m_unstoredPlaces;
    // The same for the sessions this client stored but could not record, by folder name.
    QHash<QString, RunPlace> m_unrecordedPlaces;
    QPointer<QThread> m_clearThread;
    qint64 m_unstoredRuns = 0;
    // The session recorded as the newest at the last load of the history.
    QString m_newestRecorded;
    // The dictionary keys of the storage problems told so far.
    QStringList m_toldProblems;
    // Settings this program set that the store could not take, by key.
    QMap<QString, QVariant> m_unstoredSettings;

    tfw::TestList m_testList;
    std::map<std::string, tfw::TestInfo> m_testIndex;
};

}  // namespace QtUI
