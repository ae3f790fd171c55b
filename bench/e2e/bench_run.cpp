// The time a benchmark run adds between its tests: the real client runs three of our workloads
// with short runs, chosen and started on Home by the driver as a user would. From the shows
// and hides of the loading screen and the test surface, and the load and run times that the
// tests store, it prints the part of the run that is the page's own fixed delay (3000 ms from
// the descriptor to the start, for each test), what the tests themselves took (loading and
// measured run), and the rest: what the client adds. The rest is printed beside the fixed part
// and as their ratio.
//
//   bench_run [runs]       (the client runs on an X server of the benchmark's own)

#include "e2eclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kStartDelayMs = 3000;
constexpr double kSeconds = 1.0;
const char* const kTests[] = {"Face detection", "Ray-traced scene", "Bitcoin mining"};
constexpr int kTestCount = int(sizeof(kTests) / sizeof(kTests[0]));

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

// Load and measured run time of every result of the session, in ms.
double testsOwnTime(const QString& session)
{
    double total = 0;
    for (const QString& name : QDir(session).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(session + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QJsonValue& item : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("results")).toArray()) {
            total += std::max(0.0, item.toObject().value(QStringLiteral("load_time")).toDouble());
            total += std::max(0.0, item.toObject().value(QStringLiteral("elapsed_time")).toDouble());
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QString why;
    const int configuration = e2e::firstRunnableConfiguration(&why);
    if (configuration < 0) {
        std::printf("bench_run: skipped, no test can run here: %s\n", qPrintable(why));
        return 0;
    }

    QTemporaryDir dir;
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

    QStringList titles;
    for (const char* title : kTests)
        titles << QString::fromLatin1(title);
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors,
                              QStringLiteral("E2E_WATCH=LoadingScreen,GLWidget")};
    options.timeoutMs = 600000;
    // The first run in the client, then the same choice again from Home.
    options.script = e2e::homeSelectionScript(configuration, e2e::groupCount(QStringLiteral(E2E_TEST_LIST)), titles)
                     + QStringLiteral("mark start\nwait #resultsButton checked timeout=120000\nmark end\n");
    for (int n = 1; n < runs; ++n) {
        options.script += QStringLiteral(
            "click #homeButton; wait QtUI::HomePage; wait #selectorStartButton enabled\n"
            "mark start\nclick #selectorStartButton\n"
            "wait #resultsButton checked timeout=120000\nmark end\n");
    }
    options.script += QStringLiteral("exit 0\n");
    const e2e::Run run = harness.runClient(QStringLiteral("user"), options);
    const QStringList sessions =
        QDir(run.outputDir() + QStringLiteral("/results")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (run.exitCode != 0 || !run.lines(QStringLiteral("fail")).isEmpty() || sessions.size() != runs) {
        std::fprintf(stderr, "bench_run: the runs did not complete\n%s\n", qPrintable(run.dump()));
        return 1;
    }

    const std::vector<qint64> loadingShown = times(run, QStringLiteral("shown"), QStringLiteral("LoadingScreen"));
    const std::vector<qint64> loadingGone = times(run, QStringLiteral("gone"), QStringLiteral("LoadingScreen"));
    const std::vector<qint64> surfaceGone = times(run, QStringLiteral("gone"), QStringLiteral("GLWidget"));
    std::vector<double> totals, owns, gaps;
    const QStringList marks = run.lines(QStringLiteral("mark"));
    for (int n = 0; n < runs; ++n) {
        const qint64 start = marks.value(2 * n).section(QLatin1Char('\t'), 0, 0).toLongLong();
        const qint64 end = marks.value(2 * n + 1).section(QLatin1Char('\t'), 0, 0).toLongLong();
        totals.push_back(double(end - start));
        owns.push_back(testsOwnTime(run.outputDir() + QStringLiteral("/results/") + sessions.at(n)));
        // From one test's surface going to the next test's loading screen.
        for (size_t i = 0; i + 1 < surfaceGone.size(); ++i) {
            const qint64 from = surfaceGone[i];
            const auto next = std::upper_bound(loadingShown.begin(), loadingShown.end(), from);
            if (from > start && from < end && next != loadingShown.end() && *next < end)
                gaps.push_back(double(*next - from));
        }
    }
    if (loadingShown.size() < size_t(runs * kTestCount) || loadingGone.empty()) {
        std::fprintf(stderr, "bench_run: the loading screens were not seen\n%s\n", qPrintable(run.dump()));
        return 1;
    }

    const double total = median(totals);
    const double own = median(owns);
    const double fixed = double(kStartDelayMs) * kTestCount;
    const double added = total - own - fixed;
    std::printf("runs of %d tests of %.1f s each: %d (median of each)\n", kTestCount, kSeconds, runs);
    std::printf("Start to the Results tab:                    %8.0f ms\n", total);
    std::printf("the tests' own loading and measured runs:    %8.0f ms\n", own);
    std::printf("the page's fixed delays (%d x 3000 ms):       %8.0f ms\n", kTestCount, fixed);
    std::printf("added by the client:                         %8.0f ms\n", added);
    std::printf("  of which between a test's end and the next loading screen: %6.0f ms each\n", median(gaps));
    std::printf("ratio added/fixed:                           %8.3f\n", added / fixed);
    return 0;
}
