// The time a benchmark run adds between its tests: the real client runs three of our workloads
// with short runs, chosen and started on Home by the driver as a user would. From the shows
// and hides of the loading screen and the test surface, and the load and run times that the
// tests store, it splits each run into the page's own fixed delay (3000 ms from the descriptor
// to the start, for each test), what the tests themselves took (loading and run), and the rest:
// what the client adds, stage by stage. The rest is printed beside the fixed part and as their
// ratio. The stages are told by the driver's polls (50 ms) and the loading screen's own progress
// polls (50 ms), so each may be off by a few tens of ms either way; the total is not.
//
//   bench_run [runs]       (the client runs on an X server of the benchmark's own)
//   bench_run --screens [runs] [seconds]
//                          every test of the list instead, for `seconds` each (20 by default):
//                          each run's loading screen time (from its show, the 3000 ms pause
//                          included, to the measured steps) and "Checking the results" time of
//                          each test as the client shows them, the first run with an empty
//                          driver cache, and the load average at the start and the end

#include "e2eclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kStartDelayMs = 3000;
const char* const kShortTests[] = {"Face detection", "Ray-traced scene", "Bitcoin mining"};
const char* const kAllTests[] = {"Face detection",    "TV-L1 optical flow", "Particle simulation", "Ocean surface",
                                 "Ray-traced scene", "Video composition",  "Bitcoin mining"};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// The times of a watched widget's shows ("shown") or hides ("gone"), in order.
std::vector<qint64> times(const e2e::Run& run, const QString& kind, const QString& owner)
{
    std::vector<qint64> found;
    for (const QString& line : run.lines(kind)) {
        if (line.section(QLatin1Char('\t'), 1, 1) == owner)
            found.push_back(line.section(QLatin1Char('\t'), 0, 0).toLongLong());
    }
    return found;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct TestTimes
{
    double load = 0;   // the test's own loading, ms
    double run = 0;    // its whole run: check, warm-up, measured part and the checks after it, ms
    double before = 0; // of the run, the part before the measured steps (check, preparation, warm-up,
                       // the device's threads found), ms
};

// The stored load and run times of a session's tests, by test id.
QMap<QString, TestTimes> testTimes(const QString& session)
{
    QMap<QString, TestTimes> times;
    for (const QString& name : QDir(session).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(session + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QJsonValue& value : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("results")).toArray()) {
            const QJsonObject item = value.toObject();
            TestTimes& t = times[item.value(QStringLiteral("test_id")).toString()];
            t.load = std::max(t.load, item.value(QStringLiteral("load_time")).toDouble());
            t.run = std::max(t.run, item.value(QStringLiteral("elapsed_time")).toDouble());
            // The stages the test reports: those before its measured steps run under the
            // loading screen.
            double before = 0;
            for (const QJsonValue& extra : item.value(QStringLiteral("gfx_result")).toObject().value(QStringLiteral("extra_data")).toArray()) {
                const QString text = extra.toString();
                for (const char* stage : {"verify", "prepare", "warmup", "threads"}) {
                    if (text.startsWith(QStringLiteral("stage_ms=%1:").arg(QLatin1String(stage))))
                        before += text.section(QLatin1Char(':'), 1).toDouble();
                }
            }
            t.before = std::max(t.before, before);
        }
    }
    return times;
}

// The ids of the test list in the order a run takes them.
QStringList runOrder(const QString& testList)
{
    QFile f(testList);
    QList<QPair<int, QString>> tests;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& value : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonObject test = value.toObject();
            tests.append({test.value(QStringLiteral("run_order")).toInt(), test.value(QStringLiteral("test_id")).toString()});
        }
    }
    std::sort(tests.begin(), tests.end());
    QStringList ids;
    for (const auto& test : tests)
        ids << test.second;
    return ids;
}

// The first time in `times` inside [from, to), or -1.
qint64 firstIn(const std::vector<qint64>& times, qint64 from, qint64 to)
{
    const auto it = std::lower_bound(times.begin(), times.end(), from);
    return it != times.end() && *it < to ? *it : -1;
}

// The last time in `times` inside [from, to), or -1.
qint64 lastIn(const std::vector<qint64>& times, qint64 from, qint64 to)
{
    const auto it = std::lower_bound(times.begin(), times.end(), to);
    return it != times.begin() && *(it - 1) >= from ? *(it - 1) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool screens = argc > 1 && QLatin1String(argv[1]) == QLatin1String("--screens");
    const int first = screens ? 2 : 1;
    const int runs = argc > first ? std::max(1, std::atoi(argv[first])) : (screens ? 2 : 3);
    const double kSeconds = screens ? (argc > first + 1 ? std::atof(argv[first + 1]) : 20.0) : 1.0;
    QStringList titles;
    if (screens) {
        for (const char* title : kAllTests)
            titles << QString::fromLatin1(title);
    } else {
        for (const char* title : kShortTests)
            titles << QString::fromLatin1(title);
    }
    const int kTestCount = titles.size();

    QString why;
    const int configuration = e2e::firstRunnableConfiguration(&why);
    if (configuration < 0) {
        std::printf("bench_run: skipped, no test can run here: %s\n", qPrintable(why));
        return 0;
    }

    QTemporaryDir dir;
    // E2E_KEEP=1 leaves the client's report and results for a look afterwards.
    if (qEnvironmentVariableIntValue("E2E_KEEP") == 1) {
        dir.setAutoRemove(false);
        std::printf("the run's folders stay in %s\n", qPrintable(dir.path()));
    }
    e2e::Harness harness(dir.path());
    const QString root = dir.filePath(QStringLiteral("demo-root"));
    const QString descriptors = dir.filePath(QStringLiteral("descriptors"));
    QString error;
    if (!harness.startDisplay() || !harness.installClient() || !harness.buildDemoRoot(root)
        || !harness.startServer(root)
        || !e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), descriptors, kSeconds, QString(), &error)) {
        std::fprintf(stderr, "bench_run: %s%s\n", qPrintable(harness.error()), qPrintable(error));
        return 1;
    }

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors,
                              QStringLiteral("E2E_WATCH=LoadingScreen,GLWidget")};
    options.timeoutMs = screens ? 3600000 : 600000;
    const int waitMs = screens ? 1800000 : 120000;
    // The first run in the client, then the same choice again from Home.
    options.script = e2e::homeSelectionScript(configuration, e2e::groupCount(QStringLiteral(E2E_TEST_LIST)), titles)
                     + QStringLiteral("mark start\nclick #selectorStartButton\n"
                                      "wait #resultsButton checked timeout=%1\nmark end\n").arg(waitMs);
    for (int n = 1; n < runs; ++n) {
        options.script += QStringLiteral(
            "click #homeButton; wait QtUI::HomePage; wait #selectorStartButton enabled\n"
            "mark start\nclick #selectorStartButton\n"
            "wait #resultsButton checked timeout=%1\nmark end\n").arg(waitMs);
    }
    options.script += QStringLiteral("exit 0\n");
    const QString loadBefore = loadAverage();
    const e2e::Run run = harness.runClient(QStringLiteral("user"), options);
    const QString loadAfter = loadAverage();
    const QStringList sessions =
        QDir(run.outputDir() + QStringLiteral("/results")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (run.exitCode != 0 || !run.lines(QStringLiteral("fail")).isEmpty() || sessions.size() != runs) {
        std::fprintf(stderr, "bench_run: the runs did not complete\n%s\n", qPrintable(run.dump()));
        return 1;
    }

    const std::vector<qint64> loadingShown = times(run, QStringLiteral("shown"), QStringLiteral("LoadingScreen"));
    const std::vector<qint64> loadingGone = times(run, QStringLiteral("gone"), QStringLiteral("LoadingScreen"));
    const std::vector<qint64> surfaceShown = times(run, QStringLiteral("shown"), QStringLiteral("GLWidget"));
    const QStringList order = runOrder(QStringLiteral(E2E_TEST_LIST));
    const QStringList marks = run.lines(QStringLiteral("mark"));

    // For each test: loading screen up (L), surface up (S), loading screen gone and the run
    // begins (R); the next test's L, or the Results tab for the last one, ends it. After the
    // measured run the loading screen comes back over the surface while the test checks its
    // results: the next test's L is the last show of a loading screen before its surface.
    std::vector<double> totals, owns, toFirst, toSurface, toRun, toNext, toResults;
    for (int n = 0; n < runs; ++n) {
        const qint64 start = marks.value(2 * n).section(QLatin1Char('\t'), 0, 0).toLongLong();
        const qint64 end = marks.value(2 * n + 1).section(QLatin1Char('\t'), 0, 0).toLongLong();
        const QMap<QString, TestTimes> stored = testTimes(run.outputDir() + QStringLiteral("/results/") + sessions.at(n));
        QStringList ran;
        for (const QString& id : order) {
            if (stored.contains(id))
                ran << id;
        }
        if (ran.size() != kTestCount) {
            std::fprintf(stderr, "bench_run: run %d stored %d tests\n", n + 1, int(ran.size()));
            return 1;
        }
        double own = 0;
        qint64 from = start;
        for (int i = 0; i < kTestCount; ++i) {
            const TestTimes& t = stored.value(ran.at(i));
            const qint64 surface = firstIn(surfaceShown, from, end);
            const qint64 loading = surface < 0 ? -1 : lastIn(loadingShown, from, surface);
            const qint64 running = surface < 0 ? -1 : firstIn(loadingGone, surface, end);
            if (loading < 0 || surface < 0 || running < 0) {
                std::fprintf(stderr, "bench_run: run %d, test %d: the loading screen or surface was not seen\n%s\n",
                             n + 1, i + 1, qPrintable(run.dump()));
                return 1;
            }
            const qint64 nextSurface = i + 1 < kTestCount ? firstIn(surfaceShown, running, end) : -1;
            const qint64 next = i + 1 < kTestCount ? (nextSurface < 0 ? -1 : lastIn(loadingShown, running, nextSurface))
                                                   : end;
            if (next < 0) {
                std::fprintf(stderr, "bench_run: run %d: the next loading screen was not seen\n", n + 1);
                return 1;
            }
            if (screens) {
                // The checks: the loading screen back over the surface until the next test's
                // loading screen, or the Results tab after the last test.
                const qint64 checks = firstIn(loadingShown, running + 1, next);
                std::printf("run %d\t%-22s loading %5.1f s\tchecking %5.1f s\n", n + 1, qPrintable(titles.at(i)),
                            double(running - loading) / 1000.0, checks < 0 ? -1.0 : double(next - checks) / 1000.0);
            }
            if (i == 0)
                toFirst.push_back(double(loading - start));
            toSurface.push_back(double(surface - loading - kStartDelayMs));
            toRun.push_back(double(running - surface) - t.load - t.before);
            (i + 1 < kTestCount ? toNext : toResults).push_back(double(next - running) - (t.run - t.before));
            own += t.load + t.run;
            from = next;
        }
        if (screens)
            std::printf("run %d\tfirst loading screen to the Results tab: %.0f s\n", n + 1,
                        double(end - firstIn(loadingShown, start, end)) / 1000.0);
        totals.push_back(double(end - start));
        owns.push_back(own);
    }

    const double total = median(totals);
    const double own = median(owns);
    const double fixed = double(kStartDelayMs) * kTestCount;
    const double added = total - own - fixed;
    std::printf("runs of %d tests of %.1f s each: %d (medians)\n", kTestCount, kSeconds, runs);
    const auto line = [](const char* what, double ms) { std::printf("%-66s %7.0f ms\n", what, ms); };
    line("Start to the Results tab:", total);
    line("the tests' own loading and runs:", own);
    line("the page's fixed delays (3000 ms for each test):", fixed);
    line("added by the client:", added);
    line("  Start to the first loading screen (with the press):", median(toFirst));
    line("  per test, descriptor request to surface beyond 3000 ms:", median(toSurface));
    line("  per test, surface to run beyond the test's loading and warm-up:", median(toRun));
    line("  between a test's end and the next loading screen:", median(toNext));
    line("  last test's end to the Results tab:", median(toResults));
    std::printf("%-66s %7.3f\n", "ratio added/fixed:", added / fixed);
    std::printf("load average (1, 5, 15 min) at the start: %s, at the end: %s\n", qPrintable(loadBefore),
                qPrintable(loadAfter));
    return 0;
}
