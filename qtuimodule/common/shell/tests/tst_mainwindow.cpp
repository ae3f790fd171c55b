/*
 * Drives a real main window through Qt Test, with a scripted backend and a fake network state
 * standing behind it, and checks how its pages, tabs, message boxes and run handling act together.
 * The backend and the fake are installed once before the first window is built, and the network is
 * set back to online before each test and data row. Each test that needs a window builds its own
 * on the stack, then either calls slots or emits page signals directly, so that one link of the
 * wiring is exercised at a time. Message boxes block the call that opens them, so a ModalAnswer
 * has to exist before that call is made.
 */
#include "benchmarkpage.h"
#include "comparepage.h"
#include "homepage.h"
#include "infopage.h"
#include "isonline.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "optionspage.h"
#include "resourcehandler.h"
#include "resultspage.h"

#include "platform/online/connectivity.h"
#include "ulmora/scriptedbackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopWidget>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using QtUI::MainWindow;
using testsupport::ModalAnswer;

// Lets a QVariant hold the type, which the data tables of screenFitting need to pass optional
// values through addColumn and QFETCH. It has to stand at namespace scope, ahead of the first use
// as a column type.
Q_DECLARE_METATYPE(std::optional<int>)

class TestMainWindow : public QObject
{
    Q_OBJECT

    platform::online::FakeConnectivity connectivity;
    // Held as a member so that the backend lives as long as the test object, across all the
    // windows built and destroyed in between.
    std::shared_ptr<ulmora::ScriptedBackend> backend;

    // Looks the button up by object name at any depth below the window. An unknown name gives
    // null, and callers use the result unchecked, so the names here must follow the object names
    // set in the window.
    static QPushButton* button(MainWindow& window, const char* name)
    {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Gives the page shown at the moment, or null unless the panel's layout holds exactly one
    // item. A switch that adds the new page without taking out the old one therefore fails the
    // comparisons made with this result.
    static QWidget* contentPage(MainWindow& window)
    {
        auto* layout = window.findChild<QWidget*>("contentPanel")->layout();
        return layout->count() == 1 ? layout->itemAt(0)->widget() : nullptr;
    }

    // Starts a run of the single test cl_fft by calling the page's slot, without going through the
    // home page's button. A failed QVERIFY in here marks the test as failed but returns only from
    // this helper, so the caller goes on.
    static void startRun(MainWindow& window)
    {
        window.benchmarkPage()->onStartButtonClicked({"cl_fft"});
        QVERIFY(window.benchmarkPage()->isRunning());
    }

    // Ends a run through the page's own slot. The window's connectionLost signal is not emitted,
    // so no network box comes up. The null check matters because the page can be deleted while its
    // window still exists, and a call without a run does nothing.
    static void endRun(MainWindow& window)
    {
        if (window.benchmarkPage() && window.benchmarkPage()->isRunning())
            window.benchmarkPage()->onConnectionLost();
    }

private slots:
    // Qt Test runs this once, before any other test function. Both fakes have to be in place
    // before the first MainWindow is constructed.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        // The tests close their last visible window again and again. With Qt's default setting
        // that would ask the application to quit, which could end the event loop in which a later
        // box waits for its answer.
        QApplication::setQuitOnLastWindowClosed(false);
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
        // Passes the address of a member, which outlives the windows because they are locals of
        // the test functions.
        QtUI::setConnectivity(&connectivity);
    }

    // Qt Test runs this before each test function and again before each data row. Tests that go
    // offline leave the flag false, and the next test would start offline without this reset.
    void init()
    {
        connectivity.connected = true;
    }

    void constructionWiresEveryConnection()
    {
        MainWindow window;
        // Five tab buttons, the 35 page and manager rows, the timer and three desktop signals.
        QCOMPARE(window.wiring().size(), 44);
        // The message names the signal and slot of the failing pair, which the bare count above
        // could not tell.
        for (const MainWindow::Wire& wire : window.wiring())
            QVERIFY2(wire.connected, qPrintable(wire.signal + " -> " + wire.slot));

        // The wiring table row by row, in the order made: sender, signal, receiver, slot.
        const QStringList expected = {
            "QPushButton clicked() -> QtUI::MainWindow menuButtonClicked()",
            "QPushButton clicked() -> QtUI::MainWindow menuButtonClicked()",
            "QPushButton clicked() -> QtUI::MainWindow menuButtonClicked()",
            "QPushButton clicked() -> QtUI::MainWindow menuButtonClicked()",
            "QPushButton clicked() -> QtUI::MainWindow menuButtonClicked()",
            "QtUI::MainWindow connectionLost() -> QtUI::BenchmarkPage onConnectionLost()",
            "QtUI::ResultsPage enableMenuButtons(bool) -> QtUI::MainWindow setMenuButtonsEnabled(bool)",
            "QtUI::HomePage startButtonClicked(std::vector<std::string>) -> QtUI::BenchmarkPage onStartButtonClicked(std::vector<std::string>)",
            "QtUI::HomePage sendSelectedDeviceIndex(int) -> QtUI::BenchmarkPage onDeviceIndexReceived(int)",
            "QtUI::HomePage sendSelectedDeviceString(QString) -> QtUI::BenchmarkPage onDeviceNameReceived(QString)",
            "QtUI::HomePage sendConfigs(std::vector<ConfigInfo>) -> QtUI::InfoPage onConfigsReceived(std::vector<ConfigInfo>)",
            "QtUI::BenchmarkPage enableStartButton(bool) -> PushButton setEnabled(bool)",
            "QtUI::BenchmarkPage benchmarkFinished(tfw::TestResultList) -> QtUI::ResultsPage onResultsReceived(tfw::TestResultList)",
            "QtUI::BenchmarkPage benchmarkFinished(tfw::TestResultList) -> QPushButton click()",
            "QtUI::BenchmarkPage benchmarkClosed() -> QtUI::HomePage onBenchmarkClosed()",
            "QtUI::BenchmarkPage benchmarkClosed() -> QtUI::MainWindow onBenchmarkClosed()",
            "QtUI::BenchmarkPage benchmarkStarted() -> QtUI::MainWindow onBenchmarkStarted()",
            "QtUI::BenchmarkPage queryDescriptor(std::string) -> QtUI::NetworkManager onDescriptorQueryReceived(std::string)",
            "QtUI::BenchmarkPage validateResult(std::string,std::string) -> QtUI::NetworkManager onResultValidationQueryReceived(std::string,std::string)",
            "QtUI::BenchmarkPage focusLost() -> QtUI::MainWindow onBenchmarkFocusLost()",
            "QtUI::BenchmarkPage networkError() -> QtUI::MainWindow onBenchmarkNetworkError()",
            "QtUI::OptionsPage sendCustomRes(int,int) -> QtUI::BenchmarkPage onCustomResReceived(int,int)",
            "QtUI::ResourceHandler sendTestList(tfw::TestList) -> QtUI::HomePage onTestListReceived(tfw::TestList)",
            "QtUI::ResourceHandler sendTestList(tfw::TestList) -> QtUI::ResultsPage onTestListReceived(tfw::TestList)",
            "QtUI::ResourceHandler sendTestList(tfw::TestList) -> QtUI::ComparePage onTestListReceived(tfw::TestList)",
            "QtUI::ResourceHandler sendResultHistoryEntries(std::vector<std::string>) -> QtUI::ResultsPage onResultHistoryEntriesReceived(std::vector<std::string>)",
            "QtUI::ResourceHandler sessionNotStored(QString) -> QtUI::MainWindow onSessionNotStored(QString)",
            "QtUI::ResourceHandler storageProblem(QString,QStringList) -> QtUI::MainWindow onStorageProblem(QString,QStringList)",
            "QtUI::ResourceHandler runLost(QString,QString,QString,QString) -> QtUI::MainWindow onRunLost(QString,QString,QString,QString)",
            "QtUI::InfoPage sendLocalSystemInfo(std::string) -> QtUI::NetworkManager onLocalSystemInfoReceived(std::string)",
            "QtUI::InfoPage sendDeviceName(std::string) -> QtUI::NetworkManager onDeviceNameReceived(std::string)",
            "QtUI::InfoPage sendUpdatedConfigs(std::vector<ConfigInfo>) -> QtUI::HomePage onConfigsUpdated(std::vector<ConfigInfo>)",
            "QtUI::InfoPage sendUpdatedConfigs(std::vector<ConfigInfo>) -> QtUI::ResourceHandler onConfigsUpdated(std::vector<ConfigInfo>)",
            "QtUI::InfoPage sendMaxGL(int,int) -> QtUI::BenchmarkPage onMaxGLReceived(int,int)",
            "QtUI::InfoPage sendMaxGL(int,int) -> QtUI::HomePage onMaxGLReceived(int,int)",
            "QtUI::NetworkManager sendSystemInfoUpdate(std::string) -> QtUI::InfoPage onSystemInfoUpdateReceived(std::string)",
            "QtUI::NetworkManager sendDescriptor(std::string,std::string) -> QtUI::BenchmarkPage onDescriptorReceived(std::string,std::string)",
            "QtUI::NetworkManager sendResultValidated(std::string) -> QtUI::BenchmarkPage onResultValidationReceived(std::string)",
            "QtUI::ResultsPage sendBestResults(tfw::TestResultList) -> QtUI::ComparePage onResultsReceived(tfw::TestResultList)",
            "QtUI::ResultsPage sendBestConfigs(QtUI::BestConfigs) -> QtUI::ComparePage onConfigsReceived(QtUI::BestConfigs)",
            "QTimer timeout() -> QtUI::MainWindow checkConnection()",
            "QDesktopWidget resized(int) -> QtUI::MainWindow onScreenResized(int)",
            "QDesktopWidget workAreaResized(int) -> QtUI::MainWindow onScreenResized(int)",
            "QDesktopWidget screenCountChanged(int) -> QtUI::MainWindow onScreenCountChanged(int)"};
        // normalizedSignature strips spaces, const and references from by-value types, so "const
        // QString &" and "QString" compare equal. A change in how a signature is written does not
        // fail the test, but a change of type or order does.
        QStringList made;
        for (const MainWindow::Wire& wire : window.wiring())
            made << wire.senderClass + " " + QMetaObject::normalizedSignature(wire.signal.toLatin1().constData())
                        + " -> " + wire.receiverClass + " "
                        + QMetaObject::normalizedSignature(wire.slot.toLatin1().constData());
        // The order is part of the contract, because Qt calls the slots of one signal in the order
        // they were connected. On benchmarkFinished the results page gets its data before the
        // click that opens its tab, and on benchmarkClosed the home page is told before the
        // window.
        QCOMPARE(made, expected);

        QCOMPARE(window.currentTabButton(), button(window, "homeButton"));
        for (QPushButton* tab : window.tabButtons())
            QCOMPARE(tab->isChecked(), tab == button(window, "homeButton"));
        QCOMPARE(contentPage(window), static_cast<QWidget*>(window.homePage()));
        // Uses isHidden() because the window is never shown here: children of an unshown window
        // are all not visible, while isHidden() tells whether the page itself was hidden.
        for (QWidget* page : std::initializer_list<QWidget*>{window.resultsPage(), window.comparePage(),
                                                             window.infoPage(), window.optionsPage()})
            QVERIFY(page->isHidden());
        // The benchmark page is a hidden child of the window, not a window of its own.
        QVERIFY(window.benchmarkPage()->isHidden());
        QVERIFY(!window.benchmarkPage()->isWindow());
        QCOMPARE(window.benchmarkPage()->parentWidget(), static_cast<QWidget*>(&window));
        // The timer stays off until the window shows, so a window that is only constructed never
        // checks the network by itself. Its interval is in milliseconds, so a shown window checks
        // about every three seconds.
        QVERIFY(!window.connectionTimer().isActive());
        QCOMPARE(window.connectionTimer().interval(), 3000);
        QCOMPARE(button(window, "infoButton")->text(), QString("Info"));
        QCOMPARE(button(window, "settingsButton")->text(), QString("Settings"));
    }

    void configurationsReachHomeInfoAndBenchmarkPages()
    {
        MainWindow window;
        // The first entry carries false and a reason, the second true and no reason. The selection
        // must skip entry 0 and land on index 1.
        const std::vector<ConfigInfo> configs = {{"Vendor: Busy GPU", "dGPU", false, "NotAvailable"},
                                                 {"Vendor: CPU", "CPU", true, ""}};
        window.setConfigs(configs);
        QCOMPARE(window.homePage()->selectedConfigIndex(), 1);
        // The benchmark page is not given the list itself. Its index and name arrive through the
        // home page's sendSelectedDeviceIndex and sendSelectedDeviceString signals, so these lines
        // check that selecting a device passes it on.
        QCOMPARE(window.benchmarkPage()->selectedDeviceIndex(), 1);
        QCOMPARE(window.benchmarkPage()->selectedDeviceName(), QString("Vendor: CPU"));
        // The info page keeps the unselectable entry too: two go in, and two are there in the same
        // order.
        QCOMPARE(window.infoPage()->configs().size(), size_t(2));
        QCOMPARE(window.infoPage()->configs()[0].name, std::string("Vendor: Busy GPU"));

        // Emits the page's signal from outside, so the links are tested without the page having to
        // gather real values. The major number is read from one receiver and the minor from the
        // other, which covers both connections of this signal and shows that 4 and 5 are not
        // swapped.
        emit window.infoPage()->sendMaxGL(4, 5);
        QCOMPARE(window.homePage()->maxGlMajor(), 4);
        QCOMPARE(window.benchmarkPage()->maxGlMinor(), 5);

        // Two different numbers, so that an exchange of width and height on the way would show.
        emit window.optionsPage()->sendCustomRes(1920, 1080);
        QCOMPARE(window.benchmarkPage()->customResWidth(), 1920);
        QCOMPARE(window.benchmarkPage()->customResHeight(), 1080);

        QtUI::BestConfigs names = {{"cl_fft", "Vendor: CPU"}};
        emit window.resultsPage()->sendBestConfigs(names);
        QCOMPARE(window.comparePage()->ownConfigNames(), names);
    }

    void finishedRunOpensResultsTab()
    {
        MainWindow window;
        auto* start = window.homePage()->findChild<QPushButton*>("startButton");
        // Both directions are checked, since the button's state before the first emit is not known
        // here.
        emit window.benchmarkPage()->enableStartButton(true);
        QVERIFY(start->isEnabled());
        emit window.benchmarkPage()->enableStartButton(false);
        QVERIFY(!start->isEnabled());

        // An empty result list is enough: the tab opens because the signal is also connected to
        // the results button's click(), whatever the run produced. A disabled button ignores
        // click(), so that button must be enabled when a run finishes.
        emit window.benchmarkPage()->benchmarkFinished(tfw::TestResultList());
        QCOMPARE(window.currentTabButton(), button(window, "resultsButton"));
        QCOMPARE(contentPage(window), static_cast<QWidget*>(window.resultsPage()));
    }

    void tabSwitching()
    {
        MainWindow window;
        QPushButton* results = button(window, "resultsButton");
        QPushButton* info = button(window, "infoButton");

        results->click();
        QCOMPARE(contentPage(window), static_cast<QWidget*>(window.resultsPage()));
        QVERIFY(window.homePage()->isHidden());
        QVERIFY(!window.resultsPage()->isHidden());

        // Re-clicking the open tab keeps it checked and changes nothing.
        results->click();
        // A plain checkable button would toggle off at its second click, leaving no tab marked as
        // open.
        QVERIFY(results->isChecked());
        QCOMPARE(contentPage(window), static_cast<QWidget*>(window.resultsPage()));

        info->click();
        QCOMPARE(contentPage(window), static_cast<QWidget*>(window.infoPage()));
        QVERIFY(window.resultsPage()->isHidden());
        // Goes through all the tabs, so an old tab that stays checked beside the new one fails
        // too.
        for (QPushButton* tab : window.tabButtons())
            QCOMPARE(tab->isChecked(), tab == info);

        // The lock covers the results and compare tabs, while home and settings remain usable.
        window.setMenuButtonsEnabled(false);
        QVERIFY(!results->isEnabled());
        QVERIFY(!button(window, "compareButton")->isEnabled());
        QVERIFY(button(window, "homeButton")->isEnabled());
        QVERIFY(button(window, "settingsButton")->isEnabled());
    }

    void screenFitting_data()
    {
        // Input columns are screen and room, and the others are what the fit must return. An empty
        // room stands for no known limit, in which case the whole screen is used.
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        // An unset optional means the fit asks for no change of that minimum, whereas 0 is a real
        // value that lowers it. The two must not be merged, or a window on a small screen could
        // not shrink below its designed size.
        QTest::addColumn<std::optional<int>>("windowMinWidth");
        QTest::addColumn<std::optional<int>>("windowMinHeight");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<std::optional<int>>("pageMinHeight");
        QTest::addColumn<QRect>("room");
        const std::optional<int> unset;
        // The width of 1280 fits and is kept, the height drops to 680, and the rest is shared
        // evenly: (1366 - 1280) / 2 = 43 and (768 - 680) / 2 = 44.
        QTest::newRow("1366x768") << QSize(1366, 768) << QSize(1280, 680) << QPoint(43, 44) << unset
                                  << std::optional<int>(0) << QSize(1280, 680) << std::optional<int>(680) << QRect();
        // Smaller than 1280 x 680 in both directions: window and page take the whole screen at 0,
        // 0, and all four minimums drop to 0.
        QTest::newRow("1024x600") << QSize(1024, 600) << QSize(1024, 600) << QPoint(0, 0) << std::optional<int>(0)
                                  << std::optional<int>(0) << QSize(1024, 600) << std::optional<int>(0) << QRect();
        // Large enough for the full 1280 x 768, so no minimum is touched and the window is
        // centred: (1920 - 1280) / 2 = 320 and (1080 - 768) / 2 = 156.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1280, 768) << QPoint(320, 156) << unset << unset
                                   << QSize(1280, 768) << unset << QRect();
        // The lower limit is inclusive: a screen of exactly 680 still gets the 680 layout, with
        // 680 as the page's minimum height.
        QTest::newRow("exactly 680 high") << QSize(1280, 680) << QSize(1280, 680) << QPoint(0, 0) << unset
                                          << std::optional<int>(0) << QSize(1280, 680) << std::optional<int>(680) << QRect();
        // The upper limit is inclusive as well: 800 still gives the reduced height of 680,
        // although 768 would fit.
        QTest::newRow("exactly 800 high") << QSize(1280, 800) << QSize(1280, 680) << QPoint(0, 60) << unset
                                          << std::optional<int>(0) << QSize(1280, 680) << std::optional<int>(680) << QRect();
        // One pixel below the limit the whole screen is taken, including its width: the window
        // becomes 1400 wide, not 1280, and the page's minimum height falls to 0.
        QTest::newRow("679 high") << QSize(1400, 679) << QSize(1400, 679) << QPoint(0, 0) << unset
                                  << std::optional<int>(0) << QSize(1400, 679) << std::optional<int>(0) << QRect();
        // One pixel above the limit the full height of 768 returns. The 33 pixels left over cannot
        // be halved evenly, and the position is 17, not 16.
        QTest::newRow("801 high") << QSize(1280, 801) << QSize(1280, 768) << QPoint(0, 17) << unset << unset
                                  << QSize(1280, 768) << unset << QRect();
        // The window's inside keeps to the room the desktop and the window manager's frame
        // leave it, so that its title bar and tab bar stay on the screen; the page, which runs
        // full screen, takes the whole screen.
        QTest::newRow("800x600 under a title bar")
            << QSize(800, 600) << QSize(798, 579) << QPoint(1, 20) << std::optional<int>(0) << std::optional<int>(0)
            << QSize(800, 600) << std::optional<int>(0) << QRect(1, 20, 798, 579);
        // Position and size now come from the room. It leaves 719 - 680 = 39 pixels of height, so
        // the top is 20 + 20 = 40 with the odd pixel rounded up, while the left edge is still 43.
        QTest::newRow("1366x768 with a panel and a title bar")
            << QSize(1366, 768) << QSize(1280, 680) << QPoint(43, 40) << unset << std::optional<int>(0)
            << QSize(1280, 680) << std::optional<int>(680) << QRect(1, 20, 1364, 719);
        // Window and page part ways here: the window is cut to the 660 its room offers and starts
        // at the room's top, while the page keeps 680 because the screen's own 768 decides for it.
        QTest::newRow("a room less than 680 high on a screen of 768")
            << QSize(1280, 768) << QSize(1280, 660) << QPoint(0, 20) << unset << std::optional<int>(0)
            << QSize(1280, 680) << std::optional<int>(680) << QRect(0, 20, 1280, 660);
        // The full size fits the room as well, and only the centring moves: 20 + (1060 - 768) / 2
        // = 166 instead of 156.
        QTest::newRow("1920x1080 under a title bar")
            << QSize(1920, 1080) << QSize(1280, 768) << QPoint(320, 166) << unset << unset << QSize(1280, 768) << unset
            << QRect(0, 20, 1920, 1060);
    }

    void screenFitting()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QFETCH(std::optional<int>, windowMinWidth);
        QFETCH(std::optional<int>, windowMinHeight);
        QFETCH(QSize, page);
        QFETCH(std::optional<int>, pageMinHeight);
        QFETCH(QRect, room);
        // A static function, so no window and no real screen of that size are needed. Both sizes
        // passed in are 1280 x 768, so the differences between the window and page results come
        // from the screen and the room alone.
        const MainWindow::ScreenFit fit = MainWindow::fitToScreen(screen, QSize(1280, 768), QSize(1280, 768), room);
        QCOMPARE(fit.windowSize, window);
        QCOMPARE(fit.windowPosition, position);
        QCOMPARE(fit.windowMinimumWidth, windowMinWidth);
        QCOMPARE(fit.windowMinimumHeight, windowMinHeight);
        QCOMPARE(fit.pageSize, page);
        // Computed here instead of having its own column, as it depends on the screen's width
        // alone: at 1024 or 800 the minimum drops to 0, and from 1280 up it stays unset.
        QCOMPARE(fit.pageMinimumWidth, screen.width() < 1280 ? std::optional<int>(0) : std::optional<int>());
        QCOMPARE(fit.pageMinimumHeight, pageMinHeight);
    }

    void screenFittingIsApplied()
    {
        MainWindow window;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The expected values come from the same function, so the test holds on a screen of any
        // size. It checks that the constructor applies the result, while the arithmetic itself is
        // covered by screenFitting. The window has not been shown, and no room is passed.
        const MainWindow::ScreenFit fit = MainWindow::fitToScreen(screen, QSize(1280, 768), QSize(1280, 768));
        QCOMPARE(window.size(), fit.windowSize);
        QCOMPARE(window.pos(), fit.windowPosition);
        QCOMPARE(window.benchmarkPage()->size(), fit.pageSize);
    }

    void windowsLargerThanTheirRoomStartAtItsEdge_data()
    {
        QTest::addColumn<bool>("wider");
        QTest::addColumn<bool>("taller");
        QTest::newRow("wider than the screen") << true << false;
        QTest::newRow("taller than the screen") << false << true;
        QTest::newRow("wider and taller than the screen") << true << true;
    }

    // The screen changes while the window keeps a size it had on a larger screen: the window
    // starts at the edge of its room on the side where it is larger, so that its title bar
    // and tab bar stay on the screen, and is centred on the other.
    void windowsLargerThanTheirRoomStartAtItsEdge()
    {
        QFETCH(bool, wider);
        QFETCH(bool, taller);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect room = screen->availableGeometry();
        // The kept size is 1280 x 768 on the side that is not enlarged. On a screen of 800 or less
        // the fit works with a height of 680, and on a narrow one 1280 would not fit, so the
        // expected centring would not apply.
        if (room.width() < 1280 || room.height() <= 800)
            QSKIP("needs a screen of at least 1280 x 801; registered again as a display test");
        MainWindow window;
        window.show();
        // The frame around the window is known only once the window system has put it on the
        // screen, and the positions below are measured on that frame.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // In a room of 1920 x 1040, for example, the "wider" row keeps 2320 x 768 and the "taller"
        // row 1280 x 1340.
        const QSize kept(wider ? room.width() + 400 : 1280, taller ? room.height() + 300 : 768);
        window.resize(kept);
        // Stands in for a real change of the screen: the desktop's signal is connected to the
        // window's onScreenResized, which places the window anew.
        emit QApplication::desktop()->resized(QGuiApplication::screens().indexOf(screen));
        QCOMPARE(window.size(), kept);
        const QRect frame = window.frameGeometry();
        // Measured on the frame, title bar and borders included. With a room 1920 wide starting at
        // 0 and a frame 1280 wide, the left edge is expected at 320, and a frame wider than the
        // room starts at 0.
        QCOMPARE(frame.left(), wider ? room.left() : room.left() + (room.width() - frame.width()) / 2);
        QCOMPARE(frame.top(), taller ? room.top() : room.top() + (room.height() - frame.height()) / 2);
    }

    void onlineCheckDoesNothing()
    {
        MainWindow window;
        QSignalSpy lost(&window, &MainWindow::connectionLost);
        // Called directly, as in the offline tests, so that nobody has to wait for the timer.
        window.checkConnection();
        QCOMPARE(lost.count(), 0);
        QCOMPARE(connectivity.calls > 0, true);
    }

    void offlineWithoutRunClosesWithoutAsking()
    {
        MainWindow window;
        window.show();
        // Showing the window is what starts the periodic check.
        QVERIFY(window.connectionTimer().isActive());
        connectivity.connected = false;
        QSignalSpy lost(&window, &MainWindow::connectionLost);
        // Must be created first: checkConnection() returns only after its box has been answered,
        // and without an answer waiting the test would hang there.
        ModalAnswer answer({"acceptButton"});
        window.checkConnection();
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(lost.count(), 1);
        // Exactly one box: the window closes after the network message and does not ask "Are you
        // sure?" on top of it.
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, QString("No net found"));
        QVERIFY(!window.isVisible());
    }

    void offlineDuringRunStopsItThenAsks()
    {
        MainWindow window;
        window.show();
        startRun(window);
        connectivity.connected = false;
        // Attached before the check, because the run is stopped within that call.
        QSignalSpy closed(window.benchmarkPage(), &QtUI::BenchmarkPage::benchmarkClosed);
        ModalAnswer answer({ModalAnswer::EscapeKey});
        window.checkConnection();
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        // connectionLost reaches the page through the wiring, so the run is over and its page has
        // closed once by the time the call returns.
        QVERIFY(!window.benchmarkPage()->isRunning());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, QString("No net found"));
        // Escape counts as the only button of a one-button box.
        QVERIFY(!window.isVisible());
    }

    void noSecondBoxWhileTheFirstIsOpen()
    {
        MainWindow window;
        window.show();
        connectivity.connected = false;
        QSignalSpy lost(&window, &MainWindow::connectionLost);
        // While the first box is open, check again; a second box would be answered here.
        int secondBoxes = -1;
        // checkConnection() blocks in the first box's event loop, so the second check has to be
        // made from within that loop. This timer's handler runs there.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &window, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before checking again, since a second box would run its own event loop and
            // fire this handler once more inside itself.
            poll.stop();
            {
                // Prepared in case a second box does open, which would otherwise block the test.
                // The inner block ends it before the first box is clicked, so it plays no part in
                // answering that one.
                ModalAnswer second({"acceptButton"});
                window.checkConnection();
                secondBoxes = second.seen().size();
            }
            // Closes the first box, which lets the outer checkConnection() return.
            box->findChild<QAbstractButton*>("acceptButton")->click();
        });
        poll.start(5);
        window.checkConnection();
        // Each check reports the loss, even the one that opens no box: a box already open holds
        // back the second box, not the signal.
        QCOMPARE(lost.count(), 2);
        QCOMPARE(secondBoxes, 0);
        QVERIFY(!window.isVisible());
    }

    void escapeDuringRunDoesNothing()
    {
        MainWindow window;
        window.show();
        startRun(window);
        // No box is expected. The answer is there so that an unwanted one gets closed and counted
        // instead of blocking the test.
        ModalAnswer answer({"rejectButton"});
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(answer.seen().size(), 0);
        QVERIFY(window.isVisible());
        endRun(window);
    }

    // The window acts on an Escape only when it also had its press: one pressed for the run
    // (on its after-run check) or on another window and let go over this one asks nothing.
    void escapeActsOnlyOnItsOwnPress_data()
    {
        QTest::addColumn<QString>("pressedOn");
        // The number of boxes the release must bring up, where pressedOn tells who got the press
        // before it.
        QTest::addColumn<int>("boxes");
        QTest::newRow("pressed and let go on the window") << "window" << 1;
        QTest::newRow("pressed during the run, let go after it") << "run" << 0;
        QTest::newRow("pressed on another window") << "other" << 0;
        QTest::newRow("let go only") << "" << 0;
    }

    void escapeActsOnlyOnItsOwnPress()
    {
        QFETCH(QString, pressedOn);
        QFETCH(int, boxes);
        MainWindow window;
        window.show();
        QWidget other;
        other.show();
        ModalAnswer answer({"rejectButton"});
        if (pressedOn == "window") {
            QTest::keyPress(&window, Qt::Key_Escape);
        } else if (pressedOn == "run") {
            // The press goes to the run's page and the run ends while the key is still down, so
            // the release below reaches the window without a press of its own.
            startRun(window);
            QTest::keyPress(window.benchmarkPage(), Qt::Key_Escape);
            endRun(window);
            QVERIFY(!window.benchmarkPage() || !window.benchmarkPage()->isRunning());
        } else if (pressedOn == "other") {
            QTest::keyPress(&other, Qt::Key_Escape);
        }
        // Common to all rows: the window gets this release, and only the origin of the press
        // differs.
        QTest::keyRelease(&window, Qt::Key_Escape);
        // done() is required only where a box is due. In the other rows the prepared answer must
        // stay unused.
        if (boxes > 0)
            QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), boxes);
        QVERIFY(window.isVisible());
        // Closes without the question that close() would ask, so nothing blocks at the end of the
        // test.
        window.immediateClose();
    }

    void escapeOtherwiseAsks()
    {
        MainWindow window;
        window.show();
        ModalAnswer answer({"rejectButton"});
        // Sends press and release to the same window, which is the pair it needs in order to ask.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, QString("Close"));
        QCOMPARE(answer.seen()[0].text, QString("Are you sure?"));
        QVERIFY(window.isVisible());

        window.immediateClose();
        QVERIFY(!window.isVisible());
    }

    void closeAsksThenClosesTheBenchmarkPage_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("yes") << "acceptButton" << true;
        QTest::newRow("no") << "rejectButton" << false;
    }

    void closeAsksThenClosesTheBenchmarkPage()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        MainWindow window;
        window.show();
        ModalAnswer dialog({answer});
        // close() opens the question itself and returns after the answer, so its result tells
        // whether the window accepted: true for acceptButton, false for rejectButton.
        QCOMPARE(window.close(), closed);
        QVERIFY2(dialog.done(), qPrintable(dialog.errors()));
        QCOMPARE(window.isVisible(), !closed);
        // The page's deletion is deferred, and no event loop has run since to carry it out.
        // Without this flush the pointer checked below would still be set in the "yes" row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The accessor turns null once the page is deleted, so code that runs after a close has to
        // check it. After a "no" the page must still be there.
        QCOMPARE(window.benchmarkPage() == nullptr, closed);
        window.immediateClose();
    }

    void boxesAfterAStoppedRun_data()
    {
        // Chooses how the run is stopped. Code and error are used only when this is false.
        QTest::addColumn<bool>("focus");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("focus lost") << true << 0 << "" << "Focus lost"
                                    << "You have switched to another window, therefore benchmarking is cancelled. "
                                       "Please avoid multitasking during the benchmark is running.";
        // Each box says what failed: the service and its reason, the network, or the system.
        QTest::newRow("a descriptor that cannot be read")
            << false << int(QtUI::InternalError) << "cannot read the descriptor of cl_fft: Permission denied"
            << "Run stopped"
            << "The run was stopped: the benchmark service could not answer for a test (cannot read the descriptor "
               "of cl_fft: Permission denied).";
        // This box has a fixed text, and the reason "connection refused" does not appear in it,
        // whereas the internal error of the row above is quoted in brackets.
        QTest::newRow("the network") << false << int(QtUI::NetworkFailure) << "connection refused" << "Run stopped"
                                     << "Network error. Please try again later.";
        // Two flags are combined here. RequestNotStarted decides the text even though
        // InternalError is set too, so it has to be tested first, and the reason passed in is not
        // quoted as it stands.
        QTest::newRow("no thread for the request")
            << false << int(QtUI::InternalError | QtUI::RequestNotStarted) << "the system could not create its thread"
            << "Run stopped"
            << "Corventa CL could not send its request to the service: the system could not create a thread for it "
               "(too many threads, or too little memory). Close other programs and try again.";
    }

    void boxesAfterAStoppedRun()
    {
        QFETCH(bool, focus);
        QFETCH(int, code);
        QFETCH(QString, error);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MainWindow window;
        // Neither the window nor a run is needed for these boxes: the signal or the page's error
        // slot alone brings them up.
        ModalAnswer answer({"acceptButton"});
        if (focus)
            emit window.benchmarkPage()->focusLost();
        else
            window.benchmarkPage()->onNetworkError(code, error.toStdString());
        // The box of a stopped run follows the page's close.
        QTRY_VERIFY_WITH_TIMEOUT(answer.done() || !answer.errors().isEmpty(), 10000);
        // The wait above also ends as soon as an error is noted, so a wrong box is reported here
        // at once and not after ten seconds.
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, title);
        QCOMPARE(answer.seen()[0].text, text);
        // A stopped run leaves nothing to decide, so the box offers one button and no way to
        // refuse.
        QCOMPARE(answer.seen()[0].buttons.keys(), QStringList{"acceptButton"});
    }

    void aRunThatIsNotStoredIsToldOnceItsPageCloses_data()
    {
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("during a run") << true;
        QTest::newRow("outside a run") << false;
    }

    void aRunThatIsNotStoredIsToldOnceItsPageCloses()
    {
        QFETCH(bool, duringRun);
        MainWindow window;
        window.show();
        if (duringRun)
            startRun(window);
        ModalAnswer answer({"acceptButton"});
        // The handler is shared by the whole application, and the window has been connected to it
        // since its construction. The text passed in becomes the reason quoted in the box.
        emit QtUI::ResourceHandler::instance()->sessionNotStored("No space left on device");
        if (duringRun) {
            // Not over the run's full-screen page.
            QTest::qWait(200);
            QCOMPARE(answer.seen().size(), 0);
            // Ending the run releases the message held back until now, and the same checks then
            // serve both rows.
            endRun(window);
        }
        // Retries instead of checking once, because the box may open later from the event loop.
        QTRY_VERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, QString("Results not stored"));
        QCOMPARE(answer.seen()[0].text, QString("The results of this run could not be stored: No space left on device. "
                                                "The Results tab shows them until Corventa CL is closed."));
        // The box only informs, so the window stays open and the results remain on view.
        QVERIFY(window.isVisible());
        window.immediateClose();
    }

    void aStorageProblemOfTheStartIsToldOnceTheWindowShows()
    {
        MainWindow window;
        ModalAnswer answer({"acceptButton"});
        // Found during the start, before the window shows.
        emit QtUI::ResourceHandler::instance()->storageProblem("SettingsNotWrittenBody", {"~/.config/x.conf"});
        // Gives a box that ignores the hidden window time to appear. The report must be kept, not
        // dropped, as show() brings it up below.
        QTest::qWait(100);
        QCOMPARE(answer.seen().size(), 0);
        window.show();
        QTRY_VERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].windowTitle, QString("Files not available"));
        // The signal carries a key and a list of paths, and the box shows the full sentence for
        // that key with the path put in.
        QCOMPARE(answer.seen()[0].text, QString("The settings cannot be written to ~/.config/x.conf. The privacy terms "
                                                "are asked for again at the next start."));
        window.immediateClose();
    }

    void fullScreenAroundARun_data()
    {
        QTest::addColumn<bool>("fullScreenBefore");
        QTest::newRow("normal before the run") << false;
        QTest::newRow("full screen before the run") << true;
    }

    void fullScreenAroundARun()
    {
        QFETCH(bool, fullScreenBefore);
        MainWindow window;
        window.show();
        if (fullScreenBefore)
            window.showFullScreen();
        // The window keeps note of its own state ahead of a run, because the run puts it in full
        // screen in both rows and the old state could not be read back afterwards.
        QCOMPARE(window.isFullScreenBeforeRun(), fullScreenBefore);
        startRun(window);
        // The run's page covers the whole window, which it put in full screen.
        QVERIFY(window.isFullScreen());
        QVERIFY(window.benchmarkPage()->isVisible());
        QCOMPARE(window.benchmarkPage()->geometry(), window.rect());
        // Geometry alone would not reveal another widget lying on top. childAt() returns the
        // deepest widget at the point, so the page or one of its descendants must be the one
        // found.
        QWidget* atCentre = window.childAt(window.rect().center());
        QVERIFY(atCentre == window.benchmarkPage() || window.benchmarkPage()->isAncestorOf(atCentre));
        // What the page does to the window during a run is not recorded.
        window.showFullScreen();
        QCOMPARE(window.isFullScreenBeforeRun(), fullScreenBefore);
        endRun(window);
        // The window goes back to what it was: normal in one row, still full screen in the other.
        QCOMPARE(window.isFullScreen(), fullScreenBefore);
        // Cleared in both rows, even where the window is full screen again, so the note of one run
        // is not carried over to the next.
        QVERIFY(!window.isFullScreenBeforeRun());
        window.immediateClose();
    }

    void buttonStyleSheetsFollowThePixelRatio()
    {
        MainWindow window;
        // A second run of this test sets QT_SCALE_FACTOR=2.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
            QCOMPARE(window.devicePixelRatioF(), 2.0);
        // Style sheets are expected only above a ratio of 1; at 1.0 they must be empty.
        const bool retina = window.devicePixelRatioF() > 1.0;
        for (const char* name : {"home", "results", "compare", "info", "settings"}) {
            // The temporary string lives until the end of this full expression, so the pointer
            // from c_str() is valid during the call.
            const QString style = button(window, (std::string(name) + "Button").c_str())->styleSheet();
            if (!retina) {
                QVERIFY(style.isEmpty());
                continue;
            }
            // The selector has to name the button's own object name, and the two images its base
            // and active states, so "home" needs homeButton, retina_home_base and
            // retina_home_active.
            QVERIFY(style.contains(QString("QPushButton#%1Button:checked").arg(name)));
            QVERIFY(style.contains(QString("url(:/retina_%1_base.png)").arg(name)));
            QVERIFY(style.contains(QString("url(:/retina_%1_active.png)").arg(name)));
            // A leftover "<button>" would mean that the name had not been filled in everywhere.
            QVERIFY(!style.contains("<button>"));
        }
    }

    void resizeReportsTheRoomForThePages()
    {
        MainWindow window;
        window.show();
        // Created after show(), so that size changes made while showing are not counted.
        QSignalSpy resized(&window, &MainWindow::resized);
        window.resize(900, 500);
        QVERIFY(resized.count() >= 1);
        const int menuHeight = window.findChild<QWidget*>("menu")->height();
        // The signal reports the area left under the menu, not the window's own size: with a menu
        // 60 high it would be 900 x 440. The last report is read because one resize may bring
        // several.
        QCOMPARE(resized.last().at(0).toSize(), QSize(900, 500 - menuHeight));
        window.immediateClose();
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
