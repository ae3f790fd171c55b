// The result history of 1,000, 10,000 and 100,000 sessions of the 7 built-in tests, in one run:
// the history grows from one size to the next. Printed for each size, in all and per session:
// - load: the resource handler's reading of the history from disk (listing, reading and parsing
//   every result file), as at start-up and after every run;
// - delivery: the Results tab's rebuild from it (best results merged over every session, the
//   history list, the newest session shown in the test rows), while the tab is hidden;
// - open: the first showing of the tab with that history, until its events are delivered;
// - the heap in use after the load and after the tab was opened, over the heap before the first
//   size, and the peak resident size of the process;
// and the growth of each time from one size to the next beside the growth of the history (10
// for time linear in the sessions).
//
//   bench_resultspage [rounds] [sessions...]   (the best of the rounds; 1 round of 1000 10000
//                                               100000 sessions by default)

#include "resourcehandler.h"
#include "resultspage.h"
#include "selectablescrollwidget.h"

#include <ng/numbertext.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string result(const std::string& testId, double score, int config)
{
    return "{\"results\": [{\"version\": 1, \"test_id\": \"" + testId
           + "\", \"result_id\": 0, \"status\": \"OK\", \"error_string\": \"\", \"score\": " + ng::fixedText(score, 6)
           + ", \"unit\": \"points\", \"load_time\": 812, \"elapsed_time\": 30000, \"measured_time\": 29500, "
             "\"compute_result\": {\"configId\": "
           + std::to_string(config)
           + ", \"platformId\": 0, \"deviceId\": 0, \"iteration_count\": 1200, \"device_vendor\": \"Vendor\", "
             "\"device_name\": \"Device\", \"device_type\": \"GPU\", \"device_driver\": \"1.0\"}}]}\n";
}

// Sessions from..to-1, one hour apart.
bool writeSessions(const QString& resultsDir, const tfw::TestList& tests, int from, int to)
{
    const QDateTime base(QDate(2014, 1, 1), QTime(0, 0, 0));
    for (int s = from; s < to; ++s) {
        const QString dir = resultsDir + "/" + QLocale::c().toString(base.addSecs(qint64(s) * 3600), "yyyy-MM-dd_hh-mm-ss");
        if (!QDir().mkpath(dir))
            return false;
        for (size_t t = 0; t < tests.size(); ++t) {
            QFile f(dir + "/" + QString::fromStdString(tests[t].test_id) + ".json");
            // Scores that rise now and then, so the best results change over the history.
            const QByteArray text =
                QByteArray::fromStdString(result(tests[t].test_id, 1000 + (s * 37 + int(t) * 11) % 997, s % 3));
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                return false;
        }
        QFile c(dir + "/configurations");
        if (!c.open(QIODevice::WriteOnly) || c.write("CPU: Processor\nGPU: Graphics\nCPU-iGPU: Both\n") < 0)
            return false;
    }
    return true;
}

double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double peakResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

template <typename F>
double milliseconds(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e6;
}

void deliverEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct Times
{
    double load = 0;
    double delivery = 0;
    double open = 0;
};

void printGrowth(double now, double before)
{
    if (before > 0)
        std::printf(" %6.1f", now / before);
    else
        std::printf(" %6s", "");
}

}  // namespace

int main(int argc, char** argv)
{
    // A private home: the history goes to the per-user data folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    std::sort(sizes.begin(), sizes.end());

    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    handler->loadDictionary();
    QtUI::ResultsPage page;
    page.resize(1600, 900);
    QObject::connect(handler, &QtUI::ResourceHandler::sendTestList, &page, &QtUI::ResultsPage::onTestListReceived);
    handler->loadTestList();
    const tfw::TestList tests = page.receivedTestList();
    std::vector<std::string> entries;
    QObject::connect(handler, &QtUI::ResourceHandler::sendResultHistoryEntries,
                     [&entries](const std::vector<std::string>& e) { entries = e; });
    auto* history = page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
    // The tab's first showing polishes its test rows, which no size should pay for.
    page.show();
    deliverEvents();
    page.hide();
    deliverEvents();
    const double heapBefore = heapMegabytes();

    std::printf("result history of %zu tests a session, best of %d rounds; growth: over the size before\n",
                tests.size(), rounds);
    std::printf("%8s %9s %7s %9s %7s %9s %7s %10s %8s %8s %8s %8s\n", "sessions", "load ms", "growth", "deliv ms",
                "growth", "open ms", "growth", "ms/session", "heap MB", "+page MB", "growth", "peak MB");
    int written = 0;
    Times previous;
    double previousHeap = 0;
    for (int sessions : sizes) {
        if (!writeSessions(handler->resultsPath(), tests, written, sessions)) {
            std::fprintf(stderr, "bench_resultspage: cannot write the history\n");
            return 1;
        }
        written = sessions;

        Times best;
        double loadedHeap = 0;
        double pageHeap = 0;
        for (int r = 0; r < rounds; ++r) {
            // Each round starts from an empty, hidden tab.
            page.hide();
            page.onResultHistoryEntriesReceived({});
            deliverEvents();
            Times t;
            t.load = milliseconds([&] { handler->loadResultHistory(); });
            loadedHeap = heapMegabytes() - heapBefore;
            t.delivery = milliseconds([&] { page.onResultHistoryEntriesReceived(entries); });
            t.open = milliseconds([&] {
                page.show();
                deliverEvents();
            });
            pageHeap = heapMegabytes() - heapBefore - loadedHeap;
            if (r == 0 || t.load < best.load)
                best.load = t.load;
            if (r == 0 || t.delivery < best.delivery)
                best.delivery = t.delivery;
            if (r == 0 || t.open < best.open)
                best.open = t.open;
        }

        if (entries.size() != size_t(sessions) || history->count() < 2
            || page.bestTestResults().size() != tests.size() || page.shownResults().size() != tests.size()) {
            std::fprintf(stderr, "bench_resultspage: %zu entries, %d rows, %zu best, %zu shown\n", entries.size(),
                         history->count(), page.bestTestResults().size(), page.shownResults().size());
            return 1;
        }
        std::printf("%8d %9.1f", sessions, best.load);
        printGrowth(best.load, previous.load);
        std::printf(" %9.1f", best.delivery);
        printGrowth(best.delivery, previous.delivery);
        std::printf(" %9.1f", best.open);
        printGrowth(best.open, previous.open);
        std::printf(" %10.4f %8.1f %8.1f", (best.load + best.delivery + best.open) / sessions, loadedHeap, pageHeap);
        printGrowth(loadedHeap + pageHeap, previousHeap);
        std::printf(" %8.0f\n", peakResidentMegabytes());
        std::fflush(stdout);
        previous = best;
        previousHeap = loadedHeap + pageHeap;
    }
    std::printf("ms/session: load, delivery and open; heap MB: held after the load; +page MB: added by the tab\n");
    return 0;
}
