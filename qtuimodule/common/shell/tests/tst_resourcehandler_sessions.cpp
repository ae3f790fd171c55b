// Result sessions and the result history of the resource handler: what a run stores on disk,
// byte for byte, and what the history reads back from it.

#include "dictionary.h"
#include "logger.h"
#include "resourcehandler.h"
#include "smalldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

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

}  // namespace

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
    void aSessionOfTheSameSecondReplacesTheFilesOfItsTests();
    void refusedIdLeavesNoFile();
    void answersAreLogged_data();
    void answersAreLogged();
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
    // Something that is not a folder where the session folder goes.
    QVERIFY(writeFile(f.handler.sessionDirectory(), "in the way"));
    const QString sessionDir = f.handler.sessionDirectory();
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    f.handler.addTestResult("cl_a", result("cl_a", 0));
    QVERIFY(f.handler.sessionDirectory().isEmpty());
    QVERIFY(logText().contains("[ResourceHandler]: Cannot create session path:" + sessionDir));
    QCOMPARE(notStored.count(), 1);
    QCOMPARE(readFile(sessionDir), QByteArray("in the way"));

    // The run is kept until the history is cleared.
    const std::string entry = QFileInfo(sessionDir).fileName().toStdString();
    QCOMPARE(f.handler.historyResults(entry).size(), size_t(1));
    QVERIFY(!f.handler.isStoredEntry(entry));
    EntryRecorder entries(f.handler);
    QVERIFY(f.handler.clearResults(true));
    QCOMPARE(entries.deliveries.at(0), std::vector<std::string>());
    QVERIFY(f.handler.historyResults(entry).empty());
}

void TestSessions::aSessionOfTheSameSecondReplacesTheFilesOfItsTests()
{
    Fixture f;
    f.handler.onConfigsUpdated(configs({"A", "B"}));
    f.handler.startSession(1);
    const QString sessionDir = f.handler.sessionDirectory();
    // What a session started earlier within the same second stored.
    QVERIFY(writeFile(sessionDir + "/cl_a.json", QByteArray::fromStdString(result("cl_a", 0))));
    QVERIFY(writeFile(sessionDir + "/cl_z.json", QByteArray::fromStdString(result("cl_z", 0))));
    QVERIFY(writeFile(sessionDir + "/configurations", "A\n"));
    QSignalSpy notStored(&f.handler, &ResourceHandler::sessionNotStored);
    f.handler.addTestResult("cl_a", result("cl_a", 1));
    QCOMPARE(notStored.count(), 0);
    QCOMPARE(QDir(sessionDir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"cl_a.json", "cl_z.json", "configurations"}));
    QCOMPARE(readFile(sessionDir + "/cl_a.json"), QByteArray::fromStdString(result("cl_a", 1)));
    QCOMPARE(readFile(sessionDir + "/cl_z.json"), QByteArray::fromStdString(result("cl_z", 0)));
    QCOMPARE(readFile(sessionDir + "/configurations"), QByteArray("A\nB\n"));
    QCOMPARE(f.results().entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(sessionDir).fileName()});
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

int main(int argc, char** argv)
{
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
