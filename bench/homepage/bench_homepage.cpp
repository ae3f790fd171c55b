// From a synchronised test list to the rows of the three tabs that show it, as at start-up: the
// resource handler reads a list of 1, 10 and 14 times the built-in one (7 tests; every copy
// with test ids and groups of its own), hands it to the Home, Results and Compare pages of one
// hidden window, and the events that the new rows posted are then delivered. Printed for each
// size: the reading, each page and the events, in all and per test, and the growth from one
// size to the next beside the growth of the list (equal for time linear in the list). 14 copies
// (98 tests) come near the bound on a list's tests, which a start should build in a second or two.
//
// With a byte count, every test's title and description are lengthened (texts that are no
// dictionary key show as they are) so that the file has about that many bytes.
//
//   bench_homepage [rounds] [copies...] [--bytes N]   (the best of the rounds; 3 by default;
//                                                     1, 10 and 14 copies by default)

#include "comparepage.h"
#include "homepage.h"
#include "resourcehandler.h"
#include "resultspage.h"
#include "scrollwidget.h"

#include <QApplication>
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


struct Times
{
    double reading = 0; // the file read and parsed, and the handler's log
    double home = 0;
    double results = 0;
    double compare = 0;
    double events = 0;
    double all() const { return reading + home + results + compare + events; }
};

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string toJson(const tfw::TestList& list)
{
    std::string json = "[\n";
    for (size_t i = 0; i < list.size(); ++i) {
        const tfw::TestInfo& t = list[i];
        std::string apis;
        for (const tfw::Version& v : t.minimum_api) {
            apis += std::string(apis.empty() ? "" : ", ") + "{\"type\": " + quoted(v.typeString())
                    + ", \"major\": " + std::to_string(v.major) + ", \"minor\": " + std::to_string(v.minor) + "}";
        }
        std::string subresults;
        for (const std::string& s : t.subresults)
            subresults += std::string(subresults.empty() ? "" : ", ") + quoted(s);
        json += "  {\"version\": " + std::to_string(t.version) + ", \"test_id\": " + quoted(t.test_id)
                + ", \"title\": " + quoted(t.title) + ", \"group\": " + quoted(t.group)
                + ", \"description\": " + quoted(t.description) + ", \"subresults\": [" + subresults
                + "], \"minimum_api\": [" + apis + "], \"multi_context_enabled\": "
                + (t.multi_context_enabled ? "true" : "false") + ", \"run_order\": " + std::to_string(t.run_order)
                + ", \"force_running_alone\": " + (t.force_running_alone ? "true" : "false") + "}"
                + (i + 1 < list.size() ? ",\n" : "\n");
    }
    return json + "]\n";
}

tfw::TestList copies(const tfw::TestList& builtin, int count)
{
    tfw::TestList list;
    for (int c = 0; c < count; ++c) {
        for (tfw::TestInfo info : builtin) {
            if (c > 0) {
                info.test_id += "_" + std::to_string(c);
                info.group += "_" + std::to_string(c);
            }
            info.run_order += int(builtin.size()) * c;
            list.push_back(info);
        }
    }
    return list;
}

int rowsOf(QWidget* page, const char* list)
{
    auto* rows = page->findChild<ScrollWidget*>(QString::fromLatin1(list));
    return rows ? rows->count() : -1;
}

// One start-up's delivery of the list in the synchronised folder to new pages.
Times deliver(QtUI::ResourceHandler* handler, size_t tests)
{
    QWidget window;
    auto* home = new QtUI::HomePage(&window);
    auto* results = new QtUI::ResultsPage(&window);
    auto* compare = new QtUI::ComparePage(&window);
    // What the pages' own making posted is delivered before the clock starts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    Times times;
    QElapsedTimer page;
    auto timed = [&page](double& into, auto&& receive) {
        page.start();
        receive();
        into = page.nsecsElapsed() / 1e6;
    };
    const auto connection = QObject::connect(handler, &QtUI::ResourceHandler::sendTestList, [&](const tfw::TestList& l) {
        timed(times.home, [&] { home->onTestListReceived(l); });
        timed(times.results, [&] { results->onTestListReceived(l); });
        timed(times.compare, [&] { compare->onTestListReceived(l); });
    });
    QElapsedTimer clock;
    clock.start();
    handler->loadTestList();
    times.reading = clock.nsecsElapsed() / 1e6 - times.home - times.results - times.compare;
    clock.start();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    times.events = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);

    if (home->testRows().size() != int(tests) || rowsOf(results, "resultsScrollWidget") < int(tests)
        || rowsOf(compare, "testListWidget") < int(tests)) {
        std::fprintf(stderr, "bench_homepage: %zu tests gave %d, %d and %d rows\n", tests, int(home->testRows().size()),
                     rowsOf(results, "resultsScrollWidget"), rowsOf(compare, "testListWidget"));
        std::exit(1);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    // A private home: the synchronised folder lies below it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> scales;
    long long bytes = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--bytes" && i + 1 < argc)
            bytes = std::atoll(argv[++i]);
        else
            scales.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (scales.empty())
        scales = {1, 10, 14};

    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    tfw::TestList builtin;
    {
        const auto c = QObject::connect(handler, &QtUI::ResourceHandler::sendTestList,
                                        [&builtin](const tfw::TestList& l) { builtin = l; });
        handler->loadTestList();
        QObject::disconnect(c);
    }
    if (builtin.empty()) {
        std::fprintf(stderr, "bench_homepage: no built-in test list\n");
        return 1;
    }
    QDir().mkpath(handler->configPath());
    const QString file = handler->configPath() + "/" + handler->testListFileName();

    std::printf("test list to built rows (Home, Results and Compare), best of %d rounds\n", rounds);
    std::printf("%6s %6s %9s %9s %9s %9s %9s %10s %9s %7s %7s\n", "size", "tests", "read ms", "home ms", "results",
                "compare", "events", "all ms", "ms/test", "growth", "of list");
    double previous = 0;
    size_t previousTests = 0;
    for (int scale : scales) {
        tfw::TestList list = copies(builtin, scale);
        if (bytes > 0) {
            const size_t padding = size_t(bytes) / (2 * list.size());
            for (tfw::TestInfo& info : list) {
                info.title += " " + std::string(padding, 'T');
                info.description += " " + std::string(padding, 'D');
            }
        }
        QFile out(file);
        const std::string json = toJson(list);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(json.data(), qint64(json.size())) != qint64(json.size())) {
            std::fprintf(stderr, "bench_homepage: cannot write %s\n", qPrintable(file));
            return 1;
        }
        out.close();
        Times best;
        for (int r = 0; r < rounds; ++r) {
            const Times t = deliver(handler, list.size());
            if (r == 0 || t.all() < best.all())
                best = t;
        }
        const double all = best.all();
        std::printf("%5dx %6zu %9.1f %9.1f %9.1f %9.1f %9.1f %10.1f %9.3f", scale, list.size(), best.reading, best.home,
                    best.results, best.compare, best.events, all, all / double(list.size()));
        if (previous > 0)
            std::printf(" %7.1f %7.1f", all / previous, double(list.size()) / double(previousTests));
        std::printf("\n");
        std::fflush(stdout);
        previous = all;
        previousTests = list.size();
    }
    std::printf("growth: all ms over the size before, beside the list's tests over the size before\n");
    return 0;
}
