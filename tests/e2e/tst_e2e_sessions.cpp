// The result sessions through the real client on an X server of its own: a history that holds
// files no result is (huge, endless, a FIFO, a byte-order mark), and a run into a results folder
// that is a small tmpfs, full or read-only, and a history cleared in a results folder that is a
// link, played by the preloaded driver as a person would.

#include "e2eclient.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

namespace {

using e2e::Run;

constexpr double kRunSeconds = 0.5;
// The address space of a user whose session is limited; the client starts well within it.
constexpr qint64 kAddressSpace = qint64(3584) << 20;
// A history file that, read whole and copied once, does not fit in that address space.
constexpr qint64 kHugeFile = qint64(1536) << 20;
const char* const kEarlier = "2014-05-06_14-03-27";

// A stored result of the test with the given score, as a run of the client writes one.
QByteArray storedResult(const QString& testId, double score)
{
    return QStringLiteral(R"({"results": [{"version": 1, "test_id": "%1", "result_id": 0, "status": "OK",
  "error_string": "", "score": %2, "unit": "MHash/s",
  "compute_result": {"configId": 0, "platformId": 0, "deviceId": 0, "iteration_count": 1,
   "device_vendor": "V", "device_name": "D", "device_type": "CPU", "device_driver": "d"}}]}
)")
        .arg(testId)
        .arg(score, 0, 'f', 3)
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The results folder of a user, as the client resolves it.
QString resultsOf(const e2e::Harness& harness, const QString& user)
{
    return harness.path(user) + QStringLiteral("/data/NorvaneLtd/Corventa/results");
}

// A stored session of one test and its configuration name.
bool writeSession(const QString& results, const QString& name, const QByteArray& result)
{
    return writeFile(results + QLatin1Char('/') + name + QStringLiteral("/cl_bitcoin.json"), result)
           && writeFile(results + QLatin1Char('/') + name + QStringLiteral("/configurations"), "Earlier: CPU\n");
}

// A person opens the Results tab once the main window is up; the history's texts are kept
// under the tag "history".
QString historyScript()
{
    return QStringLiteral("wait QtUI::MainWindow timeout=120000\n"
                          "click #resultsButton; wait QtUI::ResultsPage; sleep 300\n"
                          "texts #resultsHistoryScrollWidget history\n"
                          "exit 0\n");
}

bool completed(const Run& run)
{
    return run.exitedNormally && run.exitCode == 0 && run.lines(QStringLiteral("fail")).isEmpty();
}

} // namespace

class SessionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aHistoryOfHugeAndEndlessFilesStillOpensTheMainWindow();
    void aRunIntoAResultsFolderThatCannotTakeItIsToldAndShown_data();
    void aRunIntoAResultsFolderThatCannotTakeItIsToldAndShown();
    void clearingTheHistoryLeavesWhatLinksLeadToAsItWas();

private:
    e2e::ClientOptions newUser() const;

    QTemporaryDir tmp;
    std::unique_ptr<e2e::Harness> harness;
    QString descriptors;
    int groupCount = 0;
    int configuration = -1;
};

void SessionsTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    harness = std::make_unique<e2e::Harness>(tmp.path());
    QVERIFY2(harness->startDisplay(), qPrintable(harness->error()));
    QVERIFY2(harness->installClient(), qPrintable(harness->error()));
    const QString demoRoot = tmp.filePath(QStringLiteral("demo-root"));
    QVERIFY2(harness->buildDemoRoot(demoRoot), qPrintable(harness->error()));
    QVERIFY2(harness->startServer(demoRoot), qPrintable(harness->error()));
    QString error;
    descriptors = tmp.filePath(QStringLiteral("descriptors"));
    QVERIFY2(e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), descriptors, kRunSeconds, QString(), &error),
             qPrintable(error));
    groupCount = e2e::groupCount(QStringLiteral(E2E_TEST_LIST));
    QVERIFY(groupCount > 0);
    QString why;
    configuration = e2e::firstRunnableConfiguration(&why);
    if (configuration < 0)
        qInfo("no test can run here (%s): only the start with a hostile history is played", qPrintable(why));
}

void SessionsTest::cleanupTestCase()
{
    harness.reset();
}

e2e::ClientOptions SessionsTest::newUser() const
{
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors};
    return options;
}

void SessionsTest::aHistoryOfHugeAndEndlessFilesStillOpensTheMainWindow()
{
    // Three stored sessions: a plain one, one whose files are no results (1.5 GB, endless, a
    // FIFO, its configuration names endless) beside one that is, and one with a byte-order mark.
    const QString user = QStringLiteral("hostile");
    const QString results = resultsOf(*harness, user);
    QVERIFY(writeSession(results, QLatin1String(kEarlier), storedResult(QStringLiteral("cl_bitcoin"), 0.125)));
    const QString odd = results + QStringLiteral("/2015-01-01_10-00-00");
    QVERIFY(writeFile(odd + QStringLiteral("/cl_bitcoin.json"), storedResult(QStringLiteral("cl_bitcoin"), 0.5)));
    QFile huge(odd + QStringLiteral("/cl_video_proc.json"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kHugeFile));
    huge.close();
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd + QStringLiteral("/cl_facedetect.json")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd + QStringLiteral("/configurations")));
    QCOMPARE(::mkfifo(QFile::encodeName(odd + QStringLiteral("/cl_fft.json")).constData(), 0644), 0);
    QVERIFY(writeSession(results, QStringLiteral("2016-02-03_04-05-06"),
                         "\xEF\xBB\xBF" + storedResult(QStringLiteral("cl_bitcoin"), 0.25)));

    e2e::ClientOptions options = newUser();
    options.addressSpaceBytes = kAddressSpace;
    options.timeoutMs = 240000;
    options.script = historyScript();
    const Run run = harness->runClient(user, options);
    QVERIFY2(completed(run), qPrintable(run.dump()));

    // Every session with a result is listed, newest first, with its configuration name where it
    // has one; the files that are no results are skipped.
    const QStringList history = run.texts(QStringLiteral("history"));
    const QStringList expected = {QStringLiteral("^Best Results$"), QStringLiteral("^Latest results - 03 \\S+ 2016 04:05:06$"),
                                  QStringLiteral("^Earlier: CPU$"), QStringLiteral("^01 \\S+ 2015 10:00:00$"),
                                  QStringLiteral("^06 \\S+ 2014 14:03:27$"), QStringLiteral("^Earlier: CPU$")};
    QCOMPARE(history.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(QRegularExpression(expected.at(i)).match(history.at(i)).hasMatch(),
                 qPrintable(history.join(QLatin1Char('|'))));
    for (const QString& line :
         {QStringLiteral("[Resourcehandler]: History file is larger than 4194304 bytes, skipped: cl_video_proc.json"),
          QStringLiteral("[Resourcehandler]: History file is not a regular file, skipped: cl_facedetect.json"),
          QStringLiteral("[Resourcehandler]: History file is not a regular file, skipped: cl_fft.json"),
          QStringLiteral("[Resourcehandler]: History file is not a regular file, skipped: configurations")})
        QVERIFY2(run.out.contains(line), qPrintable(line + QStringLiteral(" not in the log\n") + run.out.right(2000)));
    QVERIFY2(!run.out.contains(QStringLiteral("Cannot parse history file")), qPrintable(run.out.right(2000)));
}

void SessionsTest::aRunIntoAResultsFolderThatCannotTakeItIsToldAndShown_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full") << false << qt_error_string(ENOSPC);
    QTest::newRow("read-only") << true << qt_error_string(EROFS);
}

void SessionsTest::aRunIntoAResultsFolderThatCannotTakeItIsToldAndShown()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    if (configuration < 0)
        QSKIP("no OpenCL configuration of this machine can run a test");
    const QString user = readOnly ? QStringLiteral("readonly") : QStringLiteral("full");
    const QString results = resultsOf(*harness, user);
    // Sixteen pages: an earlier session, then nothing more.
    testsupport::SmallDisk disk(results, 16 * testsupport::SmallDisk::pageSize());
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here, which needs root: ") + disk.error()));
    QVERIFY(writeSession(results, QLatin1String(kEarlier), storedResult(QStringLiteral("cl_bitcoin"), 0.125)));
    QVERIFY(readOnly ? disk.remountReadOnly() : disk.fill(results + QStringLiteral("/filler")));
    const auto before = testsupport::folderTree(results, QStringLiteral("filler"));

    // A person starts one test; when the run ends, the box tells why it was not stored, and the
    // Results tab shows the run's score as the latest results.
    e2e::ClientOptions options = newUser();
    options.script = e2e::homeSelectionScript(configuration, groupCount, {QStringLiteral("Bitcoin mining")})
                     + QStringLiteral("click #selectorStartButton\n"
                                      "wait QMessageBox=\"Results not stored\" timeout=120000\n"
                                      "click QMessageBox>#acceptButton\n"
                                      "wait QMessageBox hidden\n"
                                      "wait #resultsButton checked\n"
                                      "wait QtUI::ResultsPage; sleep 300\n"
                                      "texts #resultsHistoryScrollWidget history\n"
                                      "texts TestWidget~\"Bitcoin mining\" row\n"
                                      "exit 0\n");
    const Run run = harness->runClient(user, options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    const QStringList boxes = run.lines(QStringLiteral("dialog")).filter(QStringLiteral("\tResults not stored\t"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().section(QLatin1Char('\t'), 2),
             QStringLiteral("The results of this run could not be stored: ") + reason
                 + QStringLiteral(". The Results tab shows them until Corventa CL is closed."));

    const QStringList history = run.texts(QStringLiteral("history"));
    QCOMPARE(history.size(), 5);
    QVERIFY2(history.at(1).startsWith(QStringLiteral("Latest results - ")), qPrintable(history.join(QLatin1Char('|'))));
    QVERIFY2(history.at(2).startsWith(QStringLiteral("Not stored: ")), qPrintable(history.join(QLatin1Char('|'))));
    QVERIFY2(history.at(3).endsWith(QStringLiteral("2014 14:03:27")), qPrintable(history.join(QLatin1Char('|'))));
    const QStringList row = run.texts(QStringLiteral("row"));
    const QStringList scores = row.filter(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} MHash/s$")));
    QVERIFY2(scores.size() == 1 && scores.first() != QStringLiteral("0.125 MHash/s"), qPrintable(row.join(QLatin1Char('|'))));

    // Nothing of the run is left in the folder, and the earlier session is as it was.
    QCOMPARE(testsupport::folderTree(results, QStringLiteral("filler")), before);

    // The next start lists only what was stored.
    e2e::ClientOptions again;
    again.script = historyScript();
    const Run next = harness->runClient(user, again);
    QVERIFY2(completed(next), qPrintable(next.dump()));
    const QStringList listed = next.texts(QStringLiteral("history"));
    QCOMPARE(listed.size(), 3);
    QVERIFY2(listed.at(1).startsWith(QStringLiteral("Latest results - ")) && listed.at(1).endsWith(QStringLiteral("2014 14:03:27")),
             qPrintable(listed.join(QLatin1Char('|'))));
    QCOMPARE(listed.at(2), QStringLiteral("Earlier: CPU"));
}

void SessionsTest::clearingTheHistoryLeavesWhatLinksLeadToAsItWas()
{
    // A user whose results folder is a link to a folder that holds other things too, with a
    // link named as the folder of a save cut short that leads to the user's documents.
    const QString user = QStringLiteral("links");
    const QString results = resultsOf(*harness, user);
    const QString linked = harness->path(user) + QStringLiteral("/linked-results");
    const QString documents = harness->path(user) + QStringLiteral("/documents");
    QVERIFY(writeFile(documents + QStringLiteral("/letter.txt"), "dear"));
    QVERIFY(writeFile(documents + QStringLiteral("/photos/one.jpg"), QByteArray(20000, 'j')));
    QVERIFY(writeFile(linked + QStringLiteral("/unrelated.txt"), "mine"));
    QVERIFY(writeFile(linked + QStringLiteral("/notes/list.txt"), "more"));
    QVERIFY(writeSession(linked, QLatin1String(kEarlier), storedResult(QStringLiteral("cl_bitcoin"), 0.125)));
    QVERIFY(QFile::link(documents, linked + QStringLiteral("/.x.partial")));
    QVERIFY(QDir().mkpath(QFileInfo(results).path()));
    QVERIFY(QFile::link(linked, results));
    const auto documentsBefore = testsupport::folderTree(documents);
    auto linkedAfter = testsupport::folderTree(linked);
    for (const QString& name : linkedAfter.keys())
        if (name.startsWith(QLatin1String(kEarlier)) || name == QLatin1String(".x.partial"))
            linkedAfter.remove(name);

    // A person looks at the history, clears it on the Settings tab, and looks again.
    e2e::ClientOptions options = newUser();
    options.script = QStringLiteral("wait QtUI::MainWindow timeout=120000\n"
                                    "click #resultsButton; wait QtUI::ResultsPage; sleep 300\n"
                                    "texts #resultsHistoryScrollWidget before\n"
                                    "click #settingsButton; wait #settingsButton checked; wait QtUI::OptionsPage\n"
                                    "click #clearResultHistoryButton\n"
                                    "wait QMessageBox=\"Clear result history\"\n"
                                    "click QMessageBox>#acceptButton\n"
                                    "wait QMessageBox hidden\n"
                                    "click #resultsButton; wait QtUI::ResultsPage; sleep 300\n"
                                    "texts #resultsHistoryScrollWidget after\n"
                                    "exit 0\n");
    const Run run = harness->runClient(user, options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    const QStringList before = run.texts(QStringLiteral("before"));
    QVERIFY2(before.size() == 3 && before.at(1).endsWith(QStringLiteral("2014 14:03:27")),
             qPrintable(before.join(QLatin1Char('|'))));
    QCOMPARE(run.texts(QStringLiteral("after")), QStringList{QStringLiteral("No results yet")});

    // The session is gone; what the links lead to is as it was, byte for byte.
    QCOMPARE(testsupport::folderTree(documents), documentsBefore);
    QCOMPARE(testsupport::folderTree(linked), linkedAfter);
    QVERIFY(QFileInfo(results).isSymLink());
}

QTEST_GUILESS_MAIN(SessionsTest)
#include "tst_e2e_sessions.moc"
