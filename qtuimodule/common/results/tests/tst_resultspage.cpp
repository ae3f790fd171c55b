#include "comparepage.h"
#include "resourcehandler.h"
#include "resultspage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextStream>

#include <map>
#include <string>
#include <vector>

using QtUI::ResultsPage;

namespace {

struct Item
{
    std::string testId;
    double score;
    int configId = 0;
    tfw::ResultStatus status = tfw::OK;
};

// One stored run: its directory name, its "configurations" lines and one result per test.
struct Session
{
    std::string directory;
    std::vector<std::string> configurations;
    std::vector<std::vector<Item>> results;
};

using Sessions = std::vector<Session>;
// Test id to the scores of its best result, item by item.
using Scores = std::map<std::string, std::vector<double>>;

void writeSessions(const Sessions& sessions)
{
    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    QDir(handler->resultsPath()).removeRecursively();
    for (const Session& session : sessions) {
        const QString dir = handler->resultsPath() + "/" + QString::fromStdString(session.directory);
        QVERIFY(QDir().mkpath(dir));
        QFile configurations(dir + "/configurations");
        QVERIFY(configurations.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream lines(&configurations);
        for (const std::string& line : session.configurations)
            lines << QString::fromStdString(line) << "\n";
        for (const std::vector<Item>& items : session.results) {
            tfw::TestResult result;
            for (const Item& item : items) {
                tfw::ResultItem r;
                r.test_id = item.testId;
                r.score = item.score;
                r.status = item.status;
                r.compute_result.configId = item.configId;
                r.compute_result.device_name = "Device";
                result.results.push_back(r);
            }
            QFile file(dir + "/" + QString::fromStdString(items.front().testId) + ".json");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write(QByteArray::fromStdString(result.toJsonString(0)));
        }
    }
}

Scores scoresOf(const tfw::TestResultList& results)
{
    Scores scores;
    for (const tfw::TestResult& result : results) {
        for (const tfw::ResultItem& item : result.results)
            scores[result.results.front().test_id].push_back(item.score);
    }
    return scores;
}

} // namespace

Q_DECLARE_METATYPE(Sessions)
Q_DECLARE_METATYPE(Scores)
Q_DECLARE_METATYPE(QtUI::BestConfigs)

class TestResultsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
    }

    void bestResults_data()
    {
        QTest::addColumn<Sessions>("sessions");
        QTest::addColumn<Scores>("scores");
        QTest::addColumn<QtUI::BestConfigs>("configs");
        const std::string first = "2026-01-01_10-00-00";
        const std::string second = "2026-01-02_10-00-00";
        QTest::newRow("equal scores keep the older session")
            << Sessions{{first, {"CPU A"}, {{{"cl_fft", 100}}}}, {second, {"CPU B"}, {{{"cl_fft", 100}}}}}
            << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{{"cl_fft", "CPU A"}};
        QTest::newRow("a multi-device run competes with its sum")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100}}}},
                        {second, {"GPU 1", "GPU 2", "GPU 1 + GPU 2"},
                         {{{"cl_fft", 60, 0}, {"cl_fft", 50, 2}}}}}
            << Scores{{"cl_fft", {110}}} << QtUI::BestConfigs{{"cl_fft", "GPU 1 + GPU 2"}};
        QTest::newRow("a failed item leaves the session out")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100}}}},
                        {second, {"GPU"}, {{{"cl_fft", 500}, {"cl_fft", 10, 0, tfw::FAILED}}}}}
            << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{{"cl_fft", "CPU"}};
        QTest::newRow("graphics items improve position by position")
            << Sessions{{first, {"CPU"}, {{{"gl_manhattan", 10}, {"gl_manhattan", 20}, {"gl_manhattan", 30}}}},
                        {second, {"CPU"}, {{{"gl_manhattan", 15}, {"gl_manhattan", 5}, {"gl_manhattan", 40}}}}}
            << Scores{{"gl_manhattan", {15, 20, 40}}} << QtUI::BestConfigs{};
        QTest::newRow("different item counts leave the best alone")
            << Sessions{{first, {"CPU"}, {{{"gl_manhattan", 10}, {"gl_manhattan", 20}}}},
                        {second, {"CPU"}, {{{"gl_manhattan", 90}, {"gl_manhattan", 90}, {"gl_manhattan", 90}}}}}
            << Scores{{"gl_manhattan", {10, 20}}} << QtUI::BestConfigs{};
        QTest::newRow("battery items stay together")
            << Sessions{{first, {"CPU"}, {{{"gl_basalt_battery", 10}, {"gl_basalt_battery", 80}}}},
                        {second, {"CPU"}, {{{"gl_basalt_battery", 20}, {"gl_basalt_battery", 40}}}}}
            << Scores{{"gl_basalt_battery", {20, 40}}} << QtUI::BestConfigs{};
        QTest::newRow("configuration index outside the file")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100, 3}}}}} << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{};
    }

    void bestResults()
    {
        QFETCH(Sessions, sessions);
        QFETCH(Scores, scores);
        QFETCH(QtUI::BestConfigs, configs);
        writeSessions(sessions);
        ResultsPage results;
        QtUI::ComparePage compare;
        connect(&results, &ResultsPage::sendBestResults, &compare, &QtUI::ComparePage::onResultsReceived);
        connect(&results, &ResultsPage::sendBestConfigs, &compare, &QtUI::ComparePage::onConfigsReceived);
        connect(QtUI::ResourceHandler::instance(), &QtUI::ResourceHandler::sendResultHistoryEntries, &results,
                &ResultsPage::onResultHistoryEntriesReceived);
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(scoresOf(compare.ownBestResults()), scores);
        QCOMPARE(compare.ownConfigNames(), configs);

        // The same history again changes nothing.
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(scoresOf(results.bestTestResults()), scores);
        QCOMPARE(results.bestConfigNames(), configs);
    }

    void emptyHistoryEmptiesTheBestResultsOnly()
    {
        writeSessions({{"2026-01-01_10-00-00", {"CPU"}, {{{"cl_fft", 100}}}}});
        ResultsPage results;
        connect(QtUI::ResourceHandler::instance(), &QtUI::ResourceHandler::sendResultHistoryEntries, &results,
                &ResultsPage::onResultHistoryEntriesReceived);
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(results.bestTestResults().size(), size_t(1));

        int bestResults = 0;
        int bestConfigs = 0;
        connect(&results, &ResultsPage::sendBestResults, this,
                [&](const tfw::TestResultList& list) { bestResults += list.empty() ? 1 : 100; });
        connect(&results, &ResultsPage::sendBestConfigs, this, [&] { ++bestConfigs; });
        results.onResultHistoryEntriesReceived({});
        QCOMPARE(bestResults, 1);
        QCOMPARE(bestConfigs, 0);
        QVERIFY(results.bestTestResults().empty());
        QCOMPARE(results.bestConfigNames(), (QtUI::BestConfigs{{"cl_fft", "CPU"}}));
    }
};

QTEST_MAIN(TestResultsPage)
#include "tst_resultspage.moc"
