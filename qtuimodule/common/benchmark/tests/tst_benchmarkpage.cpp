// The benchmark page's window and the parts of a run that end before a test surface is made.
// Whole runs with the fixture plug-ins are in tst_benchmarkrun.

#include "benchmarkpage.h"
#include "loadingscreen.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "testmode.h"

#include "ulmora/localbackend.h"
#include "ulmora/scriptedbackend.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using QtUI::BenchmarkPage;

namespace {

// Upper bound in milliseconds for waiting on a signal or on the network manager's answers. These
// waits end as soon as their condition holds, so the whole five seconds pass only when a check is
// about to fail.
constexpr int kSignalWaitMs = 5000;

} // namespace

// Drives the page directly against a scripted service. Qt Test calls initTestCase() once, then the
// tests in the order declared, with cleanup() after each; a slot ending in _data supplies the rows
// for the test of that name. Most tests hold "startTest", which leaves a run waiting for its first
// descriptor, act on the page, then release the request and wait in Window::drained(). The
// backend, the resource handler, the run guard and the override cursor outlive a single test, so a
// test has to leave them as it found them.
class TestBenchmarkPage : public QObject
{
    Q_OBJECT

    std::shared_ptr<ulmora::ScriptedBackend> backend;

    // The checks look at a run's bookkeeping through this shared instance: the pending count and
    // session directory after a start, and the results folder on disk.
    static QtUI::ResourceHandler* handler() { return QtUI::ResourceHandler::instance(); }

    // A shown stand-in for the main window with the page inside, wired to the network manager
    // as the main window wires it.
    struct Window
    {
        // Held by value, so it goes with the Window. It owns the page as its Qt child and is also
        // the context of the two counting lambdas, which are disconnected when it is destroyed.
        QWidget parent;
        BenchmarkPage* page;
        int queries = 0;
        int answers = 0;
        Window()
        {
            // Shown at an ordinary size first, so a test can tell that it was the page that took
            // the window to full screen.
            parent.resize(1280, 768);
            parent.show();
            page = new BenchmarkPage(&parent);
            // An explicit hide() keeps Qt from showing the page along with its parent later; it
            // appears when it is itself shown.
            page->hide();
            QtUI::NetworkManager* manager = QtUI::NetworkManager::instance();
            QObject::connect(page, &BenchmarkPage::queryDescriptor, manager,
                             &QtUI::NetworkManager::onDescriptorQueryReceived);
            QObject::connect(manager, &QtUI::NetworkManager::sendDescriptor, page, &BenchmarkPage::onDescriptorReceived);
            // Connected after the page's own connections, and Qt calls the slots of a signal in
            // connection order. The page has therefore handled a descriptor by the time it is
            // counted in answers, and drained() returning true means the page is done with it.
            QObject::connect(page, &BenchmarkPage::queryDescriptor, &parent, [this] { ++queries; });
            QObject::connect(manager, &QtUI::NetworkManager::sendDescriptor, &parent, [this] { ++answers; });
        }
        // Until the network manager has answered every request of this window, so no answer
        // reaches the page of the next test. The scripted service answers every request.
        bool drained() { return QTest::qWaitFor([this] { return answers >= queries; }, kSignalWaitMs); }
    };

private slots:
    void initTestCase()
    {
        // Qt builds its settings and standard paths from these two names, so they are set before a
        // page or handler is made.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        // Kept in a member as well as handed to the services, so a test can hold, release and
        // script answers while the network manager uses the same object.
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
    }

    // Runs after a failed test too. The override cursor belongs to the whole application, so a
    // blank one left by a page that was not hidden properly is caught here, at the test that
    // caused it.
    void cleanup()
    {
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A test that returned at a failed check may not have reached its own release, and the
        // hold would carry over to the next test.
        backend->release("startTest");
    }

    void constructionMakesAHiddenChildOfItsParent()
    {
        QWidget parent;
        BenchmarkPage page(&parent);
        QVERIFY(!page.isRunning());
        QVERIFY(!page.isWindow());
        QCOMPARE(page.parentWidget(), &parent);
        // The size comes from the primary screen, not from the parent, which has not been shown or
        // resized here.
        QCOMPARE(page.size(), QGuiApplication::primaryScreen()->geometry().size());
        // -1 stands for no device chosen; 0 is already the first device.
        QCOMPARE(page.selectedDeviceIndex(), -1);
        QCOMPARE(page.focusPolicy(), Qt::StrongFocus);
        // The page made the run guard, before any setup: no flags, no path.
        QCOMPARE(QtUI::TestMode::instance()->flags(), 0);
        QVERIFY(QtUI::TestMode::instance()->logPath().empty());

        // The control panel is never shown; the user acts through the keys.
        QVERIFY(page.findChild<QWidget*>("controlPanel")->isHidden());
        QVERIFY(page.findChild<QLabel*>("topLine")->isHidden());
        auto* bar = page.findChild<QProgressBar*>("progressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);

        auto* poll = page.findChild<QTimer*>("progressTimer");
        auto* start = page.findChild<QTimer*>("startTimer");
        QCOMPARE(poll->interval(), 50);
        QCOMPARE(start->interval(), 3000);
        QVERIFY(start->isSingleShot());
        // Qt's default coarse timers may be off by 5 percent, which is 150 ms on a pause of 3000
        // ms; a precise timer keeps to milliseconds.
        QCOMPARE(start->timerType(), Qt::PreciseTimer);
        QVERIFY(!poll->isActive() && !start->isActive());

        // Two keystrokes: Meta alone, then Tab; not the single combination Meta+Tab.
        auto* action = page.findChild<QAction*>("focusLostAction");
        QVERIFY(page.actions().contains(action));
        QCOMPARE(action->shortcut().count(), 2);
        QCOMPARE(action->shortcut(), QKeySequence(Qt::META, Qt::Key_Tab));
        QVERIFY(action->shortcut() != QKeySequence(Qt::META | Qt::Key_Tab));
    }

    // Checks one of two branches, depending on the pixel ratio of the process. Qt reads
    // QT_SCALE_FACTOR when the application starts, so covering both takes two processes rather
    // than two rows.
    void styleSheetsFollowThePixelRatio()
    {
        BenchmarkPage page;
        // A second run of this test sets QT_SCALE_FACTOR=2.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
            QCOMPARE(page.devicePixelRatioF(), 2.0);
        // Anything above 1.0 counts, so a ratio of 1.25 already takes the retina images.
        const bool retina = page.devicePixelRatioF() > 1.0;
        const QString logo = page.findChild<QLabel*>("logoLabel")->styleSheet();
        const QString stop = page.findChild<QPushButton*>("stopButton")->styleSheet();
        const QString skip = page.findChild<QPushButton*>("skipButton")->styleSheet();
        QCOMPARE(BenchmarkPage::retinaButtonStyle("stop"),
                 QString("QPushButton#stopButton     {         border-image: url(:/retina_stop.png) 0 0 0 0 stetch "
                         "stretch;     }         QPushButton#stopButton:hover     {         border-image: "
                         "url(:/retina_stop_hover.png) 0 0 0 0 stetch stretch;     }"));
        // At a ratio of 1 the three widgets carry no style sheet of their own and the page's sheet
        // supplies the plain images. A sheet set on a widget would take precedence over that.
        if (!retina) {
            QVERIFY(logo.isEmpty() && stop.isEmpty() && skip.isEmpty());
            QVERIFY(page.styleSheet().contains("url(:/stop.png)"));
            return;
        }
        QCOMPARE(logo, QString("QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
        QCOMPARE(stop, BenchmarkPage::retinaButtonStyle("stop"));
        QCOMPARE(skip, BenchmarkPage::retinaButtonStyle("skip"));
        QVERIFY(skip.contains("url(:/retina_skip_hover.png)"));
    }

    void showingCoversTheParentWithoutCursor_data()
    {
        QTest::addColumn<bool>("foreignCursor");
        QTest::addColumn<bool>("closeAfterHide");
        QTest::newRow("hidden") << false << false;
        QTest::newRow("hidden, then closed") << false << true;
        QTest::newRow("another cursor set before") << true << true;
    }

    void showingCoversTheParentWithoutCursor()
    {
        QFETCH(bool, foreignCursor);
        QFETCH(bool, closeAfterHide);
        // Qt keeps override cursors as a stack. In this row it goes from wait, to wait and blank
        // while the page is shown, back to wait after hide(), and is empty after the test's own
        // restore. A page that popped once too often would remove the wait cursor.
        if (foreignCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        Window window;
        QVERIFY(!window.parent.isFullScreen());
        window.page->show();
        QVERIFY(window.parent.isFullScreen());
        QCOMPARE(window.page->geometry(), window.parent.rect());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
        // The page lies above everything else of its parent and follows its size.
        QWidget* atCentre = window.parent.childAt(window.parent.rect().center());
        QVERIFY(atCentre == window.page || window.page->isAncestorOf(atCentre));
        window.parent.resize(window.parent.size() - QSize(100, 100));
        // Compared straight after the resize with no wait between, so the page has to follow
        // within the call.
        QCOMPARE(window.page->size(), window.parent.size());

        window.page->hide();
        if (closeAfterHide)
            window.page->close();
        // Only the page's own cursor goes.
        if (foreignCursor) {
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            QApplication::restoreOverrideCursor();
        }
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void startShowsTheLoadingScreenAndAsksForTheFirstDescriptor()
    {
        // With the request held, the run stays on its loading screen with the first descriptor
        // outstanding for as long as the test needs.
        backend->hold("startTest");
        Window window;
        QSignalSpy started(window.page, &BenchmarkPage::benchmarkStarted);
        std::vector<std::string> queried;
        connect(window.page, &BenchmarkPage::queryDescriptor, this,
                [&queried](const std::string& id) { queried.push_back(id); });
        window.page->onStartButtonClicked({"cl_fft", "cl_tvl1"});
        QVERIFY(window.page->isRunning());
        QVERIFY(QtUI::TestMode::instance()->isActive());
        // The first test still counts as pending while its descriptor is on the way, so both ids
        // are there although one has been asked for.
        QCOMPARE(handler()->pendingCount(), 2);
        QVERIFY(!handler()->sessionDirectory().isEmpty());
        // Descriptors are asked for one at a time; the request for "cl_tvl1" has to wait until the
        // first test is over.
        QCOMPARE(queried, std::vector<std::string>{"cl_fft"});
        QCOMPARE(window.page->pendingTestIds(), (std::vector<std::string>{"cl_fft", "cl_tvl1"}));
        QCOMPARE(started.count(), 1);
        QVERIFY(window.page->isVisible());

        auto* screen = window.page->findChild<LoadingScreen*>();
        QVERIFY(screen && screen->isVisible());
        QCOMPARE(screen->size(), window.page->size());
        // It follows the window into full screen, however late that comes.
        window.parent.resize(window.parent.size() - QSize(10, 10));
        QCOMPARE(screen->size(), window.page->size());
        QCOMPARE(screen->findChild<QProgressBar*>("progressBar")->maximum(), 0); // busy

        // A second start while this run goes on changes nothing.
        window.page->onStartButtonClicked({"cl_bitcoin"});
        QCOMPARE(queried.size(), size_t(1));
        QCOMPARE(window.page->pendingTestIds().size(), size_t(2));

        QTest::keyClick(window.page, Qt::Key_Escape);
        QVERIFY(!window.page->isRunning());
        QVERIFY(!window.page->findChild<LoadingScreen*>());
        // Releasing after the stop lets the outstanding answer arrive while this window still
        // exists; drained() then waits for it.
        backend->release("startTest");
        QVERIFY(window.drained());
    }

    void keysWhileLoading_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("pressedHere");  // else pressed on another window, let go here
        QTest::addColumn<bool>("stops");
        QTest::newRow("Escape stops") << int(Qt::Key_Escape) << true << true;
        QTest::newRow("Escape pressed elsewhere") << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Space skips nothing yet") << int(Qt::Key_Space) << true << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << true << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << true << false;
    }

    void keysWhileLoading()
    {
        QFETCH(int, key);
        QFETCH(bool, pressedHere);
        QFETCH(bool, stops);
        backend->hold("startTest");
        Window window;
        QSignalSpy skipped(window.page, &BenchmarkPage::skipClicked);
        QSignalSpy stopped(window.page, &BenchmarkPage::stopClicked);
        window.page->onStartButtonClicked({"cl_fft"});
        // In the row "pressed elsewhere" the page gets a release without a press, as when a key
        // goes down in another window and comes up here. Such a release must not stop the run.
        if (pressedHere)
            QTest::keyPress(window.page, Qt::Key(key));
        QTest::keyRelease(window.page, Qt::Key(key));
        QCOMPARE(window.page->isRunning(), !stops);
        QCOMPARE(stopped.count(), stops ? 1 : 0);
        QCOMPARE(skipped.count(), 0);
        // Neither a focus loss: the loading screen is no measured test.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(window.page, &out);
        QCOMPARE(window.page->isRunning(), !stops);
        // Ends the run in the rows where the key did not. After Escape no run is left, and a
        // connection loss between runs changes nothing.
        window.page->onConnectionLost();
        backend->release("startTest");
        QVERIFY(window.drained());
    }

    void focusShortcutStopsAndReportsLater()
    {
        backend->hold("startTest");
        Window window;
        QSignalSpy lost(window.page, &BenchmarkPage::focusLost);
        QSignalSpy closed(window.page, &BenchmarkPage::benchmarkClosed);
        window.page->onStartButtonClicked({"cl_fft"});
        window.page->findChild<QAction*>("focusLostAction")->trigger();
        QVERIFY(!window.page->isRunning());
        QCOMPARE(closed.count(), 1);
        // The run closes within trigger(), but focusLost comes later from the event loop, which
        // the wait below runs. A receiver therefore finds the page already closed when it hears of
        // the loss.
        QCOMPARE(lost.count(), 0);
        QVERIFY(lost.wait(kSignalWaitMs));
        QCOMPARE(lost.count(), 1);
        backend->release("startTest");
        QVERIFY(window.drained());
    }

    void stops_data()
    {
        QTest::addColumn<int>("cause");
        QTest::newRow("descriptor of a test never asked for") << 0;
        QTest::newRow("validation of a test never asked for") << 1;
        QTest::newRow("connection lost") << 2;
        QTest::newRow("closed") << 3;
    }

    // Four causes with one outcome: the page is hidden, the run guard is off, no session is open,
    // the start button is enabled once and the run is closed once. benchmarkFinished stays silent,
    // since a stopped run has no results to hand on.
    void stops()
    {
        QFETCH(int, cause);
        backend->hold("startTest");
        Window window;
        QSignalSpy enable(window.page, &BenchmarkPage::enableStartButton);
        QSignalSpy closed(window.page, &BenchmarkPage::benchmarkClosed);
        QSignalSpy finished(window.page, &BenchmarkPage::benchmarkFinished);
        window.page->onStartButtonClicked({"cl_fft"});
        // "cl_other" is not in the run, so its descriptor or validation cannot belong to a request
        // of this page.
        if (cause == 0)
            window.page->onDescriptorReceived("cl_other", "{}");
        else if (cause == 1)
            window.page->onResultValidationReceived("cl_other");
        else if (cause == 2)
            window.page->onConnectionLost();
        else
            QVERIFY(window.page->close());
        QVERIFY(!window.page->isRunning());
        QVERIFY(window.page->isHidden());
        QVERIFY(!QtUI::TestMode::instance()->isActive());
        QVERIFY(handler()->sessionDirectory().isEmpty());
        QCOMPARE(enable.count(), 1);
        QCOMPARE(enable[0][0].toBool(), true);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(finished.count(), 0);
        // The answer to the request comes after the stop and starts nothing.
        backend->release("startTest");
        QVERIFY(window.drained());
        // An idle start timer shows that the late descriptor did not schedule a test.
        QVERIFY(!window.page->findChild<QTimer*>("startTimer")->isActive());
        QCOMPARE(closed.count(), 1);
    }

    void connectionLossBetweenRunsLeavesThePage()
    {
        Window window;
        QSignalSpy enable(window.page, &BenchmarkPage::enableStartButton);
        QSignalSpy closed(window.page, &BenchmarkPage::benchmarkClosed);
        QSignalSpy stopped(window.page, &BenchmarkPage::stopClicked);
        // Before any run, and after one.
        window.page->onConnectionLost();
        // A run without tests opens and closes within this call, so the single enable, close and
        // stop counted below all come from it. The connection losses before and after it add none.
        window.page->onStartButtonClicked({});
        QCOMPARE(closed.count(), 1);
        window.page->onConnectionLost();
        QCOMPARE(enable.count(), 1);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!window.page->isRunning());
        QVERIFY(!QtUI::TestMode::instance()->isActive());
    }

    void emptyRunFinishesAtOnce()
    {
        Window window;
        QSignalSpy finished(window.page, &BenchmarkPage::benchmarkFinished);
        QSignalSpy closed(window.page, &BenchmarkPage::benchmarkClosed);
        // Earlier tests may have left sessions in the folder, so the number is taken before the
        // run and compared afterwards instead of being expected to be zero.
        const size_t sessions = QDir(handler()->resultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        window.page->onStartButtonClicked({});
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished[0][0].value<tfw::TestResultList>().empty());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.page->isRunning());
        QVERIFY(window.page->isHidden());
        QCOMPARE(size_t(QDir(handler()->resultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()), sessions);
    }

    void descriptorStartsTheTestAfterThePause()
    {
        // A scripted answer in place of a held one: the service replies with a descriptor that
        // parses and names its test, which takes the run past loading into the pause.
        ulmora::ScriptedBackend::Answer answer;
        answer.output = R"({"version": 1, "test_id": "cl_fft", "factory_method": "fft"})";
        backend->script("startTest", answer);
        Window window;
        window.page->onStartButtonClicked({"cl_fft", "cl_tvl1"});
        auto* start = window.page->findChild<QTimer*>("startTimer");
        QVERIFY(window.drained());
        QVERIFY(start->isActive());
        // Up to a second of the 3000 ms may already have gone on a slow machine, yet the margin
        // still tells the full pause from a short one.
        QVERIFY(start->remainingTime() > 2000);
        QCOMPARE(window.page->currentTestDescriptor().factory_method, std::string("fft"));
        QVERIFY(window.page->isRunning());
        // A stop cancels the start still to come.
        window.page->onConnectionLost();
        QVERIFY(!start->isActive());
    }

    void networkErrorStopsTheRunOnce()
    {
        Window window;
        QSignalSpy reported(window.page, &BenchmarkPage::networkError);
        // A second run must not add a second connection to the manager's error.
        backend->hold("startTest");
        window.page->onStartButtonClicked({"cl_fft"});
        // The first run is closed here and a second follows, so a connection made at each start
        // and not undone at the close would report the error below twice.
        window.page->onConnectionLost();
        window.page->onStartButtonClicked({"cl_fft"});
        emit QtUI::NetworkManager::instance()->networkError(QtUI::NetworkFailure, "no route");
        QVERIFY(!window.page->isRunning());
        QCOMPARE(reported.count(), 0);
        QVERIFY(reported.wait(kSignalWaitMs));
        QCOMPARE(reported.count(), 1);
        // Closed at the stop: the manager's errors no longer reach the page.
        emit QtUI::NetworkManager::instance()->networkError(QtUI::NetworkFailure, "no route");
        // A signal that must not come can only be checked by giving it time. The first report also
        // came through the event loop, so the count is read after the loop has run for a while.
        QTest::qWait(600);
        QCOMPARE(reported.count(), 1);
        backend->release("startTest");
        QVERIFY(window.drained());
    }

    void failedDescriptorRequestEndsTheRun()
    {
        // The local service, told to fail every descriptor request as a network failure.
        ulmora::Services::instance().setBackend(
            std::make_shared<ulmora::FaultBackend>(std::make_shared<ulmora::LocalBackend>(), "startTest=4096"));
        Window window;
        QSignalSpy reported(window.page, &BenchmarkPage::networkError);
        QSignalSpy closed(window.page, &BenchmarkPage::benchmarkClosed);
        window.page->onStartButtonClicked({"cl_fft"});
        QVERIFY(reported.wait(kSignalWaitMs));
        QVERIFY(!window.page->isRunning());
        QCOMPARE(closed.count(), 1);
        QVERIFY(handler()->sessionDirectory().isEmpty());
        // The services hold one backend for the process, so the scripted one goes back in place of
        // the failing one.
        ulmora::Services::instance().setBackend(backend);
    }
};

// Makes a main() with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBenchmarkPage)
#include "tst_benchmarkpage.moc"
