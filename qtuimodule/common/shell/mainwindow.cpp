/*
 * Holds the program's main window: it shows one tab page at a time, joins the pages and managers
 * by signals, and keeps the window inside the desktop's free room. The constructor builds the
 * pages and connects them, so a run's events pass from the benchmark page to the other pages and
 * back without direct calls between them. Screen changes go through a pure size calculation, and
 * changes during a run are put off until the run has ended. Problems reported by the resource
 * handler wait in lists or a string until a box can be shown. A repeated connection check and the
 * close handling decide when the window may go away.
 */
#include "mainwindow.h"

#include "drivercache.h"

#include "benchmarkpage.h"
#include "comparepage.h"
#include "databasemanager.h"
#include "dictionary.h"
#include "homepage.h"
#include "infopage.h"
#include "isonline.h"
#include "logger.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "optionspage.h"
#include "resourcehandler.h"
#include "resultspage.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QtGlobal>

namespace QtUI {

namespace {

// A room or screen narrower than kFullWidth, or no taller than kTallScreen, makes fitToScreen
// change sizes. Anything larger leaves the sizes it was given as they are.
constexpr int kFullWidth = 1280;
constexpr int kShortScreen = 680;
constexpr int kTallScreen = 800;
constexpr int kConnectionCheckMs = 3000;

} // namespace

// The window is fitted to the room, the benchmark page to the whole screen. Example: screen
// 1366x768, room 1366x728 starting at (0, 40), window 1280x900. The width stays 1280, the height
// 728 lies between 680 and 800 and gives 680, and the position is (0 + 43, 40 + 24) = (43, 64).
// Minimums that no branch sets stay without a value, which tells the caller to leave the widget's
// own alone.
MainWindow::ScreenFit MainWindow::fitToScreen(const QSize& screen, const QSize& window, const QSize& page,
                                              const QRect& room)
{
    // Margins larger than the work area leave an empty rectangle; the whole screen, counted from
    // its own corner, is used then.
    const QRect area = room.isEmpty() ? QRect(QPoint(0, 0), screen) : room;
    ScreenFit fit;
    fit.windowSize = window;
    fit.pageSize = page;
    // The minimum goes to 0 together with the smaller width, because Qt does not resize a widget
    // below its minimum size.
    if (area.width() < kFullWidth) {
        fit.windowMinimumWidth = 0;
        fit.windowSize.setWidth(area.width());
    }
    if (screen.width() < kFullWidth) {
        fit.pageMinimumWidth = 0;
        fit.pageSize.setWidth(screen.width());
    }
    // Below 680 the window takes the full width of the room as well as its height: a room of
    // 1920x600 gives a window of 1920x600, whatever its width was.
    if (area.height() < kShortScreen) {
        fit.windowMinimumHeight = 0;
        fit.windowSize = QSize(area.width(), area.height());
    } else if (area.height() <= kTallScreen) {
        // Both limits belong to this branch: rooms of 680 and of 800 both give a height of 680.
        fit.windowMinimumHeight = 0;
        fit.windowSize.setHeight(kShortScreen);
    }
    if (screen.height() < kShortScreen) {
        fit.pageMinimumHeight = 0;
        fit.pageSize = QSize(screen.width(), screen.height());
    } else if (screen.height() <= kTallScreen) {
        // The benchmark page keeps a floor of the short height.
        fit.pageMinimumHeight = kShortScreen;
        fit.pageSize.setHeight(kShortScreen);
    }
    // A window wider or taller than its room (a width kept from a larger screen) still starts
    // at the room's edge, so that its title bar and tab bar stay on the screen.
    fit.windowPosition = area.topLeft()
                         + QPoint(qMax(0, qRound((area.width() - fit.windowSize.width()) * 0.5)),
                                  qMax(0, qRound((area.height() - fit.windowSize.height()) * 0.5)));
    return fit;
}

// Keeps the coordinates of the work area it is given; onScreenResized passes one counted from the
// screen's corner. Example: a work area of 1920x1050 at (0, 30), with a frame of 30 on top and 1
// on the other sides, leaves 1918x1019 at (1, 60).
QRect MainWindow::windowRoom(const QRect& workArea, const QMargins& frame)
{
    return workArea.marginsRemoved(frame);
}

// Fills one template by replacing each placeholder: "home" gives rules for the object homeButton
// with the images retina_home_base.png and retina_home_active.png. The button's object name must
// therefore be this word followed by "Button", or the style matches nothing.
QString MainWindow::retinaButtonStyle(const QString& button)
{
    QString style = QStringLiteral(
        "QPushButton#<button>Button     {     border-image: url(:/retina_<button>_base.png) 0 0 0 0 stretch stretch;     }         "
        "QPushButton#<button>Button:checked     {     border-image: url(:/retina_<button>_active.png) 0 0 0 0 stretch stretch;     }");
    return style.replace(QStringLiteral("<button>"), button, Qt::CaseSensitive);
}

// The order matters: the pages must exist before they are wired, the tab buttons must be wired
// before the first click, and the benchmark page must exist before the first fit, which sizes it
// too.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    devicePixelRatio = this->devicePixelRatioF();
    if (devicePixelRatio > 1.0) {
        const QList<QPair<QPushButton*, QString>> styled = {
            {ui->homeButton, QStringLiteral("home")},
            {ui->resultsButton, QStringLiteral("results")},
            {ui->compareButton, QStringLiteral("compare")},
            {ui->infoButton, QStringLiteral("info")},
            {ui->settingsButton, QStringLiteral("settings")}};
        for (const auto& entry : styled)
            entry.first->setStyleSheet(retinaButtonStyle(entry.second));
    }

    networkManager = NetworkManager::instance();
    resourceHandler = ResourceHandler::instance();
    databaseManager = DatabaseManager::instance();

    // The benchmark page is not put into pages, so no tab button leads to it and menuButtonClicked
    // never shows or hides it.
    benchmark = new BenchmarkPage(this);
    benchmark->hide();

    home = new HomePage(this);
    pages.insert(ui->homeButton, home);
    results = new ResultsPage(this);
    pages.insert(ui->resultsButton, results);
    compare = new ComparePage(this);
    pages.insert(ui->compareButton, compare);
    info = new InfoPage(this);
    pages.insert(ui->infoButton, info);
    settings = new OptionsPage(this);
    pages.insert(ui->settingsButton, settings);

    // Pages start hidden, and menuButtonClicked shows the one whose button was clicked. All
    // buttons share that slot, which looks up the page by its sender.
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it) {
        it.value()->hide();
        wire(it.key(), SIGNAL(clicked()), this, SLOT(menuButtonClicked()));
    }
    buttons = pages.keys();

    // With no current button, the click below finds no previous page to take out of the layout. It
    // runs menuButtonClicked at once and so puts the home page in place.
    currentButton = nullptr;
    ui->homeButton->click();

    wire(this, SIGNAL(connectionLost()), benchmark, SLOT(onConnectionLost()));
    wire(results, SIGNAL(enableMenuButtons(bool)), this, SLOT(setMenuButtonsEnabled(bool)));
    wire(home, SIGNAL(startButtonClicked(std::vector<std::string>)), benchmark,
         SLOT(onStartButtonClicked(std::vector<std::string>)));
    wire(home, SIGNAL(sendSelectedDeviceIndex(int)), benchmark, SLOT(onDeviceIndexReceived(int)));
    wire(home, SIGNAL(sendSelectedDeviceString(QString)), benchmark, SLOT(onDeviceNameReceived(QString)));
    wire(home, SIGNAL(sendConfigs(std::vector<ConfigInfo>)), info,
         SLOT(onConfigsReceived(std::vector<ConfigInfo>)));
    // The start button is looked up by its object name inside the home page. If none has that
    // name, the receiver is null, and wire records and logs a failed connection.
    wire(benchmark, SIGNAL(enableStartButton(bool)), home->findChild<QPushButton*>(QStringLiteral("startButton")),
         SLOT(setEnabled(bool)));
    wire(benchmark, SIGNAL(benchmarkFinished(tfw::TestResultList)), results,
         SLOT(onResultsReceived(tfw::TestResultList)));
    // Slots run in the order they were connected, so the results page has received the results
    // before this click opens its tab.
    wire(benchmark, SIGNAL(benchmarkFinished(tfw::TestResultList)), ui->resultsButton, SLOT(click()));
    wire(benchmark, SIGNAL(benchmarkClosed()), home, SLOT(onBenchmarkClosed()));
    wire(benchmark, SIGNAL(benchmarkClosed()), this, SLOT(onBenchmarkClosed()));
    wire(benchmark, SIGNAL(benchmarkStarted()), this, SLOT(onBenchmarkStarted()));
    wire(benchmark, SIGNAL(queryDescriptor(std::string)), networkManager,
         SLOT(onDescriptorQueryReceived(std::string)));
    wire(benchmark, SIGNAL(validateResult(std::string, std::string)), networkManager,
         SLOT(onResultValidationQueryReceived(std::string, std::string)));
    wire(benchmark, SIGNAL(focusLost()), this, SLOT(onBenchmarkFocusLost()));
    wire(benchmark, SIGNAL(networkError()), this, SLOT(onBenchmarkNetworkError()));
    wire(settings, SIGNAL(sendCustomRes(int, int)), benchmark, SLOT(onCustomResReceived(int, int)));
    wire(resourceHandler, SIGNAL(sendTestList(tfw::TestList)), home, SLOT(onTestListReceived(tfw::TestList)));
    wire(resourceHandler, SIGNAL(sendTestList(tfw::TestList)), results, SLOT(onTestListReceived(tfw::TestList)));
    wire(resourceHandler, SIGNAL(sendTestList(tfw::TestList)), compare, SLOT(onTestListReceived(tfw::TestList)));
    wire(resourceHandler, SIGNAL(sendResultHistoryEntries(std::vector<std::string>)), results,
         SLOT(onResultHistoryEntriesReceived(std::vector<std::string>)));
    wire(resourceHandler, SIGNAL(sessionNotStored(QString)), this, SLOT(onSessionNotStored(QString)));
    wire(resourceHandler, SIGNAL(storageProblem(QString, QStringList)), this,
         SLOT(onStorageProblem(QString, QStringList)));
    wire(resourceHandler, SIGNAL(runLost(QString, QString, QString, QString)), this,
         SLOT(onRunLost(QString, QString, QString, QString)));
    wire(info, SIGNAL(sendLocalSystemInfo(std::string)), networkManager, SLOT(onLocalSystemInfoReceived(std::string)));
    wire(info, SIGNAL(sendDeviceName(std::string)), networkManager, SLOT(onDeviceNameReceived(std::string)));
    wire(info, SIGNAL(sendUpdatedConfigs(std::vector<ConfigInfo>)), home,
         SLOT(onConfigsUpdated(std::vector<ConfigInfo>)));
    wire(info, SIGNAL(sendUpdatedConfigs(std::vector<ConfigInfo>)), resourceHandler,
         SLOT(onConfigsUpdated(std::vector<ConfigInfo>)));
    wire(info, SIGNAL(sendMaxGL(int, int)), benchmark, SLOT(onMaxGLReceived(int, int)));
    wire(info, SIGNAL(sendMaxGL(int, int)), home, SLOT(onMaxGLReceived(int, int)));
    wire(networkManager, SIGNAL(sendSystemInfoUpdate(std::string)), info,
         SLOT(onSystemInfoUpdateReceived(std::string)));
    wire(networkManager, SIGNAL(sendDescriptor(std::string, std::string)), benchmark,
         SLOT(onDescriptorReceived(std::string, std::string)));
    wire(networkManager, SIGNAL(sendResultValidated(std::string)), benchmark,
         SLOT(onResultValidationReceived(std::string)));
    wire(results, SIGNAL(sendBestResults(tfw::TestResultList)), compare, SLOT(onResultsReceived(tfw::TestResultList)));
    wire(results, SIGNAL(sendBestConfigs(QtUI::BestConfigs)), compare, SLOT(onConfigsReceived(QtUI::BestConfigs)));

    // Only the interval is set here; showEvent starts the timer, so no check runs before the
    // window is shown.
    wire(&timer, SIGNAL(timeout()), this, SLOT(checkConnection()));
    timer.setInterval(kConnectionCheckMs);

    desktop = QApplication::desktop();
    wire(desktop, SIGNAL(resized(int)), this, SLOT(onScreenResized(int)));
    wire(desktop, SIGNAL(workAreaResized(int)), this, SLOT(onScreenResized(int)));
    wire(desktop, SIGNAL(screenCountChanged(int)), this, SLOT(onScreenCountChanged(int)));

    // Without a native window the frame counts as empty in this first fit. refitToFrame repeats
    // the fit once the real margins are known.
    onScreenResized(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
    localize();
}

MainWindow::~MainWindow() = default;

// Connections are made by signature text, so a misspelt or changed signal or slot shows only at
// run time. Each attempt is therefore kept in wires with its result, and a failed one is logged;
// the program goes on without it.
void MainWindow::wire(const QObject* sender, const char* signal, const QObject* receiver, const char* slot)
{
    Wire made;
    // Skip the method-type digit that SIGNAL() and SLOT() put in front.
    made.signal = QString::fromLatin1(signal + 1);
    made.slot = QString::fromLatin1(slot + 1);
    if (sender)
        made.senderClass = QString::fromLatin1(sender->metaObject()->className());
    if (receiver)
        made.receiverClass = QString::fromLatin1(receiver->metaObject()->className());
    // A null sender or receiver skips the connect call and counts as a failure.
    made.connected = sender && receiver && static_cast<bool>(connect(sender, signal, receiver, slot));
    if (!made.connected)
        Logger::log("[MainWindow]: Cannot connect " + made.signal.toStdString() + " to " +
                        made.slot.toStdString(), true);
    wires.append(made);
}

void MainWindow::setConfigs(const std::vector<ConfigInfo>& configs)
{
    home->setConfigs(configs);
}

// Works only as the slot of a tab button: called directly, it has no sender and returns without a
// change.
void MainWindow::menuButtonClicked()
{
    auto* clicked = qobject_cast<QPushButton*>(sender());
    if (!clicked || !pages.contains(clicked))
        return;
    QWidget* previousPage = currentButton ? pages.value(currentButton) : nullptr;
    // A click on a checkable button toggles it, so a second click on the current tab would leave
    // it unchecked. Checking it again does not emit clicked, so the slot is not entered anew.
    if (clicked == currentButton) {
        clicked->setChecked(true);
        return;
    }
    for (QPushButton* button : pages.keys())
        button->setChecked(button == clicked);
    currentButton = clicked;
    // The old page leaves the layout so that only one tab page takes up room there. removeWidget
    // does not delete it; the page keeps its state for the next visit.
    if (previousPage) {
        previousPage->hide();
        ui->verticalLayout->removeWidget(previousPage);
    }
    QWidget* page = pages.value(clicked);
    ui->verticalLayout->addWidget(page);
    page->show();
}

// A disabled button ignores click() too, so while the Results tab is off, the end of a run does
// not open it.
void MainWindow::setMenuButtonsEnabled(bool enabled)
{
    ui->resultsButton->setEnabled(enabled);
    ui->compareButton->setEnabled(enabled);
}

// The argument is an index into the list of screens. An index out of range is ignored, which
// covers the -1 that a failed indexOf gives.
void MainWindow::onScreenResized(int screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size())
        return;
    const QScreen* target = screens.at(screen);
    // A run keeps the window in full screen, which follows the screen by itself; moving or
    // resizing it would end its full-screen state, and the window would stay as large as the
    // screen after the run. Only its smallest size follows the screen, so that the full-screen
    // window fits a smaller one; its normal place is fitted once the run has ended.
    if (benchmark && benchmark->isRunning()) {
        // Only the first change of a run stores the size; a later one would store a size already
        // altered by the run. In full screen the normal geometry holds the size the window goes
        // back to.
        if (!screenChangedInRun)
            sizeBeforeRun = isFullScreen() ? normalGeometry().size() : size();
        screenChangedInRun = true;
        // Geometries are given in desktop coordinates, while fitToScreen counts from the screen's
        // own corner. For a screen at (1920, 0), a work area starting at (1920, 30) becomes one
        // starting at (0, 30). The frame is the one from the last fit outside a run, as a
        // full-screen window has none to measure.
        const QRect room = windowRoom(target->availableGeometry().translated(-target->geometry().topLeft()), fittedFrame);
        const ScreenFit fit = fitToScreen(target->geometry().size(), size(), benchmark->size(), room);
        if (fit.windowMinimumWidth)
            setMinimumWidth(*fit.windowMinimumWidth);
        if (fit.windowMinimumHeight)
            setMinimumHeight(*fit.windowMinimumHeight);
        if (fit.pageMinimumWidth)
            benchmark->setMinimumWidth(*fit.pageMinimumWidth);
        if (fit.pageMinimumHeight)
            benchmark->setMinimumHeight(*fit.pageMinimumHeight);
        return;
    }
    // The window's inside goes where the desktop leaves room (panels) less the title bar and
    // borders that the window manager adds; they are known once the window is framed.
    fittedFrame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Kept for later fits that cannot find the window's screen in the list.
    fittedScreen = screen;
    const QRect room = windowRoom(target->availableGeometry().translated(-target->geometry().topLeft()), fittedFrame);
    // The position is still counted from the screen's corner; the next step turns it into a
    // desktop position of the frame. Example: a 1920x1080 screen at (1920, 0), room 1918x1019 at
    // (1, 60), window 1280x900. The fit gives (1 + 319, 60 + 60) = (320, 120); adding the screen's
    // corner and taking off a frame of 1 and 30 gives (2239, 90).
    ScreenFit fit = fitToScreen(target->geometry().size(), size(), benchmark ? benchmark->size() : QSize(), room);
    // A window is moved by its frame's corner.
    fit.windowPosition += target->geometry().topLeft() - QPoint(fittedFrame.left(), fittedFrame.top());
    applyScreenFit(fit);
}

// Only decides whether a fit is due; onScreenResized reads the margins again and does the work. It
// is called after the window is shown and at each move, since the frame may arrive at either time.
void MainWindow::refitToFrame()
{
    // Once, when the window manager has framed the window: later changes of the frame come from
    // full screen and back, which the window manager undoes itself. A full-screen or maximised
    // window has no frame of its own to allow for, and a run keeps the window as the run set it.
    if (frameFitted || !windowHandle() || isFullScreen() || isMaximized() || (benchmark && benchmark->isRunning()))
        return;
    const QMargins frame = windowHandle()->frameMargins();
    // Not framed yet: frameFitted stays false, so that a later call can try again.
    if (frame.isNull())
        return;
    frameFitted = true;
    // The last fit already allowed for this frame, so a new one would change nothing.
    if (frame == fittedFrame)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int screen = screens.indexOf(windowHandle()->screen());
    onScreenResized(screen >= 0 ? screen : fittedScreen);
}

// Does the fit that a screen change during a run left pending. It may be called at any time and
// any number of times: it returns until the run is over and the window is framed again, and does
// its work once.
void MainWindow::refitAfterFullScreen()
{
    if (!refitAfterRun || !windowHandle() || (benchmark && benchmark->isRunning()))
        return;
    // A window that stays in full screen has no normal place to fit.
    if (!isFullScreen() && windowHandle()->frameMargins().isNull())
        return;
    // Cleared before the resize and the move below, whose events can lead back here through
    // moveEvent.
    refitAfterRun = false;
    // Opens the period in which keepFitAfterRun corrects the window's place.
    sinceRefitAfterRun.start();
    // The window manager may not have given the window its size from before the run yet.
    if (!isFullScreen() && !sizeBeforeRun.isEmpty())
        resize(sizeBeforeRun);
    // The size had to be set back first, because onScreenResized starts from the window's current
    // size.
    const int screen = QGuiApplication::screens().indexOf(windowHandle()->screen());
    onScreenResized(screen >= 0 ? screen : fittedScreen);
}

void MainWindow::moveEvent(QMoveEvent*)
{
    // The window manager moves a window when it frames it.
    refitToFrame();
    // The pending fit comes before the check, since it is the one that starts the check's time
    // limit.
    refitAfterFullScreen();
    keepFitAfterRun();
}

// Guards the fit made after a run against a window manager that moves the window back late. It
// acts only within three seconds of that fit, so a user who later drags the window partly off the
// screen is left alone.
void MainWindow::keepFitAfterRun()
{
    constexpr qint64 kSettleMs = 3000;
    // The clock is not valid until a fit after a run has started it, so without a screen change
    // during a run nothing happens here.
    if (!sinceRefitAfterRun.isValid() || sinceRefitAfterRun.elapsed() > kSettleMs || isFullScreen() || !windowHandle()
        || (benchmark && benchmark->isRunning()))
        return;
    const QScreen* screen = windowHandle()->screen();
    if (!screen || screen->availableGeometry().contains(frameGeometry()))
        return;
    // Put back where it was before the run, past the changed screen's edge: fitted again.
    const int index = QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen));
    onScreenResized(index >= 0 ? index : fittedScreen);
}

// Minimums are set before the sizes, because a resize stops at the minimum in force. The tests ask
// whether a minimum has a value, not whether it is above zero: 0 is applied and lifts the limit.
void MainWindow::applyScreenFit(const ScreenFit& fit)
{
    if (fit.windowMinimumWidth)
        setMinimumWidth(*fit.windowMinimumWidth);
    if (fit.windowMinimumHeight)
        setMinimumHeight(*fit.windowMinimumHeight);
    resize(fit.windowSize);
    if (benchmark) {
        if (fit.pageMinimumWidth)
            benchmark->setMinimumWidth(*fit.pageMinimumWidth);
        if (fit.pageMinimumHeight)
            benchmark->setMinimumHeight(*fit.pageMinimumHeight);
        benchmark->resize(fit.pageSize);
    }
    move(fit.windowPosition);
}

void MainWindow::onScreenCountChanged(int)
{
}

// Runs at every tick of the timer. The loss is reported before the other checks, so the benchmark
// page hears of it at each offline tick, even during a run or while the box is open.
void MainWindow::checkConnection()
{
    if (isOnline())
        return;
    emit connectionLost();
    if (benchmark && benchmark->isRunning())
        return;
    // The timer keeps firing while the box is open; one box is enough.
    if (noConnectionBoxOpen)
        return;
    noConnectionBoxOpen = true;
    // The box runs its own event loop, so ticks go on arriving here until it returns. If it was
    // not confirmed, the window stays open, and the next offline tick shows the box again.
    const bool pressed = showInfoBox(QStringLiteral("NoInternetDialogTitle"),
                                     QStringLiteral("NoInternetDialogBody"), QStringLiteral("OK"), this);
    noConnectionBoxOpen = false;
    if (pressed) {
        closeWithoutAsking = true;
        close();
    }
}

void MainWindow::onBenchmarkStarted()
{
}

// Brings the window back from the run's full screen, makes up for a screen change, and shows the
// messages that were held back.
void MainWindow::onBenchmarkClosed()
{
    // A window that was already in full screen before the run stays there.
    if (isFullScreen() && !fullScreenBeforeRun)
        showNormal();
    fullScreenBeforeRun = false;
    if (screenChangedInRun) {
        screenChangedInRun = false;
        // The window manager puts the window back where it was before the run once it has
        // taken it out of full screen, and framed again; a fit made before that is undone.
        refitAfterRun = true;
        // Tried at once, for a window that is already framed; otherwise the flag stays set for the
        // later attempts.
        refitAfterFullScreen();
        // A window manager that frames the window again without moving it sends no event to
        // fit on: the fit is also looked at for a few seconds after the run.
        for (const int ms : {100, 250, 500, 1000, 1500, 2000, 2900})
            QTimer::singleShot(ms, this, [this] {
                // Once the pending fit is done, further rounds only check that the window is still
                // in place.
                refitAfterFullScreen();
                keepFitAfterRun();
            });
    }
    // Shown from the event loop, so the box does not hold up the other receivers of the same
    // signal.
    if (!sessionNotStoredReason.isNull())
        QTimer::singleShot(0, this, &MainWindow::showSessionNotStored);
    if (!storageProblems.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::showStorageProblems);
}

void MainWindow::onSessionNotStored(const QString& reason)
{
    // A null string means that there is nothing to tell, so a missing reason is stored as an empty
    // one and still brings up the box. A second report before the box replaces the first.
    sessionNotStoredReason = reason.isNull() ? QStringLiteral("") : reason;
    // During a run the box waits for the run's page to close, over the Results tab.
    if (!(benchmark && benchmark->isRunning()))
        QTimer::singleShot(0, this, &MainWindow::showSessionNotStored);
}

void MainWindow::onStorageProblem(const QString& textKey, const QStringList& args)
{
    // Translated on arrival, so the list holds finished texts. If the window is hidden or a run is
    // on, they stay there until showEvent or onBenchmarkClosed picks them up.
    storageProblems.append(translate(textKey, args));
    if (isVisible() && !(benchmark && benchmark->isRunning()))
        QTimer::singleShot(0, this, &MainWindow::showStorageProblems);
}

void MainWindow::onRunLost(const QString& testId, const QString& stage, const QString& session,
                           const QString& reason)
{
    // showLostRuns reads these four by position, so the order here and there must stay the same.
    lostRuns.append(QStringList{testId, stage, session, reason});
    if (isVisible())
        QTimer::singleShot(0, this, &MainWindow::showLostRuns);
}

// Each entry leaves the list before its box opens. The box lets other queued calls in, and they
// then go on with the remaining entries instead of showing the same one twice.
void MainWindow::showLostRuns()
{
    while (!lostRuns.isEmpty()) {
        const QStringList run = lostRuns.takeFirst();
        const QString& testId = run.at(0);
        const QString title = QString::fromStdString(resourceHandler->testInfo(testId.toStdString()).title);
        // An empty test id stands for a loss outside any test: the program is named instead, and
        // the stage becomes "between" whatever was reported. A test without a title is named by
        // its id.
        const QString who = testId.isEmpty() ? translate(QStringLiteral("RunLostProgram"))
                                             : translate(QStringLiteral("RunLostTest"),
                                                         {title.isEmpty() ? testId : translate(title)});
        const QString stage = translate(QStringLiteral("RunLostStage_") + (testId.isEmpty() ? QStringLiteral("between") : run.at(1)));
        QString kept;
        // A stored session comes first, then the reason why nothing was stored; with neither, the
        // text says that nothing was kept. A reason given along with a session is not shown.
        if (!run.at(2).isEmpty()) {
            const QDateTime time = ResourceHandler::sessionTime(run.at(2));
            kept = translate(QStringLiteral("RunLostStored"),
                             {QLocale::c().toString(time, resourceHandler->displayDateFormat())});
        } else if (!run.at(3).isEmpty()) {
            kept = translate(QStringLiteral("RunLostNotStored"), {run.at(3)});
        } else {
            kept = translate(QStringLiteral("RunLostNothing"));
        }
        showInfoBox(QStringLiteral("RunLostTitle"),
                    translate(QStringLiteral("RunLostBody"), {who, stage, kept, driverCacheFolder()}),
                    QStringLiteral("OK"), this);
    }
}

void MainWindow::showStorageProblems()
{
    while (!storageProblems.isEmpty())
        showInfoBox(QStringLiteral("StorageProblemTitle"), storageProblems.takeFirst(), QStringLiteral("OK"), this);
}

// Several calls may be queued for one report. The reason is taken and cleared before the box
// opens, so the calls that follow find null and return.
void MainWindow::showSessionNotStored()
{
    if (sessionNotStoredReason.isNull())
        return;
    const QString reason = sessionNotStoredReason;
    sessionNotStoredReason = QString();
    showInfoBox(QStringLiteral("ResultsNotStoredTitle"), translate(QStringLiteral("ResultsNotStoredBody"), {reason}),
                QStringLiteral("OK"), this);
}

void MainWindow::onBenchmarkFocusLost()
{
    showInfoBox(QStringLiteral("FocusLostTitle"), QStringLiteral("FocusLostBody"), QStringLiteral("OK"), this);
}

void MainWindow::onBenchmarkNetworkError()
{
    // The page's own text is preferred; the general one stands in when it is empty.
    const QString text = benchmark ? benchmark->networkErrorText() : QString();
    showInfoBox(QStringLiteral("RunStoppedTitle"), text.isEmpty() ? translate(QStringLiteral("NETWORK_ERROR")) : text,
                QStringLiteral("OK"), this);
}

void MainWindow::localize()
{
    ui->homeButton->setText(translate(QStringLiteral("TabHome")));
    ui->resultsButton->setText(translate(QStringLiteral("TabResults")));
    ui->compareButton->setText(translate(QStringLiteral("TabCompare")));
    ui->infoButton->setText(translate(QStringLiteral("TabInfo")));
    ui->settingsButton->setText(translate(QStringLiteral("TabSettings")));
}

void MainWindow::immediateClose()
{
    closeWithoutAsking = true;
    close();
}

// Escape closes the window on release, not on press. The press is only noted here, and only
// outside a run, so that letting go of an Escape that ended a run does not close the program too.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // An Escape pressed during a run is the run's, however late it is let go.
    const bool running = benchmark && benchmark->isRunning();
    if (event->key() == Qt::Key_Escape && !running) {
        ownPress.pressed(event);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    const bool running = benchmark && benchmark->isRunning();
    // released stands first in the condition so that it is called during a run as well; behind the
    // other test it would be skipped then, and the noted press would not hear of its release.
    if (ownPress.released(event) && !running)
        close();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    // Sends the height left below the menu: a window of 1280x720 with a menu 60 high reports
    // 1280x660.
    emit resized(QSize(event->size().width(), event->size().height() - ui->menu->height()));
    keepFitAfterRun();
}

// Every close ends up here, and closeWithoutAsking lets immediateClose and the confirmed
// connection box pass without the question.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeWithoutAsking) {
        event->accept();
        return;
    }
    if (showMessageBox(QStringLiteral("Close"), QStringLiteral("ConfirmDialogBody"), QStringLiteral("Yes"),
                       QStringLiteral("No"), this)) {
        // The page is deleted from the event loop, not here, so calls still running in it can
        // return first.
        if (benchmark) {
            benchmark->close();
            benchmark->deleteLater();
        }
        event->accept();
    } else {
        // Without this the window would close despite the answer.
        event->ignore();
    }
}

void MainWindow::showEvent(QShowEvent*)
{
    // Starting a running timer again only restarts its interval, so showing the window repeatedly
    // does no harm.
    timer.start();
    QTimer::singleShot(0, this, &MainWindow::refitToFrame);
    // What was found during the start is told once the window is there.
    if (!storageProblems.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::showStorageProblems);
    if (!lostRuns.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::showLostRuns);
}

void MainWindow::changeEvent(QEvent* event)
{
    // The release may go to another window once this one is inactive, so the noted Escape is
    // dropped; a later stray release then does not close the program.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ownPress.clear();
    // Recorded only outside a run, so that the run's own full screen is not taken for the state to
    // go back to.
    if (event->type() == QEvent::WindowStateChange && !(benchmark && benchmark->isRunning()))
        fullScreenBeforeRun = isFullScreen();
}

} // namespace QtUI
