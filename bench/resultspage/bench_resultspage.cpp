// Stores a history of 1,000 sessions of the 7 built-in tests, then prints the time per session
// of the Results tab's rebuild from the history (best results merged over every session, one
// history row per session, the newest session shown in the test rows) beside a reference
// measured in the same run: the resource handler's reload of that history from disk (listing,
// reading and parsing every result file), and their ratio.
//
//   bench_resultspage [sessions]

#include "resourcehandler.h"
#include "resultspage.h"
#include "selectablescrollwidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kRounds = 5;

std::string result(const std::string& testId, double score, int config)
{
    return "{\"results\": [{\"version\": 1, \"test_id\": \"" + testId
           + "\", \"result_id\": 0, \"status\": \"OK\", \"error_string\": \"\", \"score\": " + std::to_string(score)
           + ", \"unit\": \"points\", \"load_time\": 812, \"elapsed_time\": 30000, \"measured_time\": 29500, "
             "\"compute_result\": {\"configId\": "
           + std::to_string(config)
           + ", \"platformId\": 0, \"deviceId\": 0, \"iteration_count\": 1200, \"device_vendor\": \"Vendor\", "
             "\"device_name\": \"Device\", \"device_type\": \"GPU\", \"device_driver\": \"1.0\"}}]}\n";
}

void writeHistory(const QString& resultsDir, const tfw::TestList& tests, int sessions)
{
    const QDateTime base(QDate(2014, 1, 1), QTime(0, 0, 0));
    for (int s = 0; s < sessions; ++s) {
        const QString dir = resultsDir + "/" + base.addSecs(s * 3600).toString("yyyy-MM-dd_hh-mm-ss");
        QDir().mkpath(dir);
        for (size_t t = 0; t < tests.size(); ++t) {
            QFile f(dir + "/" + QString::fromStdString(tests[t].test_id) + ".json");
            f.open(QIODevice::WriteOnly);
            // Scores that rise now and then, so the best results change over the history.
            f.write(QByteArray::fromStdString(result(tests[t].test_id, 1000 + (s * 37 + int(t) * 11) % 997, s % 3)));
        }
        QFile c(dir + "/configurations");
        c.open(QIODevice::WriteOnly);
        c.write("CPU: Processor\nGPU: Graphics\nCPU-iGPU: Both\n");
    }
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
        // What the event loop does between two deliveries in the program: untimed.
        QCoreApplication::processEvents();
    }
    return *std::min_element(times.begin(), times.end());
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
    const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    handler->loadDictionary();
    QtUI::ResultsPage page;
    page.resize(1600, 900);
    QObject::connect(handler, &QtUI::ResourceHandler::sendTestList, &page, &QtUI::ResultsPage::onTestListReceived);
    handler->loadTestList();
    const tfw::TestList tests = page.receivedTestList();
    writeHistory(handler->resultsPath(), tests, sessions);

    std::vector<std::string> entries;
    QObject::connect(handler, &QtUI::ResourceHandler::sendResultHistoryEntries,
                     [&entries](const std::vector<std::string>& e) { entries = e; });
    const double reference = bestMilliseconds([&] { handler->loadResultHistory(); });
    const double rebuild = bestMilliseconds([&] { page.onResultHistoryEntriesReceived(entries); });

    const int rows = page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget")->count();
    if (entries.size() != size_t(sessions) || rows != sessions + 1 || page.bestTestResults().size() != tests.size()
        || page.shownResults().size() != tests.size()) {
        std::fprintf(stderr, "unexpected page: %zu entries, %d rows, %zu best, %zu shown\n", entries.size(), rows,
                     page.bestTestResults().size(), page.shownResults().size());
        return 1;
    }
    std::printf("sessions: %d of %zu results\n", sessions, tests.size());
    std::printf("page rebuild:              %8.3f ms per session\n", rebuild / sessions);
    std::printf("history reload (disk):     %8.3f ms per session\n", reference / sessions);
    std::printf("ratio rebuild/reload:      %8.2f\n", rebuild / reference);
    return 0;
}
