// The time a user waits from starting the client to its main window with up-to-date data: the
// real program against the local data server with the demo data set, started once to
// synchronise and accept the privacy terms, then again several times. Each later start is
// timed from the program's start to the main window's first exposure, split into the stages
// that the start-up window's messages mark, and printed beside the start-up window's own
// timers (250 ms before it starts, 500 ms before it finishes) and their ratio.
//
//   bench_startup [starts]        (the client runs on an X server of the benchmark's own)

#include "e2eclient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kStartTimerMs = 250;
constexpr int kFinishTimerMs = 500;

// A point of the start-up as the driver's report shows it.
struct Mark
{
    const char* kind;
    const char* owner;
    const char* title; // the end of the window title; null for any
    const char* stage; // what ends at this point
};

// In the order they come; a title that comes twice is matched after the point before it.
const Mark kMarks[] = {
    {"shown", "SplashScreen", nullptr, "program start to start-up window shown"},
    {"title", "SplashScreen", " - Connecting to server.", "first step (250 ms timer from its creation)"},
    {"title", "SplashScreen", " - Collecting device information.", "online check"},
    {"title", "SplashScreen", " - Connecting to server.", "machine description"},
    {"title", "SplashScreen", " - Checking files for changes...", "handshake and upload"},
    {"title", "SplashScreen", " - Collecting duel information.", "sync address and check"},
    {"title", "SplashScreen", " - ", "comparison data and test list"},
    {"exposed", "QtUI::MainWindow", nullptr, "finish timer (500 ms) to main window on screen"},
};
constexpr int kMarkCount = int(sizeof(kMarks) / sizeof(kMarks[0]));

qint64 find(const e2e::Run& run, const Mark& mark, qint64 after)
{
    for (const QString& line : run.lines(QString::fromLatin1(mark.kind))) {
        const qint64 at = line.section(QLatin1Char('\t'), 0, 0).toLongLong();
        if (at < after || line.section(QLatin1Char('\t'), 1, 1) != QLatin1String(mark.owner))
            continue;
        if (!mark.title || line.section(QLatin1Char('\t'), 2).endsWith(QLatin1String(mark.title)))
            return at;
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    e2e::Harness harness(dir.path());
    const QString root = dir.filePath(QStringLiteral("demo-root"));
    if (!harness.startDisplay() || !harness.installClient() || !harness.buildDemoRoot(root)
        || !harness.startServer(root)) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(harness.error()));
        return 1;
    }

    // The first start accepts the privacy terms and downloads the data.
    e2e::ClientOptions first;
    first.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    first.exitCodes = QStringList{QStringLiteral("0")};
    const e2e::Run synced = harness.runClient(QStringLiteral("user"), first);
    if (synced.exitCode != 0 || synced.lines(QStringLiteral("mainwindow")).isEmpty()) {
        std::fprintf(stderr, "bench_startup: the first start failed\n%s\n", qPrintable(synced.dump()));
        return 1;
    }

    e2e::ClientOptions again;
    again.exitCodes = QStringList{QStringLiteral("0")};
    std::vector<std::vector<double>> stages(kMarkCount);
    std::vector<double> totals;
    for (int n = 0; n < starts; ++n) {
        const e2e::Run run = harness.runClient(QStringLiteral("user"), again);
        if (run.exitCode != 0 || !run.lines(QStringLiteral("dialog")).isEmpty()) {
            std::fprintf(stderr, "bench_startup: start %d was not a plain up-to-date start\n%s\n", n + 1,
                         qPrintable(run.dump()));
            return 1;
        }
        qint64 previous = run.startedAt;
        for (int m = 0; m < kMarkCount; ++m) {
            const qint64 at = find(run, kMarks[m], previous);
            if (at < 0) {
                std::fprintf(stderr, "bench_startup: start %d has no point \"%s\"\n%s\n", n + 1, kMarks[m].stage,
                             qPrintable(run.dump()));
                return 1;
            }
            stages[m].push_back(double(at - previous));
            previous = at;
        }
        totals.push_back(double(previous - run.startedAt));
    }

    const double timers = kStartTimerMs + kFinishTimerMs;
    const double total = median(totals);
    std::printf("starts with up-to-date data: %d (median of each)\n", starts);
    for (int m = 0; m < kMarkCount; ++m)
        std::printf("  %-50s %7.0f ms\n", kMarks[m].stage, median(stages[m]));
    std::printf("start to main window:                                %7.0f ms\n", total);
    std::printf("start-up window timers (250 ms start + 500 ms finish): %5.0f ms\n", timers);
    std::printf("beyond the timers:                                   %7.0f ms\n", total - timers);
    std::printf("ratio start/timers:                                  %7.2f\n", total / timers);
    return 0;
}
