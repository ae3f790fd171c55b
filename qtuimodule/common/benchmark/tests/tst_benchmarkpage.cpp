#include "benchmarkpage.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "testmode.h"

#include "ulmora/scriptedbackend.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using QtUI::BenchmarkPage;

namespace {

constexpr int kSignalWaitMs = 5000;

} // namespace

class TestBenchmarkPage : public QObject
{
    Q_OBJECT

    std::shared_ptr<ulmora::ScriptedBackend> backend;

    static QtUI::ResourceHandler* handler() { return QtUI::ResourceHandler::instance(); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
    }

    void constructionMakesAnIdleHiddenWindow()
    {
        BenchmarkPage page;
        QVERIFY(!page.isRunning());
        QVERIFY(page.isHidden());
        QVERIFY(page.isWindow());
        QCOMPARE(page.selectedDeviceIndex(), -1);
        // The page made the run guard, before any setup: no flags, no path.
        QCOMPARE(QtUI::TestMode::instance()->flags(), 0);
        QVERIFY(QtUI::TestMode::instance()->logPath().empty());
    }

    void startEntersTheGuardAndAsksForTheFirstDescriptor()
    {
        BenchmarkPage page;
        std::vector<std::string> queried;
        connect(&page, &BenchmarkPage::queryDescriptor, this,
                [&queried](const std::string& id) { queried.push_back(id); });
        page.onStartButtonClicked({"cl_fft", "cl_tvl1"});
        QVERIFY(page.isRunning());
        QVERIFY(QtUI::TestMode::instance()->isActive());
        QCOMPARE(handler()->pendingCount(), 2);
        QVERIFY(!handler()->sessionDirectory().isEmpty());
        QCOMPARE(queried, std::vector<std::string>{"cl_fft"});
        QCOMPARE(page.pendingTestIds(), (std::vector<std::string>{"cl_fft", "cl_tvl1"}));

        page.onDescriptorReceived("cl_fft", R"({"test_id": "cl_fft", "factory_method": "fft"})");
        QVERIFY(page.isRunning());

        page.onResultValidationReceived("cl_fft");
        QCOMPARE(page.pendingTestIds(), std::vector<std::string>{"cl_tvl1"});
        QCOMPARE(handler()->pendingCount(), 1);
        page.onConnectionLost();
    }

    void stops_data()
    {
        QTest::addColumn<int>("cause");
        QTest::newRow("wrong descriptor") << 0;
        QTest::newRow("wrong validation") << 1;
        QTest::newRow("connection lost") << 2;
    }

    void stops()
    {
        QFETCH(int, cause);
        BenchmarkPage page;
        QSignalSpy enable(&page, &BenchmarkPage::enableStartButton);
        QSignalSpy closed(&page, &BenchmarkPage::benchmarkClosed);
        QSignalSpy finished(&page, &BenchmarkPage::benchmarkFinished);
        page.onStartButtonClicked({"cl_fft"});
        if (cause == 0)
            page.onDescriptorReceived("cl_other", "{}");
        else if (cause == 1)
            page.onResultValidationReceived("cl_other");
        else
            page.onConnectionLost();
        QVERIFY(!page.isRunning());
        QVERIFY(!QtUI::TestMode::instance()->isActive());
        QVERIFY(handler()->sessionDirectory().isEmpty());
        QCOMPARE(enable.count(), 1);
        QCOMPARE(enable[0][0].toBool(), true);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(finished.count(), 0);
        // An answer that comes after the stop is dropped.
        page.onDescriptorReceived("cl_fft", "{}");
        QCOMPARE(closed.count(), 1);
    }

    void closingDuringARunEndsIt()
    {
        BenchmarkPage page;
        QSignalSpy closed(&page, &BenchmarkPage::benchmarkClosed);
        page.onStartButtonClicked({"cl_fft"});
        QVERIFY(page.close());
        QVERIFY(!page.isRunning());
        QVERIFY(!QtUI::TestMode::instance()->isActive());
        QVERIFY(handler()->sessionDirectory().isEmpty());
        QCOMPARE(closed.count(), 1);
    }

    void connectionLossBeforeAnyRunClosesThePage()
    {
        BenchmarkPage page;
        QSignalSpy enable(&page, &BenchmarkPage::enableStartButton);
        QSignalSpy closed(&page, &BenchmarkPage::benchmarkClosed);
        page.onConnectionLost();
        QCOMPARE(enable.count(), 1);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!page.isRunning());
    }

    void emptyRunFinishesAtOnce()
    {
        BenchmarkPage page;
        QSignalSpy finished(&page, &BenchmarkPage::benchmarkFinished);
        QSignalSpy closed(&page, &BenchmarkPage::benchmarkClosed);
        page.onStartButtonClicked({});
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished[0][0].value<tfw::TestResultList>().empty());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!page.isRunning());
    }

    void networkErrorStopsTheRunOnce()
    {
        BenchmarkPage page;
        QSignalSpy reported(&page, &BenchmarkPage::networkError);
        // A second run must not add a second connection to the manager's error.
        page.onStartButtonClicked({"cl_fft"});
        page.onConnectionLost();
        page.onStartButtonClicked({"cl_fft"});
        page.onStartButtonClicked({"cl_fft"});
        emit QtUI::NetworkManager::instance()->networkError(0x1000, "no route");
        QVERIFY(!page.isRunning());
        QVERIFY(reported.wait(kSignalWaitMs));
        QCOMPARE(reported.count(), 1);
        // Closed at the stop: the manager's errors no longer reach the page.
        emit QtUI::NetworkManager::instance()->networkError(0x1000, "no route");
        QTest::qWait(600);
        QCOMPARE(reported.count(), 1);
    }
};

QTEST_MAIN(TestBenchmarkPage)
#include "tst_benchmarkpage.moc"
