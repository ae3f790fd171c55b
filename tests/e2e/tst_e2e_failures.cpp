// Failures of the OpenCL driver, the disk and the system under the real client, on an X server
// of its own: a run that ends with the process (a kill, a crash, a damaged program in the
// driver's cache), a driver cache that cannot take a build, and a driver cache that cannot be
// written at all. Each user has a driver cache of their own; the real one is never touched.

#include "e2eclient.h"
#include "smalldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

using e2e::Run;

// Handed to writeDescriptors in initTestCase, so it reaches the clients that newUser() points at
// the written descriptor folder, and not those started from plain ClientOptions.
constexpr double kRunSeconds = 0.5;
// The scripts wait for this title and boxTexts() compares it whole, so it has to match the
// client's box letter for letter.
const char kLostTitle[] = "The last run ended with the program";

// An exit code of 0 is not enough: a run that left with 0 but wrote even one "fail" line counts as
// not completed.
bool completed(const Run& run)
{
    return run.exitedNormally && run.exitCode == 0 && run.lines(QStringLiteral("fail")).isEmpty();
}

// The message boxes of a title that a run showed: their texts.
QStringList boxTexts(const Run& run, const QString& title)
{
    // A dialog line is split at its tabs: field 1 is the title, and the text is everything from
    // field 2 on, later tabs included. The line "x<tab>Title<tab>one<tab>two" gives "one<tab>two"
    // for "Title".
    QStringList texts;
    for (const QString& line : run.lines(QStringLiteral("dialog")))
        if (line.section(QLatin1Char('\t'), 1, 1) == title)
            texts << line.section(QLatin1Char('\t'), 2);
    return texts;
}

// A person starts the client, reads the box about the last run and opens the Results tab.
QString lostRunScript()
{
    // The box has to be gone before the Results tab is clicked. The "texts" step stores what it
    // reads under the name "history", which the caller fetches with Run::texts().
    return QStringLiteral("wait QtUI::MainWindow timeout=120000\n"
                          "wait QMessageBox=\"%1\"\n"
                          "click QMessageBox>#acceptButton\n"
                          "wait QMessageBox hidden\n"
                          "click #resultsButton; wait QtUI::ResultsPage; sleep 300\n"
                          "texts #resultsHistoryScrollWidget history\n"
                          "exit 0\n")
        .arg(QLatin1String(kLostTitle));
}

// The stored sessions of the output folder: folder name to its result files' status and error.
QMap<QString, QMap<QString, QString>> storedSessions(const QString& output)
{
    // Both maps are sorted by key. As session folders are named by date and time, from the year
    // down to the second, first() is the oldest session and last() the newest.
    QMap<QString, QMap<QString, QString>> sessions;
    const QDir results(output + QStringLiteral("/results"));
    for (const QString& name : results.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QMap<QString, QString> files;
        const QDir session(results.filePath(name));
        for (const QString& file : session.entryList(QDir::Files)) {
            // A file that is not JSON, or cannot be opened, is still listed, with an empty text.
            // That lets a test compare the complete set of file names.
            QFile f(session.filePath(file));
            QString text;
            if (f.open(QIODevice::ReadOnly) && file.endsWith(QLatin1String(".json"))) {
                // Only the first entry of "results" is read. Malformed JSON or an empty array
                // gives an empty object here, and so an empty text instead of a failure.
                const QJsonObject item =
                    QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("results")).toArray().first().toObject();
                // Status and error are joined by a space, which trimmed() below removes when there
                // is no error: "OK" and "" become "OK", while "FAILED" and "STATUS_NOT_FINISHED:
                // warm-up" keep the space between them.
                text = item.value(QStringLiteral("status")).toString() + QLatin1Char(' ')
                       + item.value(QStringLiteral("error_string")).toString();
            }
            files.insert(file, text.trimmed());
        }
        sessions.insert(name, files);
    }
    return sessions;
}

// The run records in the output folder.
QStringList runRecords(const QString& output)
{
    // The records' names begin with a dot, so without QDir::Hidden the list would be empty
    // whatever the folder holds.
    return QDir(output).entryList({QStringLiteral(".run-*.journal")}, QDir::Files | QDir::Hidden);
}

QString logText(const QString& output)
{
    // The logs are joined in the order of their names, so a pattern tied to the end of this text
    // looks at the end of the last log by name.
    QString text;
    const QDir logs(output + QStringLiteral("/logs"));
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// Cuts every file of the driver's cache named `name` (or ending with it) to half its length.
int cutFiles(const QString& cache, const QString& name)
{
    // The count lets the caller tell that something was really damaged; a wrong name or an empty
    // cache gives 0.
    int cut = 0;
    QDirIterator it(cache, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().endsWith(name))
            continue;
        QFile f(path);
        // The half is rounded down: 4097 bytes become 2048. Only files whose resize succeeded are
        // counted.
        if (f.resize(f.size() / 2))
            ++cut;
    }
    return cut;
}

// A folder made read-only where it is, as a mount of it (root writes through file modes).
class ReadOnlyFolder
{
public:
    // The constructor reports no failure by itself, so a caller asks isReadOnly() before relying
    // on the folder. The mounts last as long as the object.
    explicit ReadOnlyFolder(const QString& path) : native(QFile::encodeName(path))
    {
        testsupport::detail::privateMounts();
        QDir().mkpath(path);
        // The folder is bound onto itself to become a mount point of its own, which the remount
        // below needs. Linux does not apply MS_RDONLY in the call that makes a bind mount, hence
        // the two steps.
        bound = ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) == 0;
        // When the bind failed there is no mount of this folder to change, so the remount is not
        // tried and readOnly stays false.
        readOnly = bound && ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        // This depends on bound and not on readOnly, so a bind whose remount failed is taken away
        // as well. MNT_DETACH lets the unmount succeed even while a process still has something
        // open there.
        if (bound)
            ::umount2(native.constData(), MNT_DETACH);
    }
    bool isReadOnly() const { return readOnly; }

private:
    QByteArray native;
    bool bound = false;
    bool readOnly = false;
};

// An ordinary account of every Debian system, which owns nothing of the test's.
constexpr uid_t kOtherUser = 65534;
// Used together with kOtherUser, both for the owner of the files and for the process that setpriv
// starts, so that the two agree.
constexpr gid_t kOtherGroup = 65534;

// Changes the root itself and then everything below it, hidden entries included. It returns false
// if any change failed, but still tries the rest.
bool chownTree(const QString& root, uid_t uid, gid_t gid)
{
    bool ok = ::chown(QFile::encodeName(root).constData(), uid, gid) == 0;
    // NoDotAndDotDot matters here: without it the walk would also hand over "..", the folder above
    // the root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // lchown changes a symbolic link itself and not the file it points to. The call stands before
    // "&& ok" so that an earlier failure does not skip it.
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

} // namespace

// Qt Test runs initTestCase once, then each test for every row of its _data function. The tests
// share one harness with its display and server, but each row uses a user name of its own, so
// sessions, records and caches do not carry over between rows. Within a test, several runs of the
// same user are the point: one run leaves something behind and the next has to tell about it.
class FailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aRunEndedWithTheProcessIsToldOnceAndItsTestsKept_data();
    void aRunEndedWithTheProcessIsToldOnceAndItsTestsKept();
    void aDamagedDriverCacheIsNamedAfterTheRunItEnded_data();
    void aDamagedDriverCacheIsNamedAfterTheRunItEnded();
    void aDriverCacheThatCannotTakeABuildStartsNoTest_data();
    void aDriverCacheThatCannotTakeABuildStartsNoTest();
    void aDriverCacheThatCannotBeWrittenIsNamedWhenNoDeviceIsFound();
    void aProgramFolderOfAnotherAccountKeepsTheOutputInTheDataFolder_data();
    void aProgramFolderOfAnotherAccountKeepsTheOutputInTheDataFolder();

private:
    e2e::ClientOptions newUser() const;
    QString runScript(const QStringList& titles, const QString& then) const;

    // Declared before the harness, and so destroyed after it: the harness works inside this
    // folder.
    QTemporaryDir tmp;
    // Null until initTestCase, because it needs the path of tmp and can fail in steps that have to
    // be reported.
    std::unique_ptr<e2e::Harness> harness;
    QString descriptors;
    int groupCount = 0;
    // Stays negative when no OpenCL configuration can run a test; the tests that need one check
    // this first and skip.
    int configuration = -1;
};

void FailuresTest::initTestCase()
{
    // The clients this test ends with a signal leave no core dump behind.
    const struct rlimit noCore = {0, 0};
    // Child processes inherit this limit, so it is set before the harness starts anything. The
    // hard limit is zero too, which keeps an unprivileged child from raising it again.
    QCOMPARE(::setrlimit(RLIMIT_CORE, &noCore), 0);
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
    // This is not a failure of the setup: the test with the program folder of another account
    // needs no configuration and still runs.
    if (configuration < 0)
        qInfo("no test can run here (%s)", qPrintable(why));
}

void FailuresTest::cleanupTestCase()
{
    // Ends the harness here, while the temporary folder it uses still exists.
    harness.reset();
}

// Options for the first start of a user. Later starts of the same user begin with plain
// ClientOptions, without these answers, and take over only the environment they need.
e2e::ClientOptions FailuresTest::newUser() const
{
    e2e::ClientOptions options;
    // The tests that make the start itself fail replace this list with one of three answers, which
    // leaves one for the box about the failure.
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors};
    return options;
}

// Builds a script that selects the tests, presses Start and goes on with the given steps. Those
// steps have to end the client themselves, as nothing is added after them.
QString FailuresTest::runScript(const QStringList& titles, const QString& then) const
{
    return e2e::homeSelectionScript(configuration, groupCount, titles) + QStringLiteral("click #selectorStartButton\n")
           + then;
}

void FailuresTest::aRunEndedWithTheProcessIsToldOnceAndItsTestsKept_data()
{
    QTest::addColumn<int>("signal");
    // An empty line makes the test leave out its checks of standard error and of the log.
    QTest::addColumn<QString>("lastLine");
    // The out-of-memory killer's kill leaves no line; a crash in the driver does.
    QTest::newRow("SIGKILL") << int(SIGKILL) << QString();
    QTest::newRow("SIGBUS") << int(SIGBUS)
                            << QStringLiteral("[Corventa]: The program ends on SIGBUS during test 'cl_fluid_64k' (warm-up).");
}

// Three runs of one user: the first is ended by the signal, the second has to tell about it and
// store its results, and the third has to stay silent.
void FailuresTest::aRunEndedWithTheProcessIsToldOnceAndItsTestsKept()
{
    QFETCH(int, signal);
    QFETCH(QString, lastLine);
    if (configuration < 0)
        QSKIP("no OpenCL configuration of this machine can run a test");
    // The signal's number keeps the rows apart: SIGKILL gives "ended-9". With a shared user, the
    // counts of records and sessions below would include the other row's.
    const QString user = QStringLiteral("ended-%1").arg(signal);

    // Face detection is measured; the particle simulation's warm-up, which lasts seconds, is
    // where the process ends.
    e2e::ClientOptions options = newUser();
    // The steps after "signal" are reached only by a client that survives it. Such a client exits
    // normally, and the first check below then fails.
    options.script = runScript({QStringLiteral("Face detection"), QStringLiteral("Particle simulation")},
                               QStringLiteral("wait LoadingScreen~\"Particle simulation\" timeout=180000\n"
                                              "wait LoadingScreen~\"warming it up\" timeout=180000\n"
                                              "signal %1\n"
                                              "sleep 10000\n"
                                              "exit 0\n")
                                   .arg(signal));
    const Run ended = harness->runClient(user, options);
    QVERIFY2(!ended.exitedNormally, qPrintable(ended.dump()));
    // Shows that the script got as far as its signal. Without this, a client that crashed earlier
    // for another reason would pass as ended.
    QVERIFY2(!ended.line(QStringLiteral("signal")).isEmpty(), qPrintable(ended.dump()));
    const QString output = ended.outputDir();
    // The ended process leaves its run record behind; the next start works from it and removes it,
    // as checked further down.
    QCOMPARE(runRecords(output).size(), 1);
    if (!lastLine.isEmpty()) {
        QVERIFY2(ended.err.contains(lastLine), qPrintable(ended.err.right(2000)));
        // The stamped line has to be the last thing in the log, so the pattern is tied to the end.
        // The expected line is escaped because its brackets, dots and parentheses would otherwise
        // act as pattern signs.
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\[\\d\\d:\\d\\d:\\d\\d\\] ") + QRegularExpression::escape(lastLine)
                                    + QStringLiteral("\\n$"))
                     .match(logText(output))
                     .hasMatch(),
                 qPrintable(logText(output).right(2000)));
    }

    // The next start tells which test was at which stage, names the driver's cache, and has
    // stored face detection's score with the particle simulation as not finished.
    e2e::ClientOptions again;
    again.script = lostRunScript();
    const Run next = harness->runClient(user, again);
    QVERIFY2(completed(next), qPrintable(next.dump()));
    const QStringList boxes = boxTexts(next, QLatin1String(kLostTitle));
    QCOMPARE(boxes.size(), 1);
    const QMap<QString, QMap<QString, QString>> sessions = storedSessions(output);
    QCOMPARE(sessions.size(), 1);
    const QString name = sessions.firstKey();
    const QMap<QString, QString> files = sessions.first();
    // The keys come sorted, so this compares the whole content of the session folder: a missing or
    // an additional file fails it.
    QCOMPARE(files.keys(), (QStringList{"cl_facedetect.json", "cl_fluid_64k.json", "configurations"}));
    QCOMPARE(files.value("cl_facedetect.json"), QStringLiteral("OK"));
    QCOMPARE(files.value("cl_fluid_64k.json"), QStringLiteral("FAILED STATUS_NOT_FINISHED: warm-up"));
    // The six captures are year, month, day, hour, minute and second. The box text below is built
    // from them: a name ending in "_14-07-09" has to be told as 14:07:09.
    const QRegularExpressionMatch date =
        QRegularExpression(QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d)_(\\d\\d)-(\\d\\d)-(\\d\\d)$")).match(name);
    QVERIFY(date.hasMatch());
    // No POCL_CACHE_DIR is set for this user, so the box has to name the driver's default folder
    // below the user's own cache folder.
    const QString cache = next.base + QStringLiteral("/cache/pocl/kcache");
    // The month is left open as \S+ because the box writes it in another form than the folder
    // name. All six values go into one arg() call, which replaces them in a single pass, so a
    // percent sign in the path is not taken for a placeholder.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^The last run ended with Corventa CL while the test “Particle simulation” was checking the device "
                                "and warming it up\\. The tests measured before it are stored as the results of %1 \\S+ %2 %3:%4:%5, "
                                "with this test marked as not finished\\. If that happens again with this test, the OpenCL "
                                "driver's cache of built programs may be damaged: close Corventa CL, remove the folder %6 and run "
                                "the test again; the driver then builds its programs anew\\.$")
                     .arg(date.captured(3), date.captured(1), date.captured(4), date.captured(5), date.captured(6),
                          QRegularExpression::escape(cache)))
                 .match(boxes.first())
                 .hasMatch(),
             qPrintable(boxes.first()));
    const QStringList history = next.texts(QStringLiteral("history"));
    QVERIFY2(history.size() == 2 && history.at(1).startsWith(QStringLiteral("Latest results - ")),
             qPrintable(history.join(QLatin1Char('|'))));
    QVERIFY(runRecords(output).isEmpty());

    // Told once: the start after it says nothing more.
    e2e::ClientOptions third;
    // The pause gives a box time to appear; without it, finding none would prove little.
    third.script = QStringLiteral("wait QtUI::MainWindow timeout=120000\nsleep 1500\nexit 0\n");
    const Run later = harness->runClient(user, third);
    QVERIFY2(completed(later), qPrintable(later.dump()));
    QVERIFY2(boxTexts(later, QLatin1String(kLostTitle)).isEmpty(), qPrintable(later.dump()));
    // A second session here would mean that the lost run had been stored again.
    QCOMPARE(storedSessions(output).size(), 1);
}

void FailuresTest::aDamagedDriverCacheIsNamedAfterTheRunItEnded_data()
{
    // "file" is the name ending that cutFiles() looks for, "stage" the word in the stored error,
    // "stageText" the wording in the box, and "lastWords" what standard error has to contain.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("stageText");
    QTest::addColumn<QString>("lastWords");
    // The driver's assertion aborts inside its compiler, whose own handler takes the abort
    // before the client's: only the driver's words are on standard error then.
    QTest::newRow("a cut program.bc") << QStringLiteral("program.bc") << QStringLiteral("loading")
                                      << QStringLiteral("was loading") << QStringLiteral("Assertion `program->data[device_i]' failed.");
    QTest::newRow("a cut kernel .so") << QStringLiteral(".so") << QStringLiteral("warm-up")
                                      << QStringLiteral("was checking the device and warming it up")
                                      << QStringLiteral("[Corventa]: The program ends on SIGBUS during test 'cl_bitcoin' (warm-up).");
}

// The first run fills the driver's cache, which is then cut. The second run ends on the damaged
// file, and the third has to name the test, the stage and this cache folder.
void FailuresTest::aDamagedDriverCacheIsNamedAfterTheRunItEnded()
{
    QFETCH(QString, file);
    QFETCH(QString, stage);
    QFETCH(QString, stageText);
    QFETCH(QString, lastWords);
    if (configuration < 0)
        QSKIP("no OpenCL configuration of this machine can run a test");
    // Taken from the row's stage before that value may be changed below, so all three runs use the
    // same user.
    const QString user = QStringLiteral("damaged-") + stage;
    // The driver's cache of this user alone.
    const QString cache = harness->path(user) + QStringLiteral("/driver-cache");
    QVERIFY(QDir().mkpath(cache));
    e2e::ClientOptions options = newUser();
    // The later runs copy this environment. Without it they would use the default cache, where
    // nothing is damaged, and the box would name another folder.
    options.env << QStringLiteral("POCL_CACHE_DIR=") + cache;
    const QString bitcoin = QStringLiteral("Bitcoin mining");
    options.script = runScript({bitcoin}, QStringLiteral("wait #resultsButton checked timeout=180000\nexit 0\n"));
    const Run first = harness->runClient(user, options);
    QVERIFY2(completed(first), qPrintable(first.dump()));
    // If nothing was cut, the next run would use an intact cache and its result would say nothing
    // about damage.
    QVERIFY(cutFiles(cache, file) > 0);

    // The same test again: the driver ends the process while it loads the damaged program.
    e2e::ClientOptions damaged;
    damaged.env = options.env;
    damaged.script = runScript({bitcoin}, QStringLiteral("wait #resultsButton checked timeout=180000\nexit 0\n"));
    const Run ended = harness->runClient(user, damaged);
    QVERIFY2(!completed(ended), qPrintable(ended.dump()));
    // The page marks the warm-up once it hears that the load is over, while the test goes on
    // to check the device at once: a kernel file that ends the process then may still be told
    // with the load.
    if (stage == QLatin1String("warm-up") && !ended.err.contains(lastWords)) {
        // The message ends in "(loading)." in place of "(warm-up).". Stage, box wording and last
        // words change together, because the checks below expect all three to describe the same
        // moment.
        const QString atLoad = QString(lastWords).replace(QStringLiteral("(warm-up)"), QStringLiteral("(loading)"));
        if (ended.err.contains(atLoad)) {
            stage = QStringLiteral("loading");
            stageText = QStringLiteral("was loading");
            lastWords = atLoad;
        }
    }
    QVERIFY2(ended.err.contains(lastWords), qPrintable(ended.err.right(3000)));

    e2e::ClientOptions again;
    again.env = options.env;
    again.script = lostRunScript();
    const Run next = harness->runClient(user, again);
    QVERIFY2(completed(next), qPrintable(next.dump()));
    const QStringList boxes = boxTexts(next, QLatin1String(kLostTitle));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QStringLiteral("The last run ended with Corventa CL while the test “Bitcoin mining” ")
                                      + stageText + QStringLiteral(". The tests measured before it are stored")),
             qPrintable(boxes.first()));
    QVERIFY2(boxes.first().contains(QStringLiteral("remove the folder ") + cache + QStringLiteral(" and run the test again")),
             qPrintable(boxes.first()));
    // The first run's session, and the one of the run that ended.
    const auto sessions = storedSessions(next.outputDir());
    // The sessions are sorted by time, so last() below is the one of the run that ended.
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(sessions.last().value("cl_bitcoin.json"), QStringLiteral("FAILED STATUS_NOT_FINISHED: ") + stage);
}

void FailuresTest::aDriverCacheThatCannotTakeABuildStartsNoTest_data()
{
    QTest::addColumn<bool>("readOnly");
    // This column is a piece of a regular expression: the free space is left open as digits, while
    // the system's error text is escaped to be matched as it stands.
    QTest::addColumn<QString>("reason");
    QTest::newRow("full") << false << QStringLiteral("only \\d+ kB free, 64 MB needed");
    QTest::newRow("read-only") << true << QRegularExpression::escape(qt_error_string(EROFS));
}

void FailuresTest::aDriverCacheThatCannotTakeABuildStartsNoTest()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    if (configuration < 0)
        QSKIP("no OpenCL configuration of this machine can run a test");
    const QString user = readOnly ? QStringLiteral("cache-readonly") : QStringLiteral("cache-full");
    const QString cache = harness->path(user) + QStringLiteral("/driver-cache");
    // A disk with a few pages left: less than a build of the driver writes.
    testsupport::SmallDisk disk(cache, 2048 * testsupport::SmallDisk::pageSize());
    // Mounting needs rights that a test machine may not give, so this skips the test instead of
    // failing it.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here, which needs root: ") + disk.error()));
    // With pages of 4096 bytes the disk's 2048 pages are 8 MiB, below the 64 MB the message asks
    // for even before the filler. The read-only row is not filled, as its expected reason is the
    // write protection.
    QVERIFY(readOnly ? disk.remountReadOnly() : disk.fill(cache + QStringLiteral("/filler"), 8));

    e2e::ClientOptions options = newUser();
    options.env << QStringLiteral("POCL_CACHE_DIR=") + cache;
    // The pause after the box gives a test that was started all the same time to leave the Home
    // page, before the script looks for that page.
    options.script = runScript({QStringLiteral("Bitcoin mining")},
                               QStringLiteral("wait QMessageBox=\"Tests cannot be built\" timeout=60000\n"
                                              "click QMessageBox>#acceptButton\n"
                                              "wait QMessageBox hidden\n"
                                              "sleep 1000\n"
                                              "wait QtUI::HomePage\n"
                                              "exit 0\n"));
    const Run run = harness->runClient(user, options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    const QStringList boxes = boxTexts(run, QStringLiteral("Tests cannot be built"));
    QCOMPARE(boxes.size(), 1);
    // The folder is escaped, but the reason is not, being a pattern already. The pattern has no
    // end mark, so the box may say more after this sentence.
    QVERIFY2(QRegularExpression(QStringLiteral("^The OpenCL driver cannot keep the programs it builds in the folder ")
                                + QRegularExpression::escape(cache) + QStringLiteral(": ") + reason
                                + QStringLiteral("\\. A driver that cannot write there ends Corventa CL in the middle of a "
                                                 "test, so no test is started\\."))
                 .match(boxes.first())
                 .hasMatch(),
             qPrintable(boxes.first()));
    // No test was loaded: the client is still there, on Home.
    QVERIFY2(!run.out.contains(QStringLiteral("Test 'cl_bitcoin' started.")), qPrintable(run.out.right(2000)));
    // A refused start leaves no session folder either.
    QVERIFY(storedSessions(run.outputDir()).isEmpty());
}

void FailuresTest::aDriverCacheThatCannotBeWrittenIsNamedWhenNoDeviceIsFound()
{
    if (configuration < 0)
        QSKIP("no OpenCL configuration of this machine can run a test");
    // The user's cache folder read-only, as one that belongs to root after a sudo run is to the
    // user: the driver lists no device then.
    const QString user = QStringLiteral("readonly-cache");
    // The same folder that a user without POCL_CACHE_DIR gets for the driver's cache. It has to be
    // read-only before the client starts.
    const QString cacheHome = harness->path(user) + QStringLiteral("/cache");
    ReadOnlyFolder folder(cacheHome);
    // A failed check returns from the function, and the destructor of "folder" then takes the
    // mount away, so no exit path needs its own cleanup.
    if (!folder.isReadOnly())
        QSKIP("a folder cannot be mounted read-only here, which needs root");
    e2e::ClientOptions options = newUser();
    // There is no script for this run: the client is expected to end by itself once its boxes are
    // answered, and the time limit covers the case that it does not.
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.timeoutMs = 120000;
    const Run run = harness->runClient(user, options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    const QStringList boxes = boxTexts(run, QStringLiteral("Corventa"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first(), QStringLiteral("No OpenCL device was found. The OpenCL driver's cache folder ") + cacheHome
                                + QStringLiteral("/pocl/kcache cannot be written (") + qt_error_string(EROFS)
                                + QStringLiteral("), and PoCL lists no device then. Make the folder yours (for example: "
                                                 "sudo chown -R $USER ~/.cache) and start Corventa CL again."));
}

void FailuresTest::aProgramFolderOfAnotherAccountKeepsTheOutputInTheDataFolder_data()
{
    QTest::addColumn<bool>("dataWritable");
    QTest::newRow("the data folder is the account's") << true;
    QTest::newRow("no folder can be written") << false;
}

void FailuresTest::aProgramFolderOfAnotherAccountKeepsTheOutputInTheDataFolder()
{
    QFETCH(bool, dataWritable);
    // Giving files to another account and starting a process as that account both need root.
    if (::geteuid() != 0)
        QSKIP("the program folder of another account needs root to make");
    // A system-wide install, root's, run by an ordinary account.
    const QString user = dataWritable ? QStringLiteral("other-account") : QStringLiteral("other-account-no-data");
    // The install lies outside the user's own folder, so the change of owner below leaves it with
    // root.
    const QString install = tmp.filePath(QStringLiteral("opt-") + user + QStringLiteral("/corventa"));
    QVERIFY(QDir().mkpath(install + QStringLiteral("/bin")));
    const QString program = install + QStringLiteral("/bin/corventa");
    QVERIFY(QFile::copy(harness->path(QStringLiteral("app/corventa")), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                               | QFileDevice::ExeOther | QFileDevice::ReadOther));
    // The account reaches the test's folders, and owns its own home, settings and data alone.
    for (const QString& folder : {tmp.path(), tmp.filePath(QStringLiteral("opt-") + user), install,
                                  install + QStringLiteral("/bin")})
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString base = harness->path(user);
    // These are made before chownTree(), which then hands them to the account; made later, they
    // would belong to root.
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QVERIFY(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub)));
    // The folders above both, which the test runner makes for root alone, up to the runner's own.
    const QString top = QDir::cleanPath(qEnvironmentVariableIsSet("CORVENTA_TEST_TMP") ? qEnvironmentVariable("CORVENTA_TEST_TMP")
                                                                                       : QDir::tempPath());
    // The climb starts at the parent of each folder. With a top of /tmp and a test folder
    // /tmp/abc, it opens /tmp and stops. The break also ends it when the top is the root folder,
    // whose parent path is itself.
    for (const QString& from : {base, tmp.path()}) {
        for (QString up = QFileInfo(from).path(); up.startsWith(top); up = QFileInfo(up).path()) {
            // Search permission is enough for the account to pass through to the folders below;
            // being allowed to list these folders is not needed.
            QVERIFY(QFile::setPermissions(up, QFile::permissions(up) | QFileDevice::ExeGroup | QFileDevice::ExeOther));
            if (up == top)
                break;
        }
    }
    QVERIFY(chownTree(base, kOtherUser, kOtherGroup));
    // This has to follow chownTree(), which would otherwise give the data folder to the account
    // again.
    if (!dataWritable)
        QCOMPARE(::chown(QFile::encodeName(base + QStringLiteral("/data")).constData(), 0, 0), 0);
    const QString launcher = tmp.filePath(user + QStringLiteral(".sh"));
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The exec steps replace the shell with setpriv and then with the client, so the exit status
    // the harness sees is the client's own. Clearing the supplementary groups keeps the client
    // from retaining root's.
    script.write(QStringLiteral("#!/bin/sh\nexec setpriv --reuid=%1 --regid=%2 --clear-groups %3\n")
                     .arg(kOtherUser)
                     .arg(kOtherGroup)
                     .arg(program)
                     .toUtf8());
    // Closing writes out the buffered text and releases the file; Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    QVERIFY(QFile::setPermissions(launcher, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    e2e::ClientOptions options = newUser();
    options.program = launcher;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.script = QStringLiteral("wait QtUI::MainWindow timeout=120000\nexit 0\n");
    options.timeoutMs = 120000;
    const Run run = harness->runClient(user, options);
    const QString output = base + QStringLiteral("/data/NorvaneLtd/Corventa");
    // Holds for both rows: nothing may appear beside a program whose folder belongs to another
    // account.
    QVERIFY(!QFileInfo::exists(install + QStringLiteral("/output")));
    if (dataWritable) {
        // The synchronisation and the main window, with the output in the account's data folder.
        QVERIFY2(completed(run), qPrintable(run.dump()));
        QVERIFY(QFileInfo(output + QStringLiteral("/synchronized/localization")).isDir());
        // The expected reason is EACCES, a matter of ownership, and not the EROFS of the read-only
        // mounts in the tests above.
        QVERIFY2(run.err.contains(QStringLiteral("[Resourcehandler]: The program's output folder cannot be written (")
                                  + qt_error_string(EACCES) + QStringLiteral("); the output goes to ") + output),
                 qPrintable(run.err.right(2000)));
        QVERIFY2(boxTexts(run, QStringLiteral("Corventa")).isEmpty(), qPrintable(run.dump()));
    } else {
        // Without a folder for its output the client gives up with exit code 1, unlike the start
        // without a device, which ends with 0.
        QVERIFY2(run.exitedNormally && run.exitCode == 1, qPrintable(run.dump()));
        const QStringList boxes = boxTexts(run, QStringLiteral("Corventa"));
        QCOMPARE(boxes.size(), 1);
        // The box names the data folder, the place tried last, and not the program's own folder.
        QCOMPARE(boxes.first(), QStringLiteral("Corventa CL cannot keep its logs, results and data in the folder ") + output
                                    + QStringLiteral(": ") + qt_error_string(EACCES)
                                    + QStringLiteral(". Start it from an account that may write there, or make room "
                                                     "there, and start it again."));
        QVERIFY(!QFileInfo::exists(output));
    }
}

// The test itself needs no display, so it runs without a GUI application object; the clients get
// theirs from the harness.
QTEST_GUILESS_MAIN(FailuresTest)
#include "tst_e2e_failures.moc"
