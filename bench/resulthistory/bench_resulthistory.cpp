// Stores a history of 1,000 sessions of 7 results each, then prints the time per session of
// the resource handler's history rebuild beside a reference that only lists, reads and parses
// the same files (no keys, no configuration look-up, no item rewrite), and their ratio.
//
//   bench_resulthistory [sessions]

#include "dictionary.h"
#include "resourcehandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Files per session. The writer and the final check in main both use it, so 1,000 sessions must
// give 7,000 items.
const int kResults = 7;
// Must be at least 1, since bestMilliseconds dereferences the minimum of the collected times.
const int kRounds = 5;

std::string result(int test, int config)
{
    return "{\"results\": [{\"version\": 1, \"test_id\": \"cl_test" + std::to_string(test)
           + "\", \"result_id\": 0, \"status\": \"OK\", \"error_string\": \"\", \"score\": "
           + std::to_string(1000 + test * 17) + ".25, \"unit\": \"fps\", \"load_time\": 812, \"elapsed_time\": 30000, "
             "\"measured_time\": 29500, \"compute_result\": {\"configId\": "
           + std::to_string(config)
           + ", \"platformId\": 0, \"deviceId\": 0, \"iteration_count\": 1200, \"device_vendor\": \"Vendor\", "
             "\"device_name\": \"Device\", \"device_type\": \"GPU\", \"device_driver\": \"1.0\"}, \"gfx_result\": "
             "{\"fps\": 59.9, \"frame_count\": 1800, \"egl_config_id\": -1, \"renderer\": \"R\", "
             "\"graphics_version\": \"4.6\", \"surface_width\": 1920, \"surface_height\": 1080}}]}\n";
}

void writeHistory(const QString& resultsDir, int sessions)
{
    const QDateTime base(QDate(2014, 1, 1), QTime(0, 0, 0));
    for (int s = 0; s < sessions; ++s) {
        // Names step by one hour from a fixed date, so session 25 becomes 2014-01-02_01-00-00. The
        // C locale keeps the digits the same whatever the user's locale is.
        const QString dir = resultsDir + "/" + QLocale::c().toString(base.addSecs(s * 3600), "yyyy-MM-dd_hh-mm-ss");
        QDir().mkpath(dir);
        for (int t = 0; t < kResults; ++t) {
            QFile f(dir + "/cl_test" + QString::number(t) + ".json");
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray::fromStdString(result(t, s % 3)));
        }
        // The configId written above cycles through 0, 1 and 2, as many values as this file has
        // lines. Without a .json ending it is passed over by referenceLoad.
        QFile c(dir + "/configurations");
        c.open(QIODevice::WriteOnly);
        c.write("CPU: Processor\nGPU: Graphics\nCPU-iGPU: Both\n");
    }
}

// Returns the number of parsed items. A file that cannot be opened or parsed adds nothing, so it
// shows up in main's check as a shortfall.
size_t referenceLoad(const QString& resultsDir)
{
    size_t items = 0;
    const QDir results(resultsDir);
    for (const QString& name : results.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QDir session(results.filePath(name));
        for (const QString& file : session.entryList({"*.json"}, QDir::Files, QDir::Unsorted)) {
            QFile f(session.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            tfw::TestResult r;
            std::string error;
            if (tfw::fromJsonString(f.readAll().toStdString(), r, &error))
                items += r.results.size();
        }
    }
    return items;
}

template <typename F>
double bestMilliseconds(F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    // The minimum discards rounds slowed by other work or by a file cache that is not yet warm.
    return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    // atoi gives 0 for text that is not a number, so the lower bound also keeps the divisions by
    // sessions valid.
    const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    QTemporaryDir root;
    QtUI::Dictionary dictionary;
    QtUI::ResourceHandler handler(root.filePath("bin"), &dictionary);
    writeHistory(handler.resultsPath(), sessions);

    size_t entries = 0;
    // Connected before the first load, or the count would stay 0. Each delivery overwrites it, so
    // repeated rounds still leave the size of one history.
    QObject::connect(&handler, &QtUI::ResourceHandler::sendResultHistoryEntries,
                     [&entries](const std::vector<std::string>& e) { entries = e.size(); });
    size_t items = 0;
    const double history = bestMilliseconds([&] { handler.loadResultHistory(); });
    const double reference = bestMilliseconds([&] { items = referenceLoad(handler.resultsPath()); });
    // A load that lost sessions or items would look faster than it is, so no times are printed
    // unless both counts match.
    if (entries != size_t(sessions) || items != size_t(sessions * kResults)) {
        std::fprintf(stderr, "unexpected history: %zu entries, %zu items\n", entries, items);
        return 1;
    }
    std::printf("sessions: %d of %d results\n", sessions, kResults);
    std::printf("history rebuild:         %8.3f ms per session\n", history / sessions);
    std::printf("read and parse only:     %8.3f ms per session\n", reference / sessions);
    std::printf("ratio history/reference: %8.2f\n", history / reference);
    return 0;
}
