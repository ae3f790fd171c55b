// The scores of our workloads on a large and a small screen, through the real client: each
// screen is an X server of its own with a window manager, the client runs every test full
// screen as a user starts it on Home, and the two screens take turns (the first of a pair
// alternates), so that a pair's two runs see the same machine. Each test's score on the large
// screen over its score on the small one is given for every pair, then the mean of the pairs'
// ratios, once on the quiet machine and once beside busy loops, twice as many as cores, that the
// benchmark starts and ends itself. Beside each score: the share of the measured time the
// device's threads were on a core (run) and waiting for one (wait), and the drawing's share.
//
//   bench_screens [seconds per test] [pairs] [quiet|busy|both]

#include "e2eclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QSize kLarge(1920, 1080);
const QSize kSmall(800, 600);

struct Score
{
    double score = -1;
    double run = -1;  // threads_run, or threads_busy where the result has no run share
    double wait = -1; // threads_wait
    double drawShare = -1;
};

// A test's figures from the extra data of its stored result.
Score scoreOf(const QJsonObject& item)
{
    Score s;
    if (item.value(QStringLiteral("status")).toString() != QLatin1String("OK"))
        return s;
    s.score = item.value(QStringLiteral("score")).toDouble(-1);
    double drawMs = -1;
    const double measuredMs = item.value(QStringLiteral("measured_time")).toDouble(-1);
    double busy = -1;
    for (const QJsonValue& v : item.value(QStringLiteral("gfx_result")).toObject().value(QStringLiteral("extra_data")).toArray()) {
        const QString text = v.toString();
        const QString key = text.section(QLatin1Char('='), 0, 0);
        const double value = text.section(QLatin1Char('='), 1).toDouble();
        if (key == QLatin1String("threads_run"))
            s.run = value;
        else if (key == QLatin1String("threads_busy"))
            busy = value;
        else if (key == QLatin1String("threads_wait"))
            s.wait = value;
        else if (key == QLatin1String("draw_ms"))
            drawMs = value;
    }
    if (s.run < 0)
        s.run = busy;
    if (drawMs >= 0 && measuredMs > 0)
        s.drawShare = drawMs / measuredMs;
    return s;
}

// The first result item of each test of a stored session, by test id.
QMap<QString, Score> sessionScores(const QString& session)
{
    QMap<QString, Score> scores;
    for (const QString& name : QDir(session).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(session + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonArray items = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("results")).toArray();
        if (!items.isEmpty())
            scores.insert(items.first().toObject().value(QStringLiteral("test_id")).toString(), scoreOf(items.first().toObject()));
    }
    return scores;
}

// Busy loops beside the runs, ended with the benchmark (also when it is killed).
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids;
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("unknown");
}

struct Screen
{
    QSize size;
    std::unique_ptr<e2e::Harness> harness;
    int runs = 0;
};

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

QString figure(double value, const char* format)
{
    return value < 0 ? QStringLiteral("-") : QString::asprintf(format, value);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const QString modes = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("both");

    QString why;
    const int configuration = e2e::firstRunnableConfiguration(&why);
    if (configuration < 0) {
        std::printf("bench_screens: skipped, no test can run here: %s\n", qPrintable(why));
        return 0;
    }

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo-root"));
    const QString descriptors = dir.filePath(QStringLiteral("descriptors"));
    QString error;
    std::vector<Screen> screens(2);
    screens[0].size = kLarge;
    screens[1].size = kSmall;
    for (size_t i = 0; i < screens.size(); ++i) {
        Screen& s = screens[i];
        const QString base = dir.filePath(QStringLiteral("screen%1").arg(i));
        QDir().mkpath(base);
        s.harness = std::make_unique<e2e::Harness>(base);
        if (!s.harness->startDisplay(s.size) || !s.harness->installClient()
            || (i == 0 && !s.harness->buildDemoRoot(root)) || !s.harness->startServer(root)) {
            std::fprintf(stderr, "bench_screens: %s\n", qPrintable(s.harness->error()));
            return 1;
        }
    }
    if (!e2e::writeDescriptors(QStringLiteral(E2E_DESCRIPTOR_SOURCE), descriptors, seconds, QString(), &error)) {
        std::fprintf(stderr, "bench_screens: %s\n", qPrintable(error));
        return 1;
    }

    // Every test of the built-in list, in its run order.
    QStringList ids, titles;
    {
        QFile f(QStringLiteral(E2E_TEST_LIST));
        f.open(QIODevice::ReadOnly);
        QList<QPair<int, QString>> order;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
            order.append({v.toObject().value(QStringLiteral("run_order")).toInt(), v.toObject().value(QStringLiteral("test_id")).toString()});
        std::sort(order.begin(), order.end());
        for (const auto& entry : order)
            ids << entry.second;
        QFile strings(QStringLiteral(E2E_STRINGS));
        strings.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(strings.readAll());
        for (const QString& id : ids) {
            const QString key = QStringLiteral("name=\"TestTitle-%1\">").arg(id);
            const int at = text.indexOf(key);
            titles << (at < 0 ? id : text.mid(at + key.size(), text.indexOf(QLatin1Char('<'), at) - at - key.size()));
        }
    }

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.env = QStringList{QStringLiteral("CORVENTA_DESCRIPTOR_DIR=") + descriptors};
    options.timeoutMs = 900000;
    options.script = e2e::homeSelectionScript(configuration, e2e::groupCount(QStringLiteral(E2E_TEST_LIST)), titles)
                     + QStringLiteral("click #selectorStartButton\n"
                                      "wait #resultsButton checked timeout=600000\nexit 0\n");

    // One run of every test on a screen: the scores of its session.
    const auto runOn = [&](Screen& s, QMap<QString, Score>* out) {
        const e2e::Run run = s.harness->runClient(QStringLiteral("user"), options);
        const QString results = run.outputDir() + QStringLiteral("/results");
        const QStringList sessions = QDir(results).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (run.exitCode != 0 || sessions.size() != s.runs + 1) {
            std::fprintf(stderr, "bench_screens: the run on %dx%d did not complete\n%s\n", s.size.width(),
                         s.size.height(), qPrintable(run.dump()));
            return false;
        }
        ++s.runs;
        *out = sessionScores(results + QLatin1Char('/') + sessions.last());
        return true;
    };

    std::printf("every test %.1f s, %d pairs of runs on %dx%d and %dx%d in turns, %d cores\n", seconds, pairs,
                kLarge.width(), kLarge.height(), kSmall.width(), kSmall.height(), QThread::idealThreadCount());
    for (const QString& mode : {QStringLiteral("quiet"), QStringLiteral("busy")}) {
        if (modes != QLatin1String("both") && modes != mode)
            continue;
        std::unique_ptr<BusyLoops> loops;
        if (mode == QLatin1String("busy"))
            loops = std::make_unique<BusyLoops>(2 * QThread::idealThreadCount());
        std::printf("\n== %s (load average at the start %s) ==\n", qPrintable(mode), qPrintable(loadAverage()));
        QMap<QString, std::vector<double>> ratios;
        for (int p = 0; p < pairs; ++p) {
            QMap<QString, Score> large, small;
            const bool largeFirst = p % 2 == 0;
            if (!runOn(screens[largeFirst ? 0 : 1], largeFirst ? &large : &small)
                || !runOn(screens[largeFirst ? 1 : 0], largeFirst ? &small : &large))
                return 1;
            std::printf("pair %d (%s first):\n", p + 1, largeFirst ? "large" : "small");
            std::printf("  %-22s %12s %6s %6s %6s   %12s %6s %6s %6s   %7s\n", "test", "large", "run", "wait", "draw",
                        "small", "run", "wait", "draw", "ratio");
            for (const QString& id : ids) {
                const Score l = large.value(id), s = small.value(id);
                double ratio = -1;
                if (l.score > 0 && s.score > 0) {
                    ratio = l.score / s.score;
                    ratios[id].push_back(ratio);
                }
                std::printf("  %-22s %12s %6s %6s %6s   %12s %6s %6s %6s   %7s\n", qPrintable(id),
                            qPrintable(figure(l.score, "%.3f")), qPrintable(figure(l.run, "%.3f")),
                            qPrintable(figure(l.wait, "%.3f")), qPrintable(figure(l.drawShare, "%.3f")),
                            qPrintable(figure(s.score, "%.3f")), qPrintable(figure(s.run, "%.3f")),
                            qPrintable(figure(s.wait, "%.3f")), qPrintable(figure(s.drawShare, "%.3f")),
                            qPrintable(figure(ratio, "%.3f")));
            }
            std::fflush(stdout);
        }
        std::printf("mean of the pairs' ratios large/small (%s):\n", qPrintable(mode));
        for (const QString& id : ids) {
            const std::vector<double>& r = ratios.value(id);
            std::printf("  %-22s %7s  (%d pairs)\n", qPrintable(id), qPrintable(figure(r.empty() ? -1 : mean(r), "%.3f")),
                        int(r.size()));
        }
        std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    }
    return 0;
}
