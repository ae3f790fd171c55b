// A user's road through the real client on an X server of its own: the demo data set from the
// local data server, this machine's OpenCL configuration, our workloads as the test plug-ins
// with short runs, and the user played by the preloaded driver with clicks and keys.

#include "e2eclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using e2e::Run;

// Long enough to take a picture of the running test, short enough for twenty runs.
constexpr double kRoadSeconds = 2.0;
constexpr double kShortSeconds = 0.5;
// Long enough for many steps and draws.
constexpr double kScoreSeconds = 3.0;
// The share of the measured time that a workload's drawing may take (workloads/common).
constexpr double kDrawShare = 0.03;
const QRegularExpression kSessionName(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}$"));

QJsonObject readObject(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The first result item that a session stored for a test.
QJsonObject storedItem(const QString& session, const QString& testId)
{
    return readObject(session + QLatin1Char('/') + testId + QStringLiteral(".json"))
        .value(QStringLiteral("results"))
        .toArray()
        .at(0)
        .toObject();
}

// A run whose script went to its end.
bool completed(const Run& run)
{
    return run.exitedNormally && run.exitCode == 0 && run.lines(QStringLiteral("fail")).isEmpty();
}

QString readText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

// The texts that a "texts" step reported for one tag.
QStringList textsOf(const Run& run, const QString& tag)
{
    QStringList texts;
    for (const QString& line : run.lines(QStringLiteral("text"))) {
        if (line.section(QLatin1Char('\t'), 0, 0) == tag)
            texts << line.section(QLatin1Char('\t'), 3);
    }
    return texts;
}

QStringList sessionsOf(const Run& run)
{
    return QDir(run.outputDir() + QStringLiteral("/results")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The values of a result item's extra data that start with `name` and "=".
QStringList extraValues(const QJsonObject& item, const QString& name)
{
    QStringList values;
    for (const QJsonValue& entry : item.value(QStringLiteral("gfx_result")).toObject().value(QStringLiteral("extra_data")).toArray()) {
        const QString text = entry.toString();
        if (text.startsWith(name + QLatin1Char('=')))
            values << text.mid(name.size() + 1);
    }
    return values;
}

} // namespace

class RoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aUserRunsTwoTestsFromHomeToCompare();
    void escapeDuringATestStopsTheRunAndStoresNothing();
    void aTestWithoutItsDataShowsItsWordOnResults();
    void twentyRunsInARowDoNotGrowTheProcess();
    void aComputeScoreDoesNotFollowTheScreen();

private:
    QString chooseAndStart(const QStringList& titles) const;
    // A new user who accepts the terms and the download, with the tests of `descriptors`.
    e2e::ClientOptions newUser(const QString& descriptors) const;
    void keepForReadme(const Run& run, const QStringList& names) const;

    QTemporaryDir tmp;
    std::unique_ptr<e2e::Harness> harness;
    QString shortDescriptors;
    QString roadDescriptors;
    QString brokenDescriptors;
    QString scoreDescriptors;
    QString demoRoot;
    int groupCount = 0;
    int configuration = -1; // the row of this machine's configuration on Home
    QMap<QString, QString> titles; // test id -> title on the rows
};

void RoadTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    // E2E_KEEP=1 leaves the users' folders, reports and screenshots for a look after the run.
    if (qEnvironmentVariableIntValue("E2E_KEEP") == 1) {
        tmp.setAutoRemove(false);
        qInfo("the run's folders stay in %s", qPrintable(tmp.path()));
    }
    QString why;
    configuration = e2e::firstRunnableConfiguration(&why);
    if (configuration < 0)
        QSKIP(qPrintable(QStringLiteral("no test can run here: ") + why));
    harness = std::make_unique<e2e::Harness>(tmp.path());
    QVERIFY2(harness->startDisplay(), qPrintable(harness->error()));
    QVERIFY2(harness->installClient(), qPrintable(harness->error()));
    demoRoot = tmp.filePath(QStringLiteral("demo-root"));
    QVERIFY2(harness->buildDemoRoot(demoRoot), qPrintable(harness->error()));
    QVERIFY2(harness->startServer(demoRoot), qPrintable(harness->error()));

    QString error;
    roadDescriptors = tmp.filePath(QStringLiteral("descriptors-road"));
    shortDescriptors = tmp.filePath(QStringLiteral("descriptors-short"));
    brokenDescriptors = tmp.filePath(QStringLiteral("descriptors-broken"));
    scoreDescriptors = tmp.filePath(QStringLiteral("descriptors-score"));
    QVERIFY2(e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), scoreDescriptors, kScoreSeconds, QString(), &error),
             qPrintable(error));
    QVERIFY2(e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), roadDescriptors, kRoadSeconds, QString(), &error), qPrintable(error));
    QVERIFY2(e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), shortDescriptors, kShortSeconds, QString(), &error), qPrintable(error));
    QVERIFY2(e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), brokenDescriptors, kShortSeconds, QStringLiteral("cl_bitcoin"), &error),
             qPrintable(error));

    groupCount = e2e::groupCount(QStringLiteral(E2E_TEST_LIST));
    QVERIFY(groupCount > 0);
    titles.insert(QStringLiteral("cl_facedetect"), QStringLiteral("Face detection"));
    titles.insert(QStringLiteral("cl_bitcoin"), QStringLiteral("Bitcoin mining"));
}

void RoadTest::cleanupTestCase()
{
    harness.reset();
}

QString RoadTest::chooseAndStart(const QStringList& rowTitles) const
{
    return e2e::homeSelectionScript(configuration, groupCount, rowTitles) + QStringLiteral("click #selectorStartButton\n");
}

e2e::ClientOptions RoadTest::newUser(const QString& descriptors) const
{
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors};
    return options;
}

void RoadTest::keepForReadme(const Run& run, const QStringList& names) const
{
    const QString dir = qEnvironmentVariable("CORVENTA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const QString& name : names) {
        const QString target = dir + QLatin1Char('/') + name;
        QFile::remove(target);
        QVERIFY2(QFile::copy(run.base + QStringLiteral("/shots/") + name, target), qPrintable(name));
    }
}

void RoadTest::aUserRunsTwoTestsFromHomeToCompare()
{
    e2e::ClientOptions options = newUser(roadDescriptors);
    const QString checkingText = QStringLiteral("Checking the results..."); // the dictionary's TestChecking
    // The main window opens under the start-up window, which closes after it.
    options.script = QStringLiteral("wait QtUI::MainWindow timeout=90000\nwait QtUI::SplashScreen hidden\nsleep 300\n"
                                    "shot home.png QtUI::MainWindow\n")
                     + e2e::homeSelectionScript(configuration, groupCount,
                                                {titles.value(QStringLiteral("cl_facedetect")),
                                                 titles.value(QStringLiteral("cl_bitcoin"))})
                     + QStringLiteral("shot select.png QtUI::MainWindow\nclick #selectorStartButton\n");
    // A loading screen that says "is now loading": the one that comes back over the surface
    // after a test's measured run says that the results are checked instead.
    for (int n = 1; n <= 2; ++n) {
        options.script += QStringLiteral(
                              "wait LoadingScreen>#loadingTextLabel timeout=30000\n"
                              "texts LoadingScreen loading%1\n"
                              "shot loading%1.png\n"
                              "wait LoadingScreen hidden timeout=60000\n"
                              "wait GLWidget fullscreen\n"
                              "wait GLWidget changed timeout=30000\n" // the test's first frame
                              "shot surface%1.png\n")
                              .arg(n);
        if (n == 1)
            options.script += QStringLiteral("wait LoadingScreen>#descriptionLabel~\"%1\" timeout=60000\n"
                                             "sleep 500\nshot checking1.png\n")
                                  .arg(checkingText);
    }
    options.script += QStringLiteral(
        "wait #resultsButton checked timeout=60000\n"
        "wait QtUI::ResultsPage\n"
        "sleep 500\n"
        "texts QtUI::ResultsPage results\n"
        "shot results.png QtUI::MainWindow\n"
        "click #compareButton; wait QtUI::ComparePage; sleep 500\n"
        "click QtUI::ComparePage>TestWidget~\"Bitcoin mining\"; sleep 500\n"
        "texts #ownRow own\n"
        "texts QtUI::ComparePage>CompareWidget compare\n"
        "shot compare.png QtUI::MainWindow\n"
        "click #infoButton; wait QtUI::InfoPage; sleep 300; shot info.png QtUI::MainWindow\n"
        "click #settingsButton; wait QtUI::OptionsPage; sleep 300; shot settings.png QtUI::MainWindow\n"
        "exit 0\n");
    options.env << QStringLiteral("E2E_WATCH=LoadingScreen,GLWidget");
    const Run run = harness->runClient(QStringLiteral("road"), options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("dialog")).size(), 2);

    // One session with a file per test and the configuration.
    const QStringList sessions = sessionsOf(run);
    QCOMPARE(sessions.size(), 1);
    QVERIFY2(kSessionName.match(sessions.first()).hasMatch(), qPrintable(sessions.first()));
    const QString session = run.outputDir() + QStringLiteral("/results/") + sessions.first();
    QCOMPARE(QDir(session).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("cl_bitcoin.json"), QStringLiteral("cl_facedetect.json"),
                          QStringLiteral("configurations")}));
    const QString configurations = readText(session + QStringLiteral("/configurations")).trimmed();
    QVERIFY2(!configurations.isEmpty(), "no configuration name stored");

    const QStringList results = textsOf(run, QStringLiteral("results"));
    for (const QString& id : {QStringLiteral("cl_facedetect"), QStringLiteral("cl_bitcoin")}) {
        const QJsonObject item = storedItem(session, id);
        QCOMPARE(item.value(QStringLiteral("test_id")).toString(), id);
        QCOMPARE(item.value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
        const double score = item.value(QStringLiteral("score")).toDouble();
        const QString unit = item.value(QStringLiteral("unit")).toString();
        QVERIFY2(score > 0 && !unit.isEmpty(), qPrintable(id));
        // The row shows the stored score with three decimals and its unit.
        const QString shown = QString::number(score, 'f', 3) + QLatin1Char(' ') + unit;
        QVERIFY2(results.contains(shown), qPrintable(shown + QStringLiteral(" not in ") + results.join(QLatin1Char('|'))));
        QVERIFY2(results.contains(titles.value(id)), qPrintable(results.join(QLatin1Char('|'))));
    }

    // Each test loaded, then ran full screen.
    for (int n = 1; n <= 2; ++n) {
        const QStringList loading = textsOf(run, QStringLiteral("loading%1").arg(n));
        QVERIFY2(loading.contains(QStringLiteral("is now loading")), qPrintable(loading.join(QLatin1Char('|'))));
        const QImage loadingShot(run.base + QStringLiteral("/shots/loading%1.png").arg(n));
        const QImage surface(run.base + QStringLiteral("/shots/surface%1.png").arg(n));
        QVERIFY2(e2e::looksPainted(loadingShot), "loading screen blank");
        QVERIFY2(e2e::looksPainted(surface), "test surface blank");
        QCOMPARE(surface.size(), QSize(1920, 1080));
        // The test's own picture in place of the loading screen, not a loading screen whose bar moved.
        QVERIFY2(e2e::changedShare(surface, loadingShot) > 0.5,
                 qPrintable(QString::number(e2e::changedShare(surface, loadingShot))));
    }
    QVERIFY2(textsOf(run, QStringLiteral("loading1")).contains(titles.value(QStringLiteral("cl_facedetect"))),
             "the first test runs first by the run order");
    // After the measured run the loading screen covers the surface again while the results are
    // checked.
    const QImage checking(run.base + QStringLiteral("/shots/checking1.png"));
    QVERIFY2(e2e::looksPainted(checking), "checking screen blank");
    const QImage loading1(run.base + QStringLiteral("/shots/loading1.png"));
    QVERIFY2(e2e::changedShare(checking, loading1) < 0.1,
             qPrintable(QStringLiteral("the checking screen is not the loading screen over the surface: ")
                        + QString::number(e2e::changedShare(checking, loading1))));

    // The ranking of the test chosen on Compare: the device's pinned row with its configuration
    // and stored score, over the demo devices' rows.
    const QString bitcoinScore = QString::number(
        storedItem(session, QStringLiteral("cl_bitcoin")).value(QStringLiteral("score")).toDouble(),
        'f', 3);
    const QStringList own = textsOf(run, QStringLiteral("own"));
    QVERIFY2(own.contains(configurations.section(QLatin1Char('\n'), 0, 0)) && own.contains(bitcoinScore),
             qPrintable(configurations + QStringLiteral(" / ") + bitcoinScore + QStringLiteral(" not in ") + own.join(QLatin1Char('|'))));
    const QStringList compare = textsOf(run, QStringLiteral("compare"));
    QVERIFY2(compare.filter(QStringLiteral("PoCL")).size() >= 2, qPrintable(compare.join(QLatin1Char('|'))));

    for (const char* tab : {"home", "select", "results", "compare", "info", "settings"}) {
        const QImage shot(run.base + QStringLiteral("/shots/%1.png").arg(QLatin1String(tab)));
        QVERIFY2(e2e::looksPainted(shot), tab);
    }
    keepForReadme(run, {QStringLiteral("home.png"), QStringLiteral("select.png"), QStringLiteral("loading1.png"), QStringLiteral("surface1.png"),
                        QStringLiteral("results.png"), QStringLiteral("compare.png"), QStringLiteral("info.png"),
                        QStringLiteral("settings.png")});
}

void RoadTest::escapeDuringATestStopsTheRunAndStoresNothing()
{
    e2e::ClientOptions options = newUser(roadDescriptors);
    options.script = chooseAndStart({titles.value(QStringLiteral("cl_facedetect")),
                                     titles.value(QStringLiteral("cl_bitcoin"))})
                     + QStringLiteral(
                         "wait LoadingScreen timeout=30000\n"
                         "wait LoadingScreen hidden timeout=60000\n"
                         "wait GLWidget fullscreen\n"
                         "wait GLWidget changed timeout=30000\n"
                         "key Escape\n"
                         "wait QtUI::BenchmarkPage hidden timeout=20000\n"
                         "wait QtUI::HomePage\n"
                         "wait #homeButton checked\n"
                         "sleep 4000\n" // a stopped run starts no later test
                         "wait LoadingScreen hidden\n"
                         "wait #startButton enabled\n"
                         "click #resultsButton; wait QtUI::ResultsPage; texts QtUI::ResultsPage results\n"
                         "exit 0\n");
    const Run run = harness->runClient(QStringLiteral("escape"), options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    QVERIFY2(sessionsOf(run).isEmpty(), qPrintable(sessionsOf(run).join(QLatin1Char(' '))));
    const QStringList results = textsOf(run, QStringLiteral("results"));
    QVERIFY2(results.filter(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} "))).isEmpty(),
             qPrintable(results.join(QLatin1Char('|'))));
}

void RoadTest::aTestWithoutItsDataShowsItsWordOnResults()
{
    e2e::ClientOptions options = newUser(brokenDescriptors);
    options.script = chooseAndStart({titles.value(QStringLiteral("cl_bitcoin"))})
                     + QStringLiteral(
                         "wait #resultsButton checked timeout=60000\n"
                         "wait QtUI::ResultsPage\n"
                         "sleep 300\n"
                         "texts TestWidget~\"Bitcoin mining\" row\n"
                         "exit 0\n");
    const Run run = harness->runClient(QStringLiteral("broken"), options);
    QVERIFY2(completed(run), qPrintable(run.dump()));

    const QStringList sessions = sessionsOf(run);
    QCOMPARE(sessions.size(), 1);
    const QJsonObject item =
        storedItem(run.outputDir() + QStringLiteral("/results/") + sessions.first(), QStringLiteral("cl_bitcoin"));
    QCOMPARE(item.value(QStringLiteral("status")).toString(), QStringLiteral("FAILED"));
    const QStringList row = textsOf(run, QStringLiteral("row"));
    QVERIFY2(row.contains(QStringLiteral("Failed")), qPrintable(row.join(QLatin1Char('|'))));
}

void RoadTest::twentyRunsInARowDoNotGrowTheProcess()
{
    e2e::ClientOptions options = newUser(shortDescriptors);
    options.timeoutMs = 600000;
    // The allocator makes a heap for each thread that meets another in it, up to eight per core,
    // and keeps what is freed in each: how many a run meets follows the machine's load, not the
    // client. Two keep the resident memory a measure of what the client holds.
    options.env << QStringLiteral("MALLOC_ARENA_MAX=2");
    // A new user's first run builds the test's programs, which a busy machine stretches most.
    options.script = chooseAndStart({titles.value(QStringLiteral("cl_bitcoin"))})
                     + QStringLiteral(
                         "wait #resultsButton checked timeout=120000\n"
                         "proc run\n"
                         "repeat 19\n"
                         "click #homeButton; wait QtUI::HomePage; wait #startButton enabled\n"
                         "click #selectorStartButton\n"
                         "wait #resultsButton checked timeout=60000\n"
                         "proc run\n"
                         "end\n"
                         "exit 0\n");
    const Run run = harness->runClient(QStringLiteral("twenty"), options);
    QVERIFY2(completed(run), qPrintable(run.dump()));
    QCOMPARE(sessionsOf(run).size(), 20);

    const QStringList figures = run.lines(QStringLiteral("proc")).filter(QRegularExpression(QStringLiteral("^run\\t")));
    QCOMPARE(figures.size(), 20);
    auto figure = [&](int runIndex, int column) { return figures.at(runIndex).split(QLatin1Char('\t')).at(column).toLong(); };
    // The first run builds the OpenCL program caches and the surface's driver state; from the
    // second run on a leak shows as growth with every run. The resident memory still rises for
    // some fifteen runs (the allocator keeps freed memory, the Results history grows by a row a
    // run) and then stays level about 30 MB above the second run, also over sixty runs. The
    // bounds leave room for that and for lazily started helper threads, and still catch a
    // surface or a test object left behind by each run (a full-screen surface alone is 8 MB).
    const long threads = figure(19, 1) - figure(1, 1);
    const long descriptors = figure(19, 2) - figure(1, 2);
    const long residentKb = figure(19, 3) - figure(1, 3);
    qInfo("from the second run to the twentieth: %ld threads, %ld descriptors, %ld kB resident", threads, descriptors,
          residentKb);
    QVERIFY2(threads <= 4, qPrintable(figures.join(QLatin1Char(' '))));
    QVERIFY2(descriptors <= 8, qPrintable(figures.join(QLatin1Char(' '))));
    QVERIFY2(residentKb <= 64 * 1024, qPrintable(figures.join(QLatin1Char(' '))));
}

void RoadTest::aComputeScoreDoesNotFollowTheScreen()
{
    // The same compute test full screen on a small and on a large screen, whose surface is
    // four times larger. That the score does not follow the screen shows in what the machine's
    // load cannot change: each kernel launch does the same work on both screens, a step is
    // whole launches, and the drawing, dearer on the large screen, keeps within its share of
    // the measured time. The scores side by side are bench_workloads' to print.
    e2e::Harness large(tmp.filePath(QStringLiteral("screen-large")));
    QDir().mkpath(tmp.filePath(QStringLiteral("screen-large")));
    QVERIFY2(large.startDisplay(QSize(3840, 2160)), qPrintable(large.error()));
    QVERIFY2(large.installClient(), qPrintable(large.error()));
    QVERIFY2(large.startServer(demoRoot), qPrintable(large.error()));
    struct Screen
    {
        e2e::Harness* harness;
        QSize size;
        QMap<QString, double> workPerLaunch; // kernel name -> work of one launch, in the score's unit
    };
    Screen screens[] = {{harness.get(), QSize(1920, 1080), {}}, {&large, QSize(3840, 2160), {}}};
    e2e::ClientOptions options = newUser(scoreDescriptors);
    // Each screen's client is a new user, whose run builds the test's programs first.
    options.script = chooseAndStart({titles.value(QStringLiteral("cl_bitcoin"))})
                     + QStringLiteral("wait #resultsButton checked timeout=120000\nexit 0\n");
    for (Screen& screen : screens) {
        const QString name = QStringLiteral("score-%1").arg(screen.size.width());
        const Run run = screen.harness->runClient(name, options);
        QVERIFY2(completed(run), qPrintable(run.dump()));
        const QStringList sessions = sessionsOf(run);
        QCOMPARE(sessions.size(), 1);
        const QJsonObject item = storedItem(run.outputDir() + QStringLiteral("/results/") + sessions.first(),
                                            QStringLiteral("cl_bitcoin"));
        QCOMPARE(item.value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
        const QJsonObject gfx = item.value(QStringLiteral("gfx_result")).toObject();
        QCOMPARE(gfx.value(QStringLiteral("surface_width")).toInt(), screen.size.width());
        QVERIFY2(gfx.value(QStringLiteral("frame_count")).toInt() > 0, qPrintable(name));

        const double measuredMs = item.value(QStringLiteral("measured_time")).toDouble();
        const double work = item.value(QStringLiteral("score")).toDouble() * measuredMs / 1000.0;
        const int steps = item.value(QStringLiteral("compute_result")).toObject().value(QStringLiteral("iteration_count")).toInt();
        QVERIFY2(measuredMs > 0 && work > 0 && steps > 0, qPrintable(name));
        // "name:device ms:launches"; the read-backs for the drawing are no kernel.
        for (const QString& kernel : extraValues(item, QStringLiteral("kernel_ms"))) {
            const QString kernelName = kernel.section(QLatin1Char(':'), 0, -3);
            const int launches = kernel.section(QLatin1Char(':'), -1).toInt();
            if (kernelName.startsWith(QLatin1Char('(')))
                continue;
            QVERIFY2(launches > 0, qPrintable(kernel));
            screen.workPerLaunch.insert(kernelName, work / launches);
            const double launchesPerStep = double(launches) / steps;
            QVERIFY2(launchesPerStep >= 1 && std::abs(launchesPerStep - std::round(launchesPerStep)) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2 launches in %3 steps").arg(name, kernel).arg(steps)));
        }
        QVERIFY2(!screen.workPerLaunch.isEmpty(), qPrintable(name));

        // A draw spaces the read-backs for the next ones by its own length over the share; only
        // the first two are read back before any draw has ended. So after them, draws as short
        // as the shortest would take at most the share of the measured time, however long the
        // load makes each draw.
        const QStringList drawMs = extraValues(item, QStringLiteral("draw_ms"));
        const QStringList shortestMs = extraValues(item, QStringLiteral("shortest_draw_ms"));
        QCOMPARE(drawMs.size(), 1);
        QCOMPARE(shortestMs.size(), 1);
        const int frames = gfx.value(QStringLiteral("frame_count")).toInt();
        const double drawn = drawMs.first().toDouble();
        const double shortest = shortestMs.first().toDouble();
        qInfo("cl_bitcoin at %dx%d: %.3f MHash/s over %.0f ms, %d frames drawn in %.1f ms (shortest %.1f ms)",
              screen.size.width(), screen.size.height(), item.value(QStringLiteral("score")).toDouble(), measuredMs,
              frames, drawn, shortest);
        QVERIFY2(shortest > 0 && shortest * frames <= drawn + 0.001 * frames, qPrintable(name));
        QVERIFY2((frames - 2) * shortest <= kDrawShare * (measuredMs + 0.5),
                 qPrintable(QStringLiteral("%1: %2 frames of at least %3 ms in %4 ms").arg(name).arg(frames).arg(shortest).arg(measuredMs)));
    }
    QCOMPARE(screens[1].workPerLaunch.keys(), screens[0].workPerLaunch.keys());
    for (const QString& kernel : screens[0].workPerLaunch.keys()) {
        const double small = screens[0].workPerLaunch.value(kernel);
        const double big = screens[1].workPerLaunch.value(kernel);
        // Only the measured time's whole milliseconds part them.
        QVERIFY2(std::abs(big - small) <= 1e-3 * small,
                 qPrintable(QStringLiteral("%1: %2 and %3 a launch").arg(kernel).arg(small).arg(big)));
    }
}

QTEST_GUILESS_MAIN(RoadTest)
#include "tst_e2e_road.moc"
