// Result sessions and the result history of the resource handler: what a run stores on disk,
// byte for byte, and what the history reads back from it.

#include "dictionary.h"
#include "filecallhook.h"
#include "logger.h"
#include "resourcehandler.h"
#include "smalldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace {

// A result as a test writes it, in its own spacing and with a non-ASCII device name, so a
// stored file that is not the given text byte for byte shows.
std::string result(const std::string& id, int configId, const std::string& status = "OK")
{
    return "{\"results\": [ {\"version\": 1, \"test_id\": \"" + id + "\", \"result_id\": 0, \"status\": \"" + status
           + "\",\n  \"error_string\": \"\", \"score\": 12.50,\r\n  \"compute_result\": {\"configId\": "
           + std::to_string(configId)
           + ", \"platformId\": 0, \"deviceId\": 1, \"iteration_count\": 3, \"device_vendor\": \"V\", "
             "\"device_name\": \"Dev \xc3\xbc\", \"device_type\": \"GPU\", \"device_driver\": \"d1\"}} ]}\n";
}

// A stored session that every removal of the tests must leave or remove as the case says.
const char kStored[] = "2014-05-06_14-03-27";

const std::string kInvalid = "{\"results\": [ {\"version\": 1} ]}";

struct Step
{
    QString op;  // "start <count>", "add", "stop"
    std::string id;
    std::string json;
};
using Steps = QList<Step>;
using Files = QMap<QString, QByteArray>;  // file name -> exact content; "" key: no session folder

Step start(int count)
{
    return {QStringLiteral("start %1").arg(count), {}, {}};
}
Step add(const std::string& id, const std::string& json)
{
    return {QStringLiteral("add"), id, json};
}
Step stop()
{
    return {QStringLiteral("stop"), {}, {}};
}

std::vector<ConfigInfo> configs(const QStringList& names)
{
    std::vector<ConfigInfo> list;
    for (const QString& n : names)
        list.push_back(ConfigInfo{n.toStdString(), "dGPU", true, {}});
    return list;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString logText()
{
    return QString::fromUtf8(readFile(QtUI::Logger::currentLogFile()));
}

// Every delivery of sendResultHistoryEntries.
struct EntryRecorder
{
    explicit EntryRecorder(ResourceHandler& handler)
    {
        QObject::connect(&handler, &ResourceHandler::sendResultHistoryEntries,
                         [this](const std::vector<std::string>& e) { deliveries.push_back(e); });
    }
    int count() const { return int(deliveries.size()); }
    std::vector<std::vector<std::string>> deliveries;
};

struct Fixture
{
    QTemporaryDir root;
    Dictionary dictionary;
    ResourceHandler handler{root.filePath("bin"), &dictionary};
    QDir results() const { return QDir(handler.resultsPath()); }
};

// What the log took in since the last mark put in by markLog.
void markLog()
{
    QtUI::Logger::log("-- mark --", false);
}

QString logSinceMark()
{
    const QString text = logText();
    const int at = text.lastIndexOf(QStringLiteral("] -- mark --\n"));
    return at < 0 ? text : text.mid(at);
}

// One run of a clock case: the time zone it runs in, the clock's time in seconds since the epoch
// (0: the real clock), the client of the folder that makes it, the session name it must get
// (empty: whatever the real clock gives), whether the results folder is out of reach while it
// is saved, and an earlier run whose session folder is removed before it.
struct Run
{
    QByteArray zone;
    qint64 utc;
    QString name;
    int client = 0;
    bool stored = true;
    int removeFirst = -1;
};
using Runs = QList<Run>;

qint64 utcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

// Sets the time zone of the process while it lives.
class TimeZone
{
public:
    TimeZone() : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ")) {}
    ~TimeZone()
    {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    void set(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

QStringList sessionNames(const std::vector<std::string>& entries)
{
    QStringList names;
    for (const std::string& entry : entries)
        names << QString::fromStdString(entry.substr(0, entry.find("@@@")));
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(Runs)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(std::string)

class TestSessions : public QObject
{
    Q_OBJECT
private slots:
    void sessions_data();
    void sessions();
    void historyRewritesItems();
    void historyKeyFromLastParsedFile();
    void emptyFoldersRemoved();
    void aSaveCutShortIsRemovedUnread();
    void historyConfigurationsOfBareEntry();
    void clearResults();
    void historyFilesWithinBounds_data();
    void historyFilesWithinBounds();
    void storingIntoASmallFolder_data();
    void storingIntoASmallFolder();
    void sessionFolderCannotBeCreated();
    void twoHandlersOfTheSameSecondStoreTwoSessions();
    void aSaveInProgressIsLeftToItsClient();
    void savesWhileAnotherHandlerLoadsItsHistory();
    void aLoadBesideASaveAtAnyMoment_data();
    void aLoadBesideASaveAtAnyMoment();
    void resultFilesEndingInAnyCase_data();
    void resultFilesEndingInAnyCase();
    void theSessionJustStoredIsTheNewest_data();
    void theSessionJustStoredIsTheNewest();
    void aRecordOfTheOrderThatIsNotWhole_data();
    void aRecordOfTheOrderThatIsNotWhole();
    void theRecordOfTheOrderWhateverBefallsIt_data();
    void theRecordOfTheOrderWhateverBefallsIt();
    void sessionTimesOfEveryYear_data();
    void sessionTimesOfEveryYear();
    void removalsNeverFollowALink_data();
    void removalsNeverFollowALink();
    void clearingReloadsTheHistoryWhateverHappened();
    void configurationNamesKeepTheirKey_data();
    void configurationNamesKeepTheirKey();
    void aResultThatCannotBeWrittenFailsTheSession_data();
    void aResultThatCannotBeWrittenFailsTheSession();
    void refusedIdLeavesNoFile();
    void answersAreLogged_data();
    void answersAreLogged();
    void sessionNamesAreInAsciiDigits();
};

void TestSessions::sessions_data()
{
    QTest::addColumn<QStringList>("configNames");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("entrySuffix");  // after the folder name; "-" for no entry

    const std::string a = result("cl_a", 1), b = result("cl_b", 1);
    const QByteArray ab = "A\nB\n";

    QTest::newRow("complete run") << QStringList{"A", "B"} << Steps{start(2), add("cl_a", a), add("cl_b", b)}
                                  << Files{{"cl_a.json", QByteArray::fromStdString(a)},
                                           {"cl_b.json", QByteArray::fromStdString(b)},
                                           {"configurations", ab}}
                                  << "@@@B";
    QTest::newRow("stopped run stores nothing") << QStringList{"A", "B"} << Steps{start(2), add("cl_a", a), stop()}
                                                << Files{{"", ""}} << "-";
    QTest::newRow("results kept from a stopped run are discarded by the next session")
        << QStringList{"A", "B"} << Steps{start(2), add("cl_a", a), stop(), add("cl_x", b), start(1), add("cl_b", b)}
        << Files{{"cl_b.json", QByteArray::fromStdString(b)}, {"configurations", ab}} << "@@@B";
    QTest::newRow("nothing saved before the last answer")
        << QStringList{"A", "B"} << Steps{start(3), add("cl_a", a), add("cl_b", b)} << Files{{"", ""}} << "-";
    QTest::newRow("count 0 is never saved") << QStringList{"A"} << Steps{start(0), add("cl_a", a)} << Files{{"", ""}}
                                            << "-";
    QTest::newRow("all answers invalid") << QStringList{"A", "B"}
                                         << Steps{start(2), add("cl_a", kInvalid), add("cl_b", "not json")}
                                         << Files{{"configurations", ab}} << "-";
    QTest::newRow("duplicate id: later text wins")
        << QStringList{"A", "B"} << Steps{start(2), add("cl_a", result("cl_a", 0)), add("cl_a", a)}
        << Files{{"cl_a.json", QByteArray::fromStdString(a)}, {"configurations", ab}} << "@@@B";
    QTest::newRow("duplicate id: invalid later text keeps earlier")
        << QStringList{"A", "B"} << Steps{start(2), add("cl_a", a), add("cl_a", kInvalid)}
        << Files{{"cl_a.json", QByteArray::fromStdString(a)}, {"configurations", ab}} << "@@@B";
    QTest::newRow("configId -1") << QStringList{"A"} << Steps{start(1), add("cl_a", result("cl_a", -1))}
                                 << Files{{"cl_a.json", QByteArray::fromStdString(result("cl_a", -1))},
                                          {"configurations", "A\n"}}
                                 << "";
    QTest::newRow("configId beyond the list") << QStringList{"A"} << Steps{start(1), add("cl_a", result("cl_a", 1))}
                                              << Files{{"cl_a.json", QByteArray::fromStdString(result("cl_a", 1))},
                                                       {"configurations", "A\n"}}
                                              << "";
    QTest::newRow("no configurations received") << QStringList() << Steps{start(1), add("cl_a", result("cl_a", 0))}
                                                << Files{{"cl_a.json", QByteArray::fromStdString(result("cl_a", 0))},
                                                         {"configurations", ""}}
                                                << "";
    QTest::newRow("line break in a configuration name")
        << QStringList{"Vendor:\nDev\r", "C"} << Steps{start(1), add("cl_a", result("cl_a", 1))}
        << Files{{"cl_a.json", QByteArray::fromStdString(result("cl_a", 1))}, {"configurations", "Vendor: Dev \nC\n"}}
        << "@@@C";
    QTest::newRow("refused id still counts as an answer")
        << QStringList{"A", "B"} << Steps{start(3), add("../cl_a", a), add(".hidden", a), add("cl_b", b)}
        << Files{{"cl_b.json", QByteArray::fromStdString(b)}, {"configurations", ab}} << "@@@B";
}

void TestSessions::sessions()
{
    QFETCH(QStringList, configNames);
    QFETCH(Steps, steps);
    QFETCH(Files, files);
    QFETCH(QString, entrySuffix);

    Fixture f;
    f.handler.onConfigsUpdated(configs(configNames));
    EntryRecorder entries(f.handler);
    QString sessionDir;
    for (const Step& step : steps) {
        if (step.op.startsWith("start")) {
            f.handler.startSession(step.op.mid(6).toInt());
            sessionDir = f.handler.sessionDirectory();
            QVERIFY(f.results().exists());
        } else if (step.op == "add") {
            f.handler.addTestResult(step.id, step.json);
        } else {
            f.handler.clearSession();
        }
    }
    const QString name = QFileInfo(sessionDir).fileName();
    QVERIFY(QDateTime::fromString(name, f.handler.fileDateFormat()).isValid());

    if (files.contains("")) {
        QVERIFY(!QDir(sessionDir).exists());
        QCOMPARE(entries.count(), 0);
        return;
    }
    QDir session(sessionDir);
    QCOMPARE(session.entryList(QDir::Files | QDir::Hidden, QDir::Name), files.keys());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(readFile(session.filePath(it.key())), it.value());
    QVERIFY(f.handler.sessionDirectory().isEmpty());

    QCOMPARE(entries.count(), 1);
    const auto sent = entries.deliveries.at(0);
    if (entrySuffix == "-") {
        QVERIFY(sent.empty());
        QVERIFY(session.exists());  // a folder without results stays on disk
    } else {
        QCOMPARE(sent, std::vector<std::string>{(name + entrySuffix).toStdString()});
    }
}

void TestSessions::historyRewritesItems()
{
    Fixture f;
    f.handler.onConfigsUpdated(configs({"CPU: X", "GPU: Y"}));
    f.handler.startSession(1);
    f.handler.addTestResult("cl_a", result("cl_a", 1));
    const std::string entry = QFileInfo(f.results().entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0))
                                  .fileName()
                                  .toStdString()
                              + "@@@GPU: Y";
    const tfw::TestResultList list = f.handler.historyResults(entry);
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].results.size(), size_t(1));
    const tfw::ComputeResult& c = list[0].results[0].compute_result;
    QCOMPARE(c.device_name, std::string("GPU: Y"));
    QCOMPARE(c.device_driver, std::string("Dev \xc3\xbc"));
    QCOMPARE(c.configId, 1);
    QCOMPARE(f.handler.historyConfigurations(entry), (std::vector<std::string>{"CPU: X", "GPU: Y"}));
    QVERIFY(f.handler.historyResults("2000-01-01_00-00-00").empty());
    QVERIFY(f.handler.historyConfigurations("2000-01-01_00-00-00").empty());

    // Without a name for the index, the name is empty and the old one moves to the driver.
    QVERIFY(writeFile(f.handler.resultsPath() + "/2014-05-06_14-03-27/cl_a.json",
                      QByteArray::fromStdString(result("cl_a", 0))));
    f.handler.loadResultHistory();
    const tfw::TestResultList bare = f.handler.historyResults("2014-05-06_14-03-27");
    QCOMPARE(bare.size(), size_t(1));
    QCOMPARE(bare[0].results[0].compute_result.device_name, std::string());
    QCOMPARE(bare[0].results[0].compute_result.device_driver, std::string("Dev \xc3\xbc"));
}

void TestSessions::historyKeyFromLastParsedFile()
{
    // Two folders, one configId each, since the listing order of files is not fixed; files
    // that cannot be read are skipped.
    Fixture f;
    const QString results = f.handler.resultsPath();
    QVERIFY(writeFile(results + "/2014-05-06_14-03-27/configurations", "A\nB\n"));
    QVERIFY(writeFile(results + "/2014-05-06_14-03-27/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(results + "/2014-05-06_14-03-27/cl_b.json", QByteArray::fromStdString(result("cl_b", 0))));
    QVERIFY(writeFile(results + "/2014-05-06_14-03-27/broken.json", "{"));
    QVERIFY(writeFile(results + "/2015-01-01_10-00-00/configurations", "A\r\nB"));
    QVERIFY(writeFile(results + "/2015-01-01_10-00-00/cl_a.json", QByteArray::fromStdString(result("cl_a", 1))));
    QVERIFY(writeFile(results + "/2016-01-01_10-00-00/empty.json", "{\"results\": []}"));
    QVERIFY(writeFile(results + "/2017-01-01_10-00-00/broken.json", "[]"));
    QVERIFY(writeFile(results + "/.hidden/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));

    EntryRecorder entries(f.handler);
    f.handler.loadResultHistory();
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.deliveries.at(0),
             (std::vector<std::string>{"2014-05-06_14-03-27@@@A", "2015-01-01_10-00-00@@@B", "2016-01-01_10-00-00"}));
    QCOMPARE(f.handler.historyResults("2014-05-06_14-03-27@@@A").size(), size_t(2));
    QCOMPARE(f.handler.historyResults("2016-01-01_10-00-00").size(), size_t(1));
    QVERIFY(QDir(results + "/2017-01-01_10-00-00").exists());  // nothing parsed: no entry, left on disk
    QVERIFY(logText().contains("[Resourcehandler]: Cannot parse history file: broken.json"));
}

void TestSessions::emptyFoldersRemoved()
{
    Fixture f;
    const QString results = f.handler.resultsPath();
    QVERIFY(QDir().mkpath(results + "/2014-05-06_14-03-27"));
    QVERIFY(writeFile(results + "/2015-01-01_10-00-00/configurations", "A\n"));
    f.handler.loadResultHistory();
    QVERIFY(!QDir(results + "/2014-05-06_14-03-27").exists());
    QVERIFY(QDir(results + "/2015-01-01_10-00-00").exists());  // not empty: stays

    QVERIFY(QFile::remove(results + "/2015-01-01_10-00-00/configurations"));
    f.handler.loadResultHistory();
    QVERIFY(!QDir(results).exists());  // left empty, the results folder goes too
    QVERIFY(QDir(f.handler.outputPath()).exists());
}

void TestSessions::aSaveCutShortIsRemovedUnread()
{
    // The hidden folder a save writes into, left by a program that ended during the save.
    Fixture f;
    const QString cut = f.handler.resultsPath() + "/.2015-01-01_10-00-00.partial";
    QVERIFY(writeFile(cut + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(f.handler.resultsPath() + "/.kept/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    EntryRecorder entries(f.handler);
    f.handler.loadResultHistory();
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>());
    QVERIFY(!QFileInfo::exists(cut));
    QVERIFY(QFileInfo::exists(f.handler.resultsPath() + "/.kept/cl_a.json"));  // not the client's
}

void TestSessions::historyConfigurationsOfBareEntry()
{
    Fixture f;
    QVERIFY(writeFile(f.handler.resultsPath() + "/2014-05-06_14-03-27/configurations", "A\n\nB"));
    QCOMPARE(f.handler.historyConfigurations("2014-05-06_14-03-27"), (std::vector<std::string>{"A", "", "B"}));
    QCOMPARE(f.handler.historyConfigurations("2014-05-06_14-03-27@@@B@@@C"), (std::vector<std::string>{"A", "", "B"}));
}

void TestSessions::clearResults()
{
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    f.handler.startSession(1);
    f.handler.addTestResult("cl_a", result("cl_a", 0));
    const std::string entry =
        f.results().entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0).toStdString() + "@@@A";
    QCOMPARE(f.handler.historyResults(entry).size(), size_t(1));

    EntryRecorder entries(f.handler);
    QVERIFY(f.handler.clearResults(false));
    QVERIFY(!f.results().exists());
    QCOMPARE(entries.count(), 0);
    QCOMPARE(f.handler.historyResults(entry).size(), size_t(1));  // until the next rebuild

    QVERIFY(f.handler.clearResults(true));
    QCOMPARE(entries.count(), 1);
    QVERIFY(entries.deliveries.at(0).empty());
    QVERIFY(f.handler.historyResults(entry).empty());
}

void TestSessions::historyFilesWithinBounds_data()
{
    QTest::addColumn<QString>("file");  // planted in the later session, beside its cl_b.json
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged");  // "" for none
    QTest::addColumn<QString>("suffix");  // of the later session's entry
    QTest::addColumn<int>("results");     // of the later session

    const QString tooLarge = "[Resourcehandler]: History file is larger than 4194304 bytes, skipped: ";
    const QString notAFile = "[Resourcehandler]: History file is not a regular file, skipped: ";
    QTest::newRow("result past the bound") << "cl_x.json" << "past" << tooLarge + "cl_x.json" << "@@@B" << 1;
    QTest::newRow("result at the bound") << "cl_x.json" << "at" << "" << "@@@B" << 2;
    QTest::newRow("result linked to /dev/zero") << "cl_x.json" << "zero" << notAFile + "cl_x.json" << "@@@B" << 1;
    QTest::newRow("result that is a FIFO") << "cl_x.json" << "fifo" << notAFile + "cl_x.json" << "@@@B" << 1;
    QTest::newRow("result with a byte-order mark") << "cl_x.json" << "bom" << "" << "@@@B" << 2;
    QTest::newRow("configurations past the bound") << "configurations" << "past" << tooLarge + "configurations" << ""
                                                   << 1;
    QTest::newRow("configurations linked to /dev/zero")
        << "configurations" << "zero" << notAFile + "configurations" << "" << 1;
    QTest::newRow("configurations with a byte-order mark") << "configurations" << "bom" << "" << "@@@B" << 1;
}

void TestSessions::historyFilesWithinBounds()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, logged);
    QFETCH(QString, suffix);
    QFETCH(int, results);

    Fixture f;
    const QString earlier = f.handler.resultsPath() + "/2014-05-06_14-03-27";
    const QString later = f.handler.resultsPath() + "/2015-01-01_10-00-00";
    QVERIFY(writeFile(earlier + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(earlier + "/configurations", "A\nB\n"));
    QVERIFY(writeFile(later + "/cl_b.json", QByteArray::fromStdString(result("cl_b", 1))));
    QVERIFY(writeFile(later + "/configurations", "A\nB\n"));

    const QString path = later + "/" + file;
    QFile::remove(path);
    const QByteArray text = file == "configurations" ? QByteArray("A\nB\n") : QByteArray::fromStdString(result("cl_x", 1));
    const qint64 bound = ResourceHandler::kMaxSessionFileBytes;
    if (kind == "past" || kind == "at") {
        // Whitespace after the text: read whole, it would still be a result.
        QVERIFY(writeFile(path, text + QByteArray(int(bound - text.size() + (kind == "past" ? 1 : 0)), ' ')));
        QCOMPARE(QFileInfo(path).size(), bound + (kind == "past" ? 1 : 0));
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else {
        QVERIFY(writeFile(path, "\xEF\xBB\xBF" + text));
    }

    EntryRecorder entries(f.handler);
    markLog();
    f.handler.loadResultHistory();
    const std::string laterEntry = "2015-01-01_10-00-00" + suffix.toStdString();
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.deliveries.at(0), (std::vector<std::string>{"2014-05-06_14-03-27@@@A", laterEntry}));
    QCOMPARE(int(f.handler.historyResults(laterEntry).size()), results);
    const QString log = logSinceMark();
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log));
    QVERIFY2(!log.contains("Cannot parse history file"), qPrintable(log));
    if (file == "configurations" && kind == "bom")
        QCOMPARE(f.handler.historyConfigurations(laterEntry), (std::vector<std::string>{"A", "B"}));
}

void TestSessions::storingIntoASmallFolder_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<int>("error");  // the errno of the reason the user is given; 0: stored
    QTest::newRow("room enough") << "room" << 0;
    QTest::newRow("full") << "full" << ENOSPC;
    QTest::newRow("one page free") << "one page" << ENOSPC;
    QTest::newRow("read-only") << "read-only" << EROFS;
}

void TestSessions::storingIntoASmallFolder()
{
    QFETCH(QString, disk);
    QFETCH(int, error);

    Fixture f;
    const QString results = f.handler.resultsPath();
    testsupport::SmallDisk small(results, 16 * testsupport::SmallDisk::pageSize());
    if (!small.mounted())
        QSKIP(qPrintable("a tmpfs cannot be mounted here, which needs root: " + small.error()));
    const QString earlier = results + "/2014-05-06_14-03-27";
    QVERIFY(writeFile(earlier + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(earlier + "/configurations", "A\n"));
    if (disk == "full" || disk == "one page")
        QVERIFY(small.fill(results + "/filler", disk == "full" ? 0 : 1));
    if (disk == "read-only")
        QVERIFY(small.remountReadOnly());
    const Files before = testsupport::folderTree(results, "filler");

    f.handler.onConfigsUpdated(configs({"A", "B"}));
    EntryRecorder entries(f.handler);
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    markLog();
    f.handler.startSession(2);
    const std::string name = QFileInfo(f.handler.sessionDirectory()).fileName().toStdString();
    f.handler.addTestResult("cl_a", result("cl_a", 1));
    f.handler.addTestResult("cl_b", result("cl_b", 1));

    // Stored or not, the run is the latest entry of this session of the program.
    const std::string earlierEntry = "2014-05-06_14-03-27@@@A";
    const std::string latest = name + "@@@B";
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.deliveries.at(0), (std::vector<std::string>{earlierEntry, latest}));
    QCOMPARE(f.handler.historyResults(latest).size(), size_t(2));
    QCOMPARE(f.handler.historyResults(latest).at(0).results.at(0).compute_result.device_name, std::string("B"));
    QCOMPARE(f.handler.historyConfigurations(latest), (std::vector<std::string>{"A", "B"}));
    QVERIFY(f.handler.isStoredEntry(earlierEntry));
    QVERIFY(f.handler.sessionDirectory().isEmpty());
    if (error == 0) {
        QCOMPARE(notStored.count(), 0);
        QVERIFY(f.handler.isStoredEntry(latest));
        QCOMPARE(readFile(results + "/" + QString::fromStdString(name) + "/cl_b.json"),
                 QByteArray::fromStdString(result("cl_b", 1)));
    } else {
        QCOMPARE(notStored.count(), 1);
        QCOMPARE(notStored.at(0).at(0).toString(), qt_error_string(error));
        QVERIFY(!f.handler.isStoredEntry(latest));
        QVERIFY2(logSinceMark().contains(qt_error_string(error)), qPrintable(logSinceMark()));
        // Nothing of the run stays behind, not even a hidden folder, and the earlier session is
        // as it was.
        QCOMPARE(testsupport::folderTree(results, "filler"), before);
    }

    // The next start lists what the disk holds.
    Dictionary dictionary;
    ResourceHandler next(f.root.filePath("bin"), &dictionary);
    EntryRecorder nextEntries(next);
    next.loadResultHistory();
    const std::vector<std::string> onDisk =
        error ? std::vector<std::string>{earlierEntry} : std::vector<std::string>{earlierEntry, latest};
    QCOMPARE(nextEntries.deliveries.at(0), onDisk);
    QCOMPARE(readFile(earlier + "/cl_a.json"), QByteArray::fromStdString(result("cl_a", 0)));
}

void TestSessions::sessionFolderCannotBeCreated()
{
    Fixture f;
    f.handler.startSession(1);
    // Something that is not a folder where the results folder goes.
    QVERIFY(QDir(f.handler.resultsPath()).removeRecursively());
    QVERIFY(writeFile(f.handler.resultsPath(), "in the way"));
    const QString sessionDir = f.handler.sessionDirectory();
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    f.handler.addTestResult("cl_a", result("cl_a", 0));
    QVERIFY(f.handler.sessionDirectory().isEmpty());
    QVERIFY(logText().contains("[ResourceHandler]: Cannot create session path:" + sessionDir));
    QCOMPARE(notStored.count(), 1);
    QCOMPARE(readFile(f.handler.resultsPath()), QByteArray("in the way"));

    // The run is kept until the history is cleared.
    const std::string entry = QFileInfo(sessionDir).fileName().toStdString();
    QCOMPARE(f.handler.historyResults(entry).size(), size_t(1));
    QVERIFY(!f.handler.isStoredEntry(entry));
    EntryRecorder entries(f.handler);
    f.handler.clearResults(true);
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>());
    QVERIFY(f.handler.historyResults(entry).empty());
}

void TestSessions::twoHandlersOfTheSameSecondStoreTwoSessions()
{
    // Two clients on one output folder whose runs started within the same second.
    Fixture f;
    Dictionary otherDictionary;
    ResourceHandler other(f.root.filePath("bin"), &otherDictionary);
    f.handler.onConfigsUpdated(configs({"A"}));
    other.onConfigsUpdated(configs({"A", "B"}));
    QString name;
    for (int tries = 0; tries < 10 && (name.isEmpty() || other.sessionDirectory() != f.handler.sessionDirectory());
         ++tries) {
        f.handler.startSession(2);
        other.startSession(2);
        name = QFileInfo(f.handler.sessionDirectory()).fileName();
    }
    QCOMPARE(other.sessionDirectory(), f.handler.sessionDirectory());
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    QSignalSpy otherNotStored(&other, &ResourceHandler::sessionNotStored);
    f.handler.addTestResult("cl_a", result("cl_a", 0));
    other.addTestResult("cl_a", result("cl_a", 1));
    f.handler.addTestResult("cl_z", result("cl_z", 0));
    const Files first = testsupport::folderTree(f.handler.resultsPath());
    other.addTestResult("cl_b", result("cl_b", 1));
    QCOMPARE(notStored.count() + otherNotStored.count(), 0);

    // The first session is as it was stored; the second has the next second's name.
    const QDateTime start = QDateTime::fromString(name, f.handler.fileDateFormat());
    const QString next = start.addSecs(1).toString(f.handler.fileDateFormat());
    const Files both = testsupport::folderTree(f.handler.resultsPath());
    const QString order = ".session-order";
    QCOMPARE(first.keys(),
             (QStringList{order, name, name + "/cl_a.json", name + "/cl_z.json", name + "/configurations"}));
    const QStringList second{next, next + "/cl_a.json", next + "/cl_b.json", next + "/configurations"};
    QCOMPARE(both.keys(), first.keys() + second);
    for (const QString& key : first.keys())
        if (key != order)
            QCOMPARE(both.value(key), first.value(key));
    // Both are recorded in the order they were stored.
    QCOMPARE(first.value(order), (name + "\n").toUtf8());
    QCOMPARE(both.value(order), (name + "\n" + next + "\n").toUtf8());
    QCOMPARE(both.value(next + "/cl_a.json"), QByteArray::fromStdString(result("cl_a", 1)));
    QCOMPARE(both.value(next + "/configurations"), QByteArray("A\nB\n"));
    QVERIFY(logText().contains("[ResourceHandler]: A session of that time is stored already; this one is stored as "));

    Dictionary dictionary;
    ResourceHandler third(f.root.filePath("bin"), &dictionary);
    EntryRecorder entries(third);
    third.loadResultHistory();
    QCOMPARE(entries.deliveries.at(0),
             (std::vector<std::string>{(name + "@@@A").toStdString(), (next + "@@@B").toStdString()}));
}

void TestSessions::aSaveInProgressIsLeftToItsClient()
{
    // The folder a save of another client writes into, which holds it locked while it runs.
    Fixture f;
    const QString staging = f.handler.resultsPath() + "/.2015-01-01_10-00-00-1f2e3d.partial";
    QVERIFY(writeFile(staging + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    const int fd = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Files before = testsupport::folderTree(f.handler.resultsPath());
    EntryRecorder entries(f.handler);
    f.handler.loadResultHistory();
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>());
    QCOMPARE(testsupport::folderTree(f.handler.resultsPath()), before);
    f.handler.clearResults(true);
    QCOMPARE(testsupport::folderTree(f.handler.resultsPath()), before);

    // Once its client is gone (the lock ends with it), it is what a save cut short left behind.
    ::close(fd);
    f.handler.loadResultHistory();
    QVERIFY(!QFileInfo::exists(staging));
}

void TestSessions::savesWhileAnotherHandlerLoadsItsHistory()
{
    // One client stores runs, one after the other, while another one on the same output folder
    // loads its history again and again.
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    Dictionary otherDictionary;
    ResourceHandler other(f.root.filePath("bin"), &otherDictionary);
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        while (!done) {
            other.loadResultHistory();
            ++loads;
        }
    });
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    constexpr int kRuns = 12;
    const std::string big = result("cl_b", 0) + std::string(512 * 1024, ' ');
    for (int run = 0; run < kRuns; ++run) {
        f.handler.startSession(3);
        f.handler.addTestResult("cl_a", result("cl_a", 0));
        f.handler.addTestResult("cl_b", big);
        f.handler.addTestResult("cl_c", result("cl_c", 0));
    }
    // At least one load ran beside the saves.
    while (loads < 2)
        QThread::yieldCurrentThread();
    done = true;
    loader.join();
    QVERIFY2(notStored.isEmpty(), qPrintable(notStored.value(0).value(0).toString()));

    // Every run is a session of its own, whole, and recorded in the order of the runs.
    QStringList sessions = f.results().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(sessions.removeOne(".session-order"));
    QCOMPARE(sessions.size(), kRuns);
    QCOMPARE(readFile(f.results().filePath(".session-order")), (sessions.join('\n') + '\n').toUtf8());
    for (const QString& name : sessions) {
        const QDir session(f.results().filePath(name));
        QCOMPARE(session.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"cl_a.json", "cl_b.json", "cl_c.json", "configurations"}));
        QCOMPARE(readFile(session.filePath("cl_b.json")), QByteArray::fromStdString(big));
    }
}

// The moment of a save at which another client on the same output folder loads its history,
// which removes what a save cut short left behind.
enum class LoadMoment {
    // The load opens the save's folder to take its lock; the save then takes its session's name
    // and lets go of the folder before the load has the lock.
    OpensTheFolderAsTheSaveNamesIt,
    // The load runs whole between the making of the save's folder and the save's lock of it.
    BetweenTheFolderAndItsLock,
    // The load runs whole as the save makes its folder, and removes the results folder, which
    // holds only a session folder left empty.
    EmptiesTheResultsFolderAsTheSaveMakesItsFolder,
};
Q_DECLARE_METATYPE(LoadMoment)

void TestSessions::aLoadBesideASaveAtAnyMoment_data()
{
    QTest::addColumn<LoadMoment>("moment");
    QTest::newRow("the load opens the save's folder as the save names it")
        << LoadMoment::OpensTheFolderAsTheSaveNamesIt;
    QTest::newRow("the load runs between the save's folder and its lock") << LoadMoment::BetweenTheFolderAndItsLock;
    QTest::newRow("the load removes the empty results folder as the save makes its folder")
        << LoadMoment::EmptiesTheResultsFolderAsTheSaveMakesItsFolder;
}

void TestSessions::aLoadBesideASaveAtAnyMoment()
{
    QFETCH(LoadMoment, moment);
    using testsupport::FileCall;
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    Dictionary otherDictionary;
    ResourceHandler other(f.root.filePath("bin"), &otherDictionary);
    const auto mainThread = std::this_thread::get_id();

    std::mutex mutex;
    std::condition_variable changed;
    bool loadAtLock = false, saved = false, interleaved = false;
    std::thread loader;
    const auto waitFor = [&](bool& flag) {
        std::unique_lock<std::mutex> lock(mutex);
        // Only a guard against a hang: the other side sets the flag a few calls later.
        return changed.wait_for(lock, std::chrono::minutes(2), [&] { return flag; });
    };
    const auto set = [&](bool& flag) {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
        changed.notify_all();
    };
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    {
        if (moment == LoadMoment::EmptiesTheResultsFolderAsTheSaveMakesItsFolder)
            QVERIFY(QDir().mkpath(f.results().filePath("2014-05-06_14-03-27")));
        const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
            const bool onMain = std::this_thread::get_id() == mainThread;
            if (moment == LoadMoment::EmptiesTheResultsFolderAsTheSaveMakesItsFolder) {
                if (call == FileCall::MakeFolder && onMain && path.endsWith(".partial") && !interleaved) {
                    interleaved = true;
                    other.loadResultHistory();
                }
                return;
            }
            if (call != FileCall::Lock)
                return;
            if (moment == LoadMoment::OpensTheFolderAsTheSaveNamesIt) {
                if (onMain && path.endsWith("/.session-order") && !interleaved) {
                    // The save has written its folder and holds it: the other client loads now,
                    // and the save goes on once the load has opened the folder.
                    interleaved = true;
                    loader = std::thread([&] { other.loadResultHistory(); });
                    QVERIFY(waitFor(loadAtLock));
                } else if (!onMain && path.endsWith(".partial")) {
                    set(loadAtLock);
                    waitFor(saved);
                }
            } else if (onMain && path.endsWith(".partial") && !interleaved) {
                interleaved = true;
                other.loadResultHistory();
            }
        });
        f.handler.startSession(2);
        f.handler.addTestResult("cl_a", result("cl_a", 0));
        f.handler.addTestResult("cl_b", result("cl_b", 0));
        set(saved);
        if (loader.joinable())
            loader.join();
    }
    QVERIFY(interleaved);
    QVERIFY2(notStored.isEmpty(), qPrintable(notStored.value(0).value(0).toString()));

    // The run is stored whole, and both clients list it.
    QStringList sessions = f.results().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(sessions.removeOne(".session-order"));
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(f.results().entryList({sessions.at(0)}, QDir::Dirs), sessions);
    QCOMPARE(QDir(f.results().filePath(sessions.at(0))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"cl_a.json", "cl_b.json", "configurations"}));
    for (ResourceHandler* handler : {&f.handler, &other}) {
        EntryRecorder entries(*handler);
        handler->loadResultHistory();
        QCOMPARE(sessionNames(entries.deliveries.at(0)), sessions);
    }
}

void TestSessions::resultFilesEndingInAnyCase_data()
{
    QTest::addColumn<QStringList>("files");  // of one session, each a result of its own test
    QTest::addColumn<int>("results");        // read back; 0: the session has no entry

    QTest::newRow("lower case") << QStringList{"cl_a.json"} << 1;
    QTest::newRow("upper case, copied through FAT") << QStringList{"CL_A.JSON"} << 1;
    QTest::newRow("capitalised") << QStringList{"cl_a.Json"} << 1;
    QTest::newRow("mixed") << QStringList{"cl_a.jSoN"} << 1;
    QTest::newRow("one of each") << QStringList{"cl_a.json", "cl_b.JSON", "cl_c.Json"} << 3;
    QTest::newRow("a copy beside it") << QStringList{"cl_a.JSON", "cl_a.json.bak"} << 1;
    QTest::newRow("no ending") << QStringList{"cl_ajson"} << 0;
    QTest::newRow("another ending") << QStringList{"cl_a.JSON.txt"} << 0;
}

void TestSessions::resultFilesEndingInAnyCase()
{
    QFETCH(QStringList, files);
    QFETCH(int, results);
    Fixture f;
    const QString session = f.handler.resultsPath() + "/" + kStored;
    QVERIFY(writeFile(session + "/configurations", "A\n"));
    for (int i = 0; i < files.size(); ++i)
        QVERIFY(writeFile(session + "/" + files.at(i),
                          QByteArray::fromStdString(result("cl_" + std::string(1, char('a' + i)), 0))));
    EntryRecorder entries(f.handler);
    f.handler.loadResultHistory();
    const std::string entry = std::string(kStored) + "@@@A";
    QCOMPARE(entries.deliveries.at(0), results ? std::vector<std::string>{entry} : std::vector<std::string>());
    QCOMPARE(int(f.handler.historyResults(entry).size()), results);
    QVERIFY(QDir(session).exists());  // a session of results is kept, so is one of other files
}

void TestSessions::theSessionJustStoredIsTheNewest_data()
{
    QTest::addColumn<QStringList>("earlier");  // sessions stored by an earlier version, without a record
    QTest::addColumn<Runs>("runs");

    QTest::newRow("time zone from Tokyo to New York")
        << QStringList() << Runs{{"Asia/Tokyo", 0, ""}, {"America/New_York", 0, ""}};
    QTest::newRow("end of summer time")
        << QStringList()
        << Runs{{"Europe/Berlin", utcSeconds(2026, 10, 25, 0, 30, 0), "2026-10-25_02-30-00"},
                {"Europe/Berlin", utcSeconds(2026, 10, 25, 1, 10, 0), "2026-10-25_02-10-00"}};
    QTest::newRow("the hour again after the end of summer time, the same second")
        << QStringList()
        << Runs{{"Europe/Berlin", utcSeconds(2026, 10, 25, 0, 30, 0), "2026-10-25_02-30-00"},
                {"Europe/Berlin", utcSeconds(2026, 10, 25, 1, 30, 0), "2026-10-25_02-30-01"}};
    QTest::newRow("a dead clock battery: 2002 after 2026")
        << QStringList()
        << Runs{{"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00"},
                {"UTC", utcSeconds(2026, 3, 2, 10, 0, 0), "2026-03-02_10-00-00"},
                {"UTC", utcSeconds(2002, 1, 1, 0, 0, 5), "2002-01-01_00-00-05"}};
    QTest::newRow("the year 10000 after 9999")
        << QStringList()
        << Runs{{"UTC", utcSeconds(9999, 12, 31, 23, 59, 59), "9999-12-31_23-59-59"},
                {"UTC", utcSeconds(10000, 1, 1, 0, 0, 0), "10000-01-01_00-00-00"}};
    QTest::newRow("after sessions of an earlier version")
        << QStringList{"2011-01-01_00-00-00", "2014-05-06_14-03-27"}
        << Runs{{"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00"},
                {"UTC", utcSeconds(2020, 3, 1, 10, 0, 0), "2020-03-01_10-00-00"}};
    QTest::newRow("two clients on one folder")
        << QStringList()
        << Runs{{"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00", 0},
                {"Asia/Tokyo", utcSeconds(2026, 3, 1, 0, 0, 0), "2026-03-01_09-00-00", 1},
                {"UTC", utcSeconds(2010, 1, 1, 0, 0, 0), "2010-01-01_00-00-00", 0},
                {"UTC", utcSeconds(2002, 1, 1, 0, 0, 0), "2002-01-01_00-00-00", 1}};
    QTest::newRow("a name taken again after its session was removed")
        << QStringList()
        << Runs{{"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00"},
                {"UTC", utcSeconds(2027, 1, 1, 0, 0, 0), "2027-01-01_00-00-00"},
                {"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00", 0, true, 0}};
    QTest::newRow("a run that is not stored between stored ones")
        << QStringList{"2001-01-01_00-00-00"}
        << Runs{{"UTC", utcSeconds(2026, 3, 1, 10, 0, 0), "2026-03-01_10-00-00"},
                {"UTC", utcSeconds(2025, 1, 1, 0, 0, 0), "2025-01-01_00-00-00", 0, false},
                {"UTC", utcSeconds(2024, 1, 1, 0, 0, 0), "2024-01-01_00-00-00"}};
}

void TestSessions::theSessionJustStoredIsTheNewest()
{
    // Whatever the clock did between runs, the run just made is the newest session, for the
    // client that made it, for another one on the same folder and after a restart.
    QFETCH(QStringList, earlier);
    QFETCH(Runs, runs);

    TimeZone zone;
    Fixture f;
    Dictionary otherDictionary;
    ResourceHandler other(f.root.filePath("bin"), &otherDictionary);
    ResourceHandler* clients[] = {&f.handler, &other};
    EntryRecorder delivered[] = {EntryRecorder(f.handler), EntryRecorder(other)};
    for (ResourceHandler* client : clients)
        client->onConfigsUpdated(configs({"A"}));
    for (const QString& name : earlier)
        QVERIFY(writeFile(f.handler.resultsPath() + "/" + name + "/cl_a.json",
                          QByteArray::fromStdString(result("cl_a", 0))));

    earlier.sort();
    QStringList stored = earlier;  // every stored session, oldest first
    QStringList names;             // the name of each run
    QStringList notStored;         // of the first client
    for (int i = 0; i < runs.size(); ++i) {
        const Run& run = runs.at(i);
        ResourceHandler& client = *clients[run.client];
        if (run.removeFirst >= 0) {
            QVERIFY(QDir(f.handler.resultsPath() + "/" + names.at(run.removeFirst)).removeRecursively());
            stored.removeOne(names.at(run.removeFirst));
        }
        const QString results = f.handler.resultsPath();
        if (!run.stored) {
            QVERIFY(QDir().rename(results, results + ".away"));
            QVERIFY(writeFile(results, "in the way"));
        }
        zone.set(run.zone);
        const qint64 utc = run.utc;
        client.setClock(utc ? std::function<QDateTime()>([utc] { return QDateTime::fromSecsSinceEpoch(utc); })
                            : std::function<QDateTime()>());
        client.startSession(1);
        client.addTestResult("cl_a", result("cl_a", 0));
        if (!run.stored) {
            QVERIFY(QFile::remove(results));
            QVERIFY(QDir().rename(results + ".away", results));
        }

        const QStringList shown = sessionNames(delivered[run.client].deliveries.back());
        QVERIFY(!shown.isEmpty());
        const QString name = run.name.isEmpty() ? shown.back() : run.name;
        QVERIFY2(!stored.contains(name) && !notStored.contains(name), qPrintable(name));
        names << name;
        (run.stored ? stored : notStored) << name;
        // The run just made is the newest of its client's history, the latest results.
        QCOMPARE(shown.back(), name);
        if (!run.stored)
            continue;
        QCOMPARE(QFileInfo(results + "/" + name + "/cl_a.json").isFile(), true);
        // Its client lists every session in the order they were stored, with its own runs that
        // could not be stored where they were made.
        QStringList expected = stored;
        for (const QString& unstored : notStored) {
            if (run.client == 0)
                expected.insert(names.indexOf(unstored) + earlier.size(), unstored);
        }
        QCOMPARE(shown, expected);
        // The other client sees it as the newest at its next load.
        ResourceHandler& another = *clients[1 - run.client];
        another.loadResultHistory();
        QCOMPARE(sessionNames(delivered[1 - run.client].deliveries.back()).back(), name);
    }

    // After a restart the order is as it was stored.
    Dictionary dictionary;
    ResourceHandler restarted(f.root.filePath("bin"), &dictionary);
    EntryRecorder entries(restarted);
    restarted.loadResultHistory();
    QCOMPARE(sessionNames(entries.deliveries.at(0)), stored);
}

void TestSessions::aRecordOfTheOrderThatIsNotWhole_data()
{
    QTest::addColumn<QString>("record");   // what is done to it after two runs
    QTest::addColumn<QStringList>("order");  // of the history after a third run
    QTest::addColumn<QString>("logged");

    const QStringList stored{"2026-03-01_10-00-00", "2002-01-01_00-00-00", "2001-01-01_00-00-00"};
    QTest::newRow("a last line left unfinished") << "unfinished" << stored << "";
    // Moved aside: the record is made anew with the stored sessions by their times, and the run
    // just made after them.
    QTest::newRow("a link in its place")
        << "link" << QStringList{"2002-01-01_00-00-00", "2026-03-01_10-00-00", "2001-01-01_00-00-00"}
        << "[ResourceHandler]: The record of the order of stored sessions was no regular file; it is moved aside as ";
    // It is rewritten with the line of each session it holds, and the new one.
    QTest::newRow("past its bound, its last line unfinished") << "large"
                                    << QStringList{"2026-03-01_10-00-00", "2002-01-01_00-00-00", "2001-01-01_00-00-00"}
                                    << "";
}

void TestSessions::aRecordOfTheOrderThatIsNotWhole()
{
    // What is not a whole record never ends a run, nor is anything written through a link:
    // the history falls back on the names.
    QFETCH(QString, record);
    QFETCH(QStringList, order);
    QFETCH(QString, logged);
    TimeZone zone;
    zone.set("UTC");
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    EntryRecorder entries(f.handler);
    const auto runAt = [&f](qint64 utc) {
        f.handler.setClock([utc] { return QDateTime::fromSecsSinceEpoch(utc); });
        f.handler.startSession(1);
        f.handler.addTestResult("cl_a", result("cl_a", 0));
    };
    runAt(utcSeconds(2026, 3, 1, 10, 0, 0));
    runAt(utcSeconds(2002, 1, 1, 0, 0, 0));
    const QString path = f.handler.resultsPath() + "/.session-order";
    QTemporaryDir user;
    const QString target = user.filePath("mine.txt");
    if (record == "unfinished") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append) && file.write("2030-01-0") == 9);
    } else if (record == "link") {
        QVERIFY(writeFile(target, "the user's\n"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.resize(ResourceHandler::kMaxSessionFileBytes + 1));
    }
    markLog();
    runAt(utcSeconds(2001, 1, 1, 0, 0, 0));
    QCOMPARE(sessionNames(entries.deliveries.back()), order);
    if (!logged.isEmpty())
        QVERIFY2(logSinceMark().contains(logged), qPrintable(logSinceMark()));
    if (record == "unfinished")
        QCOMPARE(readFile(path), QByteArray("2026-03-01_10-00-00\n2002-01-01_00-00-00\n2030-01-0\n2001-01-01_00-00-00\n"));
    if (record == "large")
        QCOMPARE(readFile(path), QByteArray("2026-03-01_10-00-00\n2002-01-01_00-00-00\n2001-01-01_00-00-00\n"));
    if (record == "link") {
        QCOMPARE(readFile(target), QByteArray("the user's\n"));
        QVERIFY(!QFileInfo(path).isSymLink());
    }
}

// What befalls the record of the order of stored sessions, or a client that writes it.
enum class Befalls {
    CannotBeWritten,         // made read-only to this client (another account's, on a shared folder)
    ASessionOnNoLine,        // a session stored by an earlier version, or by a client killed before its record
    PastItsBound,            // grown past its bound by lines of sessions removed since
    AStoppedClientHoldsIt,   // a client stopped (a debugger, Ctrl+Z) while it held the record's lock
    TwoAppendsAtOnce,        // another client appends between this one's look at its end and its write
    AClientKilledAtItsWrite, // a client killed (a kill, a power cut) as it writes the record
    NoHardLinks,             // on a file system without hard links (FAT, exFAT, many network shares)
    NoHardLinksNorNoReplace, // nor a rename that never replaces (an older driver of such a disk)
    NoLocks,                 // on a file system without locks, grown past its bound
    ItsTailNamesNoSession,   // past its bound, with lines of sessions removed since after every stored one
    ALink,                   // a link in its place (to the user's file)
    AFifo,                   // a FIFO in its place
    AFolder,                 // a folder in its place
    RewrittenAsAnotherAppends, // rewritten past its bound as another client appends its line
    StoredAsItIsRewritten,   // rewritten past its bound after another client's line, before its session has its name
};
Q_DECLARE_METATYPE(Befalls)

namespace {

const QString kFirst = "2026-03-01_10-00-00", kSecond = "2026-03-02_10-00-00", kBack = "2002-01-01_00-00-00",
              kThird = "2026-03-03_10-00-00", kFourth = "2026-03-04_10-00-00", kLater = "2030-01-01_00-00-00",
              kEarliest = "2000-01-01_00-00-00";

void runAt(ResourceHandler& handler, qint64 utc)
{
    handler.onConfigsUpdated(configs({"A"}));
    handler.setClock([utc] { return QDateTime::fromSecsSinceEpoch(utc); });
    handler.startSession(1);
    handler.addTestResult("cl_a", result("cl_a", 0));
}

qint64 utcOf(const QString& name)
{
    QDateTime time = QDateTime::fromString(name, "yyyy-MM-dd_hh-mm-ss");
    time.setTimeSpec(Qt::UTC);
    return time.toSecsSinceEpoch();
}

QStringList historyOf(ResourceHandler& handler)
{
    std::vector<std::string> entries;
    const QMetaObject::Connection connection =
        QObject::connect(&handler, &ResourceHandler::sendResultHistoryEntries,
                         [&entries](const std::vector<std::string>& sent) { entries = sent; });
    handler.loadResultHistory();
    QObject::disconnect(connection);
    return sessionNames(entries);
}

// A file read-only to this client, root as it is: a read-only mount of the file over itself.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString& path) : m_path(QFile::encodeName(path))
    {
        testsupport::detail::privateMounts();
        m_mounted = ::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted && ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(m_path.constData(), MNT_DETACH);
            m_mounted = false;
        }
        if (!m_mounted)
            m_error = qt_error_string(errno);
    }
    ~ReadOnlyFile()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

// The child of AClientKilledAtItsWrite: a client that stores one run and is killed as it writes
// the record of the order.
int killedClientMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    Dictionary dictionary;
    ResourceHandler handler(QString::fromLocal8Bit(argv[2]), &dictionary);
    const testsupport::ScopedFileCallHook hook([](testsupport::FileCall call, const QByteArray& path) {
        if (call == testsupport::FileCall::Write && path.endsWith("/.session-order"))
            ::raise(SIGKILL);
    });
    runAt(handler, utcOf(kThird));
    return 0;
}

}  // namespace

void TestSessions::theRecordOfTheOrderWhateverBefallsIt_data()
{
    QTest::addColumn<Befalls>("befalls");
    QTest::addColumn<QStringList>("own");    // the history of the client that made the runs
    QTest::addColumn<QStringList>("other");  // of another client on the folder, and after a restart

    QTest::newRow("it cannot be written: the runs after it keep their place, the last one the latest")
        << Befalls::CannotBeWritten << QStringList{kFirst, kSecond, kThird, kBack}
        << QStringList{kBack, kFirst, kSecond, kThird};
    QTest::newRow("a session on no line stands by its time among the recorded ones")
        << Befalls::ASessionOnNoLine << QStringList{kFirst, kSecond, kBack, kThird}
        << QStringList{kFirst, kSecond, kBack, kThird};
    QTest::newRow("past its bound it is rewritten, the order kept")
        << Befalls::PastItsBound << QStringList{kFirst, kBack, kFourth} << QStringList{kFirst, kBack, kFourth};
    QTest::newRow("a stopped client holds its lock: nobody waits for it")
        << Befalls::AStoppedClientHoldsIt << QStringList{kFirst, kBack, kThird} << QStringList{kFirst, kBack, kThird};
    QTest::newRow("two appends at once both stay")
        << Befalls::TwoAppendsAtOnce << QStringList{kFirst, kBack, kThird, kFourth}
        << QStringList{kFirst, kBack, kThird, kFourth};
    QTest::newRow("a client killed as it writes the record stores nothing unrecorded")
        << Befalls::AClientKilledAtItsWrite << QStringList{kFirst, kBack} << QStringList{kFirst, kBack};
    // A session copied from another machine, of a later name, before the first run: it stands
    // before every run made since, never after the last one.
    QTest::newRow("without hard links it holds the sessions stored before it")
        << Befalls::NoHardLinks << QStringList{kLater, kFirst, kBack, kThird} << QStringList{kLater, kFirst, kBack, kThird};
    QTest::newRow("without hard links nor a rename that never replaces it holds them too")
        << Befalls::NoHardLinksNorNoReplace << QStringList{kLater, kFirst, kBack, kThird}
        << QStringList{kLater, kFirst, kBack, kThird};
    QTest::newRow("without locks it is rewritten past its bound, the order kept")
        << Befalls::NoLocks << QStringList{kFirst, kBack, kFourth} << QStringList{kFirst, kBack, kFourth};
    QTest::newRow("past its bound with no stored session in its tail every session keeps its place")
        << Befalls::ItsTailNamesNoSession << QStringList{kFirst, kBack, kFourth} << QStringList{kFirst, kBack, kFourth};
    // Moved aside and made anew at the next save, from the sessions by their times: from then on
    // the order is kept.
    for (const auto& row : {std::make_pair("a link in its place is moved aside and the record made anew", Befalls::ALink),
                            std::make_pair("a FIFO in its place is moved aside and the record made anew", Befalls::AFifo),
                            std::make_pair("a folder in its place is moved aside and the record made anew", Befalls::AFolder)})
        QTest::newRow(row.first) << row.second << QStringList{kBack, kFirst, kThird, kEarliest}
                                 << QStringList{kBack, kFirst, kThird, kEarliest};
    QTest::newRow("rewritten past its bound as another client appends: both lines stay")
        << Befalls::RewrittenAsAnotherAppends << QStringList{kFirst, kBack, kThird, kFourth}
        << QStringList{kFirst, kBack, kThird, kFourth};
    QTest::newRow("rewritten past its bound as another client stores its session: its line stays")
        << Befalls::StoredAsItIsRewritten << QStringList{kFirst, kBack, kThird, kFourth}
        << QStringList{kFirst, kBack, kThird, kFourth};
}

void TestSessions::theRecordOfTheOrderWhateverBefallsIt()
{
    QFETCH(Befalls, befalls);
    QFETCH(QStringList, own);
    QFETCH(QStringList, other);
    using testsupport::FileCall;
    TimeZone zone;
    zone.set("UTC");
    Fixture f;
    Dictionary otherDictionary;
    ResourceHandler another(f.root.filePath("bin"), &otherDictionary);
    const QString record = f.handler.resultsPath() + "/.session-order";
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    QByteArray gone;  // lines of sessions removed since
    for (int i = 0; gone.size() <= QtUI::ResourceHandler::kMaxSessionFileBytes; ++i)
        gone += QDateTime::fromSecsSinceEpoch(utcOf("1990-01-01_00-00-00") + i, Qt::UTC)
                    .toString("yyyy-MM-dd_hh-mm-ss")
                    .toLatin1()
                + '\n';

    if (befalls == Befalls::PastItsBound || befalls == Befalls::NoLocks)
        QVERIFY(writeFile(record, gone));
    if (befalls == Befalls::NoHardLinks || befalls == Befalls::NoHardLinksNorNoReplace)
        QVERIFY(writeFile(f.handler.resultsPath() + "/" + kLater + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    // The file system's refusals, for the whole test.
    int refusals = 0;
    std::unique_ptr<testsupport::ScopedFileCallHook> fileSystem;
    if (befalls == Befalls::NoHardLinks || befalls == Befalls::NoHardLinksNorNoReplace || befalls == Befalls::NoLocks)
        fileSystem = std::make_unique<testsupport::ScopedFileCallHook>([&](FileCall call, const QByteArray& path) {
            const bool ofTheRecord = path.contains("/.session-order");
            if ((call == FileCall::Link && ofTheRecord)
                || (call == FileCall::RenameNoReplace && ofTheRecord && befalls == Befalls::NoHardLinksNorNoReplace)) {
                ++refusals;
                testsupport::refuseFileCall(call == FileCall::Link ? EPERM : EINVAL);
            }
            if (call == FileCall::Lock && ofTheRecord && befalls == Befalls::NoLocks) {
                ++refusals;
                testsupport::refuseFileCall(ENOLCK);
            }
        });
    // Two runs, the second one with its clock gone back, recorded in the order they were made.
    runAt(f.handler, utcOf(kFirst));
    runAt(f.handler, utcOf(befalls == Befalls::CannotBeWritten ? kSecond : kBack));
    if (fileSystem)
        QVERIFY(refusals > 0);

    switch (befalls) {
    case Befalls::CannotBeWritten: {
        ReadOnlyFile readOnly(record);
        if (!readOnly.mounted())
            QSKIP(qPrintable("a file cannot be mounted read-only here, which needs root: " + readOnly.error()));
        runAt(f.handler, utcOf(kThird));
        runAt(f.handler, utcOf(kBack));
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(historyOf(another), other);
        QCOMPARE(readFile(record), (kFirst + '\n' + kSecond + '\n').toUtf8());
        break;
    }
    case Befalls::ASessionOnNoLine: {
        // Stored without a line, and a line of a session that never came (a client killed after
        // its record, before the session had its name).
        QVERIFY(writeFile(f.handler.resultsPath() + "/" + kSecond + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
        QFile file(record);
        QVERIFY(file.open(QIODevice::Append) && file.write("2026-03-05_10-00-00\n") == 20);
        file.close();
        runAt(f.handler, utcOf(kThird));
        QCOMPARE(historyOf(f.handler), own);
        break;
    }
    case Befalls::PastItsBound:
        runAt(f.handler, utcOf(kFourth));
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(readFile(record), (kFirst + '\n' + kBack + '\n' + kFourth + '\n').toUtf8());
        break;
    case Befalls::AStoppedClientHoldsIt: {
        const int held = ::open(QFile::encodeName(record).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        int tries = 0;
        {
            const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
                if (call == FileCall::Lock && path.endsWith("/.session-order"))
                    ++tries;
            });
            // A start's load, a run (its save and the load after it), another client's start.
            historyOf(f.handler);
            runAt(f.handler, utcOf(kThird));
            historyOf(another);
        }
        ::close(held);
        // Each of the four tries the lock once, and goes on without it.
        QVERIFY2(tries <= 4, qPrintable(QString::number(tries)));
        QCOMPARE(historyOf(f.handler), own);
        break;
    }
    case Befalls::TwoAppendsAtOnce: {
        bool appended = false;
        {
            const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
                if (call == FileCall::Write && path.endsWith("/.session-order") && !appended) {
                    appended = true;
                    runAt(another, utcOf(kThird));
                }
            });
            runAt(f.handler, utcOf(kFourth));
        }
        QVERIFY(appended);
        QCOMPARE(readFile(record), (kFirst + '\n' + kBack + '\n' + kThird + '\n' + kFourth + '\n').toUtf8());
        break;
    }
    case Befalls::NoHardLinks:
    case Befalls::NoHardLinksNorNoReplace:
        runAt(f.handler, utcOf(kThird));
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(readFile(record), (kLater + '\n' + kFirst + '\n' + kBack + '\n' + kThird + '\n').toUtf8());
        break;
    case Befalls::NoLocks:
    case Befalls::ItsTailNamesNoSession:
        if (befalls == Befalls::ItsTailNamesNoSession) {
            QFile file(record);
            QVERIFY(file.open(QIODevice::Append) && file.write(gone) == gone.size());
        }
        runAt(f.handler, utcOf(kFourth));
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(readFile(record), (kFirst + '\n' + kBack + '\n' + kFourth + '\n').toUtf8());
        break;
    case Befalls::ALink:
    case Befalls::AFifo:
    case Befalls::AFolder: {
        QTemporaryDir user;
        const QString target = user.filePath("mine.txt");
        QVERIFY(QFile::remove(record));
        if (befalls == Befalls::ALink) {
            QVERIFY(writeFile(target, "the user's\n"));
            QVERIFY(QFile::link(target, record));
        } else if (befalls == Befalls::AFifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        } else {
            QVERIFY(writeFile(record + "/the user's.txt", "the user's\n"));
        }
        markLog();
        // A start, two runs and a restart: told once, as it is moved aside.
        historyOf(f.handler);
        runAt(f.handler, utcOf(kThird));
        runAt(f.handler, utcOf(kEarliest));
        QCOMPARE(historyOf(f.handler), own);
        {
            Dictionary dictionary;
            ResourceHandler restarted(f.root.filePath("bin"), &dictionary);
            historyOf(restarted);
        }
        const QString told = "The record of the order of stored sessions was no regular file; it is moved aside as ";
        QVERIFY2(logSinceMark().count(told) == 1, qPrintable(logSinceMark()));
        QCOMPARE(readFile(record), (kBack + '\n' + kFirst + '\n' + kThird + '\n' + kEarliest + '\n').toUtf8());
        const QStringList aside = f.results().entryList({".session-order.moved-aside-*"},
                                                        QDir::AllEntries | QDir::Hidden | QDir::System);
        QCOMPARE(aside.size(), 1);
        const QFileInfo moved(f.results().filePath(aside.at(0)));
        if (befalls == Befalls::ALink) {
            QCOMPARE(moved.symLinkTarget(), target);
            QCOMPARE(readFile(target), QByteArray("the user's\n"));
        } else if (befalls == Befalls::AFolder) {
            QCOMPARE(readFile(moved.filePath() + "/the user's.txt"), QByteArray("the user's\n"));
        } else {
            struct stat info;
            QVERIFY(::lstat(QFile::encodeName(moved.filePath()).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        }
        break;
    }
    case Befalls::RewrittenAsAnotherAppends: {
        {
            QFile file(record);
            QVERIFY(file.open(QIODevice::Append) && file.write(gone) == gone.size());
        }
        bool appended = false;
        {
            // As the rewritten record is written, before it takes the record's name.
            const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
                if (call == FileCall::Write && path.contains("/.session-order-") && path.endsWith(".new") && !appended) {
                    appended = true;
                    runAt(another, utcOf(kThird));
                }
            });
            runAt(f.handler, utcOf(kFourth));
        }
        QVERIFY(appended);
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(readFile(record), (kFirst + '\n' + kBack + '\n' + kThird + '\n' + kFourth + '\n').toUtf8());
        break;
    }
    case Befalls::StoredAsItIsRewritten: {
        // On a share without locks: the other client has written its line and is about to give
        // its session its name as this one rewrites the record.
        bool rewritten = false;
        {
            const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
                if (call == FileCall::Lock && path.contains("/.session-order"))
                    testsupport::refuseFileCall(ENOLCK);
                if (call == FileCall::RenameNoReplace && path.endsWith("/" + kThird.toUtf8()) && !rewritten) {
                    rewritten = true;
                    QFile file(record);
                    QVERIFY(file.open(QIODevice::Append) && file.write(gone) == gone.size());
                    file.close();
                    runAt(f.handler, utcOf(kFourth));
                }
            });
            runAt(another, utcOf(kThird));
        }
        QVERIFY(rewritten);
        QCOMPARE(historyOf(f.handler), own);
        QCOMPARE(readFile(record), (kFirst + '\n' + kBack + '\n' + kThird + '\n' + kFourth + '\n').toUtf8());
        break;
    }
    case Befalls::AClientKilledAtItsWrite: {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--killed-client", f.root.filePath("bin")});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        break;
    }
    }
    QVERIFY2(notStored.isEmpty(), qPrintable(notStored.value(0).value(0).toString()));
    QCOMPARE(historyOf(another), other);
    Dictionary dictionary;
    ResourceHandler restarted(f.root.filePath("bin"), &dictionary);
    QCOMPARE(historyOf(restarted), other);
    // Every session a client stored on its own with the record writable is on a line.
    if (befalls != Befalls::CannotBeWritten && befalls != Befalls::ASessionOnNoLine) {
        const QStringList lines = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
        for (const QString& session : f.results().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY2(lines.contains(session), qPrintable(session));
    }
}

void TestSessions::sessionTimesOfEveryYear_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("time");  // invalid: not a session name

    const auto at = [](int year, int month, int day, int hour, int minute, int second) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    };
    QTest::newRow("an ordinary session") << "2014-05-06_14-03-27" << at(2014, 5, 6, 14, 3, 27);
    QTest::newRow("the year 10000") << "10000-01-01_00-00-00" << at(10000, 1, 1, 0, 0, 0);
    QTest::newRow("a year of six digits") << "123456-07-08_09-10-11" << at(123456, 7, 8, 9, 10, 11);
    QTest::newRow("a year before 1000") << "0999-12-31_23-59-59" << at(999, 12, 31, 23, 59, 59);
    QTest::newRow("an hour the local clock skips") << "2026-03-29_02-30-00" << at(2026, 3, 29, 2, 30, 0);
    QTest::newRow("a leading zero too many") << "02026-03-01_10-00-00" << QDateTime();
    QTest::newRow("no such day") << "2026-02-30_10-00-00" << QDateTime();
    QTest::newRow("no such hour") << "2026-02-03_24-00-00" << QDateTime();
    QTest::newRow("a year of three digits") << "999-12-31_23-59-59" << QDateTime();
    QTest::newRow("another digit script") << QString::fromUtf8("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6-03-01_10-00-00")
                                          << QDateTime();
    QTest::newRow("not a date") << "0000-imported" << QDateTime();
    QTest::newRow("a save's folder") << ".2026-03-01_10-00-00-1f2e.partial" << QDateTime();
}

void TestSessions::sessionTimesOfEveryYear()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, time);
    // Read in a zone that skips an hour of the year.
    TimeZone zone;
    zone.set("Europe/Berlin");
    const QDateTime read = ResourceHandler::sessionTime(name);
    QCOMPARE(read.isValid(), time.isValid());
    if (time.isValid()) {
        QCOMPARE(read, time);
        QCOMPARE(read.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")), name);
    }
}

void TestSessions::removalsNeverFollowALink_data()
{
    QTest::addColumn<QString>("plant");   // what is put in the results folder, linked to "outside"
    QTest::addColumn<QString>("action");  // "load" or "clear"
    QTest::addColumn<QStringList>("gone");  // entries of the results folder that are removed
    QTest::addColumn<QStringList>("kept");  // entries of the results folder that stay

    QTest::newRow("a link named as a save's folder") << "staging link" << "load" << QStringList{".x.partial"}
                                                     << QStringList{kStored};
    QTest::newRow("a link named as a save's folder, to a stored session")
        << "staging link to session" << "load" << QStringList{".y.partial"} << QStringList{kStored};
    QTest::newRow("a link inside a save's folder left behind")
        << "link in staging" << "load" << QStringList{".z.partial"} << QStringList{kStored};
    QTest::newRow("clearing a results folder that is a link")
        << "results link" << "clear" << QStringList{kStored} << QStringList{"unrelated.txt", "notes"};
    QTest::newRow("clearing a session that is a link") << "session link" << "clear"
                                                       << QStringList{kStored, "2016-02-03_04-05-06"} << QStringList();
    QTest::newRow("clearing a session with a link inside")
        << "link in session" << "clear" << QStringList{kStored} << QStringList();
    QTest::newRow("clearing beside a file named as a session")
        << "session-named file" << "clear" << QStringList{kStored} << QStringList{"2016-02-03_04-05-06"};
    QTest::newRow("clearing beside a folder, a file and a link of the user's")
        << "user's entries" << "clear" << QStringList{kStored, "2016-02-03_04-05-06"}
        << QStringList{"photos", "photos/beach.jpg", "notes.txt", "documents"};
}

void TestSessions::removalsNeverFollowALink()
{
    QFETCH(QString, plant);
    QFETCH(QString, action);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);

    Fixture f;
    // A folder of the user's with files, which no removal may touch.
    const QString outside = f.root.filePath("documents");
    QVERIFY(writeFile(outside + "/letter.txt", "dear"));
    QVERIFY(writeFile(outside + "/deep/photo.jpg", QByteArray(5000, 'p')));
    QVERIFY(writeFile(outside + "/2014-05-06_14-03-27/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));

    const QString results = f.handler.resultsPath();
    // A results folder that is a link: to a folder of the user's that holds other things too.
    const QString elsewhere = f.root.filePath("elsewhere");
    if (plant == "results link") {
        QVERIFY(QDir(results).removeRecursively());
        QVERIFY(writeFile(elsewhere + "/unrelated.txt", "mine"));
        QVERIFY(writeFile(elsewhere + "/notes/list.txt", "more"));
        QVERIFY(QFile::link(elsewhere, results));
    }
    const QString stored = results + "/" + kStored;
    QVERIFY(writeFile(stored + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(stored + "/configurations", "A\n"));
    if (plant == "staging link")
        QVERIFY(QFile::link(outside, results + "/.x.partial"));
    else if (plant == "staging link to session")
        QVERIFY(QFile::link(stored, results + "/.y.partial"));
    else if (plant == "link in staging")
        QVERIFY(QDir().mkpath(results + "/.z.partial/sub") && QFile::link(outside, results + "/.z.partial/sub/link"));
    else if (plant == "session link")
        QVERIFY(QFile::link(outside + "/2014-05-06_14-03-27", results + "/2016-02-03_04-05-06"));
    else if (plant == "link in session")
        QVERIFY(QFile::link(outside, stored + "/link"));
    else if (plant == "session-named file")
        QVERIFY(writeFile(results + "/2016-02-03_04-05-06", "not a session"));
    else if (plant == "user's entries") {
        // Two sessions beside what the user keeps in the same folder.
        QVERIFY(writeFile(results + "/2016-02-03_04-05-06/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
        QVERIFY(writeFile(results + "/photos/beach.jpg", QByteArray(3000, 'j')));
        QVERIFY(writeFile(results + "/notes.txt", "keep"));
        QVERIFY(QFile::link(outside, results + "/documents"));
    }
    const Files before = testsupport::folderTree(outside);
    const Files storedBefore = testsupport::folderTree(stored);
    Files elsewhereAfter = testsupport::folderTree(elsewhere);
    for (const QString& name : elsewhereAfter.keys())
        if (name.startsWith(kStored))
            elsewhereAfter.remove(name);

    EntryRecorder entries(f.handler);
    if (action == "load") {
        f.handler.loadResultHistory();
        QCOMPARE(entries.deliveries.back(), std::vector<std::string>{std::string(kStored) + "@@@A"});
        QCOMPARE(testsupport::folderTree(stored), storedBefore);
    } else {
        QVERIFY(f.handler.clearResults(true));
        QCOMPARE(entries.count(), 1);
        QCOMPARE(entries.deliveries.back(), std::vector<std::string>());
    }
    QCOMPARE(testsupport::folderTree(outside).keys(), before.keys());
    QCOMPARE(testsupport::folderTree(outside), before);
    for (const QString& name : gone)
        QVERIFY2(!QFileInfo(results + "/" + name).exists() && !QFileInfo(results + "/" + name).isSymLink(),
                 qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(QFileInfo::exists(results + "/" + name), qPrintable(name));
    QCOMPARE(testsupport::folderTree(elsewhere), elsewhereAfter);
    if (plant == "results link")
        QVERIFY(QFileInfo(results).isSymLink());
    if (plant == "user's entries") {
        QCOMPARE(readFile(results + "/photos/beach.jpg"), QByteArray(3000, 'j'));
        QCOMPARE(readFile(results + "/notes.txt"), QByteArray("keep"));
        QVERIFY(QFileInfo(results + "/documents").isSymLink());
        QCOMPARE(QFileInfo(results + "/documents").symLinkTarget(), outside);
    }
}

void TestSessions::clearingReloadsTheHistoryWhateverHappened()
{
    Fixture f;
    const QString results = f.handler.resultsPath();
    testsupport::SmallDisk small(results, 16 * testsupport::SmallDisk::pageSize());
    if (!small.mounted())
        QSKIP(qPrintable("a tmpfs cannot be mounted here, which needs root: " + small.error()));
    QVERIFY(writeFile(results + "/" + kStored + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(results + "/" + kStored + "/configurations", "A\n"));
    QVERIFY(small.remountReadOnly());
    EntryRecorder entries(f.handler);
    markLog();
    QVERIFY(!f.handler.clearResults(true));
    // What could not be removed is still listed, as it is still on the disk.
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>{std::string(kStored) + "@@@A"});
    QVERIFY2(logSinceMark().contains(QStringLiteral("[ResourceHandler]: Cannot remove stored session: ") + kStored),
             qPrintable(logSinceMark()));
}

void TestSessions::configurationNamesKeepTheirKey_data()
{
    QTest::addColumn<QByteArray>("name");  // as a driver gives it
    QTest::addColumn<QByteArray>("kept");  // as the history keeps it, UTF-8
    QTest::newRow("UTF-8") << QByteArray("Vendor\xc2\xae GPU") << QByteArray("Vendor\xc2\xae GPU");
    QTest::newRow("Latin-1") << QByteArray("Vendor\xae GPU") << QByteArray("Vendor\xc2\xae GPU");
    QTest::newRow("a lone continuation byte") << QByteArray("A\x80") << QByteArray("A\xc2\x80");
    QTest::newRow("an overlong slash") << QByteArray("A\xc0\xaf") << QByteArray("A\xc3\x80\xc2\xaf");
    QTest::newRow("an encoded surrogate") << QByteArray("A\xed\xa0\x80") << QByteArray("A\xc3\xad\xc2\xa0\xc2\x80");
    QTest::newRow("cut short") << QByteArray("A\xe2\x82") << QByteArray("A\xc3\xa2\xc2\x82");
}

void TestSessions::configurationNamesKeepTheirKey()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, kept);
    // A session stored before, and one this client stores and one it cannot store.
    for (const QString& how : {QStringLiteral("stored before"), QStringLiteral("stored"), QStringLiteral("not stored")}) {
        Fixture f;
        EntryRecorder entries(f.handler);
        std::string session = kStored;
        if (how == "stored before") {
            QVERIFY(writeFile(f.handler.resultsPath() + "/" + kStored + "/cl_a.json",
                              QByteArray::fromStdString(result("cl_a", 0))));
            QVERIFY(writeFile(f.handler.resultsPath() + "/" + kStored + "/configurations", name + "\n"));
            f.handler.loadResultHistory();
        } else {
            f.handler.onConfigsUpdated({ConfigInfo{name.toStdString(), "dGPU", true, {}}});
            f.handler.startSession(1);
            session = QFileInfo(f.handler.sessionDirectory()).fileName().toStdString();
            if (how == "not stored") {
                QVERIFY(QDir(f.handler.resultsPath()).removeRecursively());
                QVERIFY(writeFile(f.handler.resultsPath(), "in the way"));
            }
            f.handler.addTestResult("cl_a", result("cl_a", 0));
        }
        const std::string entry = session + "@@@" + kept.toStdString();
        QCOMPARE(entries.deliveries.back(), std::vector<std::string>{entry});
        // What the Results tab does with the key: a QString and back.
        const std::string shown = QString::fromStdString(entry).toStdString();
        QCOMPARE(shown, entry);
        const tfw::TestResultList list = f.handler.historyResults(shown);
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(list.at(0).results.at(0).compute_result.device_name, kept.toStdString());
        QCOMPARE(f.handler.historyConfigurations(shown), std::vector<std::string>{kept.toStdString()});
        QCOMPARE(f.handler.isStoredEntry(shown), how != "not stored");
    }
}

void TestSessions::aResultThatCannotBeWrittenFailsTheSession_data()
{
    // A test id whose file name passes the file system's limit, first, among or after the others
    // in the order the files are written.
    QTest::addColumn<std::string>("failing");
    const std::string tooLong(300, 'x');
    QTest::newRow("first") << "cl_0" + tooLong;
    QTest::newRow("between") << "cl_m" + tooLong;
    QTest::newRow("last") << "cl_z" + tooLong;
}

void TestSessions::aResultThatCannotBeWrittenFailsTheSession()
{
    QFETCH(std::string, failing);
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    QVERIFY(writeFile(f.handler.resultsPath() + "/" + kStored + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    const Files before = testsupport::folderTree(f.handler.resultsPath());
    EntryRecorder entries(f.handler);
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    f.handler.startSession(3);
    const std::string session = QFileInfo(f.handler.sessionDirectory()).fileName().toStdString();
    f.handler.addTestResult("cl_b", result("cl_b", 0));
    f.handler.addTestResult(failing, result(failing, 0));
    f.handler.addTestResult("cl_n", result("cl_n", 0));

    QCOMPARE(notStored.count(), 1);
    QCOMPARE(notStored.at(0).at(0).toString(), qt_error_string(ENAMETOOLONG));
    // Nothing of the run is on the disk; all of it is on the Results tab.
    QCOMPARE(testsupport::folderTree(f.handler.resultsPath()), before);
    const std::string entry = session + "@@@A";
    QCOMPARE(entries.deliveries.back(), (std::vector<std::string>{kStored, entry}));
    QVERIFY(!f.handler.isStoredEntry(entry));
    QCOMPARE(int(f.handler.historyResults(entry).size()), 3);
}

void TestSessions::refusedIdLeavesNoFile()
{
    Fixture f;
    f.handler.startSession(2);
    f.handler.addTestResult("../../escaped", result("cl_a", 0));
    f.handler.addTestResult("", result("cl_a", 0));
    QCOMPARE(f.handler.pendingCount(), 0);
    QVERIFY(logText().contains("Test '../../escaped' finished but its id is not a valid file name"));
    QVERIFY(!QFile::exists(f.handler.resultsPath() + "/../escaped.json"));
    QVERIFY(!QFile::exists(f.handler.outputPath() + "/escaped.json"));
}

void TestSessions::answersAreLogged_data()
{
    QTest::addColumn<std::string>("json");
    QTest::addColumn<bool>("stopped");  // the run was stopped before this, its last answer
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("valid") << result("cl_a", 0) << false << QStringList{"Test 'cl_a' finished: OK"};
    QTest::newRow("failed") << result("cl_a", 0, "FAILED") << false << QStringList{"Test 'cl_a' finished: FAILED"};
    QTest::newRow("no items") << std::string("{\"results\": []}") << false << QStringList{"Test 'cl_a' finished: "};
    QTest::newRow("invalid") << std::string("{") << false
                             << QStringList{"Test 'cl_a' finished but resulted invalid json string."};
    QTest::newRow("last answer after a stop")
        << result("cl_a", 0) << true
        << QStringList{"Test 'cl_a' finished: OK", "[ResourceHandler]: Session path is empty: "};
}

void TestSessions::answersAreLogged()
{
    QFETCH(std::string, json);
    QFETCH(bool, stopped);
    QFETCH(QStringList, lines);
    Fixture f;
    f.handler.startSession(stopped ? 1 : 2);
    if (stopped)
        f.handler.clearSession();
    QtUI::Logger::log("-- mark --", false);
    f.handler.addTestResult("cl_a", json);

    QStringList logged = logText().split('\n');
    logged = logged.mid(logged.lastIndexOf(QRegularExpression("^\\[..:..:..\\] -- mark --$")) + 1);
    logged.removeAll(QString());
    for (QString& line : logged)
        line = line.mid(11);  // after "[hh:mm:ss] "
    QCOMPARE(logged, lines);
    QVERIFY(f.results().entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TestSessions::sessionNamesAreInAsciiDigits()
{
    // A session folder's name is machine text: under a locale with digits of its own (this
    // function's run under fa_IR) it is written, recognised and read back in ASCII digits.
    if (qgetenv("LC_ALL").startsWith("fa_IR"))
        QVERIFY(QLocale::system().zeroDigit() != QLatin1Char('0'));
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A"}));
    f.handler.startSession(1);
    f.handler.addTestResult("cl_a", result("cl_a", 0));
    const QString name = f.results().entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    EntryRecorder entries(f.handler);
    f.handler.loadResultHistory();
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>{(name + "@@@A").toStdString()});

    // A session of an earlier client that no history lists is known by its name and cleared.
    QVERIFY(writeFile(f.results().filePath(QString::fromLatin1(kStored) + "/cl_a.json"),
                      QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(f.handler.clearResults(false));
    QVERIFY2(!f.results().exists(), qPrintable(f.results().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--killed-client") == 0)
        return killedClientMain(argc, argv);
    // A history file read without end ends in an allocation failure, not in the machine's
    // whole memory.
    const rlimit space{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &space);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    TestSessions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resourcehandler_sessions.moc"
