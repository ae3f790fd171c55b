#include "benchmarkpage.h"

#include "ui_benchmarkpage.h"

#include "dictionary.h"
#include "heldfile.h"
#include "loadingscreen.h"
#include "logger.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "stepfailure.h"
#include "testmode.h"

#include "tfw/glwidget.h"
#include "tfw/runner.h"
#include "tfw/testcalls.h"
#include "tfw/threadstart.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QScreen>
#include <QThread>

namespace QtUI {

int BenchmarkPage::startDelayMs = 3000;
int BenchmarkPage::cancelWaitMs = 5000;

namespace {

constexpr int kProgressPollMs = 50;
// The report of a loss follows the stop, so the message box comes after the page has closed.
constexpr int kLossReportMs = 500;
const char kOffscreenMark[] = "_off";
const char kNotStopped[] = "The test did not stop when it was cancelled.";

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// Takes one open request or validation of the id off the count; true when there was one.
bool takeOpen(std::map<std::string, int>& open, const std::string& testId)
{
    const auto it = open.find(testId);
    if (it == open.end())
        return false;
    if (--it->second <= 0)
        open.erase(it);
    return true;
}

} // namespace

QString BenchmarkPage::retinaButtonStyle(const QString& name)
{
    QString style = QStringLiteral(
        "QPushButton#<name>Button     {         border-image: url(:/retina_<name>.png) 0 0 0 0 stetch stretch;     }"
        "         QPushButton#<name>Button:hover     {         border-image: url(:/retina_<name>_hover.png) 0 0 0 0 "
        "stetch stretch;     }");
    return style.replace(QStringLiteral("<name>"), name);
}

BenchmarkPage::BenchmarkPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::BenchmarkPage), progressTimer(this), startTimer(this)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    resize(primaryScreenSize());

    if (devicePixelRatioF() > 1.0) {
        ui->logoLabel->setStyleSheet(
            QStringLiteral("QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
        ui->stopButton->setStyleSheet(retinaButtonStyle(QStringLiteral("stop")));
        ui->skipButton->setStyleSheet(retinaButtonStyle(QStringLiteral("skip")));
    }
    ui->topLine->hide();

    testMode = TestMode::instance();
    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();
    tfw::registerMetaTypes();

    connect(ui->stopButton, &QPushButton::clicked, this, &BenchmarkPage::onStopClicked);
    connect(ui->skipButton, &QPushButton::clicked, this, &BenchmarkPage::onSkipClicked);
    connect(this, &BenchmarkPage::testTerminated, this, &BenchmarkPage::startNextTest);
    progressTimer.setObjectName(QStringLiteral("progressTimer"));
    progressTimer.setInterval(kProgressPollMs);
    connect(&progressTimer, &QTimer::timeout, this, &BenchmarkPage::onTimeout);
    startTimer.setObjectName(QStringLiteral("startTimer"));
    startTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the pause before a test is a fixed 3000 ms.
    startTimer.setTimerType(Qt::PreciseTimer);
    startTimer.setInterval(startDelayMs);
    connect(&startTimer, &QTimer::timeout, this, &BenchmarkPage::singleShotStarter);

    ui->progressBar->setRange(0, 100);
    ui->controlPanel->hide();
    setFocusPolicy(Qt::StrongFocus);

    // Two keystrokes: the Meta key alone, then Tab.
    focusLostAction = new QAction(this);
    focusLostAction->setObjectName(QStringLiteral("focusLostAction"));
    focusLostAction->setShortcut(QKeySequence(Qt::META, Qt::Key_Tab));
    connect(focusLostAction, &QAction::triggered, this, &BenchmarkPage::onFocusLost);
    addAction(focusLostAction);

    // The page covers its parent whatever size the parent takes while a run is shown.
    if (parent)
        parent->installEventFilter(this);
}

BenchmarkPage::~BenchmarkPage()
{
    if (QWidget* parent = parentWidget())
        parent->removeEventFilter(this);
    startTimer.stop();
    progressTimer.stop();
    if (currentTest) {
        if (cancelAndWait())
            teardownTest();
        else
            retireTest();
    }
    removeSurface();
    delete loadingScreen;
    for (const Retired& entry : qAsConst(retired)) {
        if (entry.runner->isRunning()) {
            // A running thread is never deleted: its surface leaves the page, and the three
            // go when the thread has ended.
            log("[BenchmarkPage]: A test thread is still running; it is deleted when it ends.");
            entry.runner->disconnect(this);
            entry.glWidget->setParent(nullptr);
            auto done = std::make_shared<bool>(false);
            auto reap = [entry, done] {
                if (*done)
                    return;
                *done = true;
                entry.runner->wait();
                releaseTest(entry.test);
                delete entry.glWidget; // and the runner, its child
            };
            QThread* thread = entry.runner;
            connect(thread, &QThread::finished, entry.glWidget, reap);
            // It may have ended before the connection was made.
            if (thread->isFinished())
                QTimer::singleShot(0, entry.glWidget, reap);
            continue;
        }
        delete entry.runner;
        releaseTest(entry.test);
        delete entry.glWidget;
    }
    retired.clear();
    restorePriorities();
    restoreCursor();
}

std::vector<std::string> BenchmarkPage::pendingTestIds() const
{
    return std::vector<std::string>(pendingIds.begin(), pendingIds.end());
}

void BenchmarkPage::log(const std::string& message) const
{
    Logger::log(message, true);
}

void BenchmarkPage::workerStep(const char* step, const std::function<void()>& body)
{
    const QString failure = stepFailure(body);
    if (failure.isEmpty())
        return;
    const bool inRun = running && !finished;
    const std::string reason = std::string(step) + " could not be taken: " + failure.toStdString();
    // The test the step was about fails with the reason and the run goes on, so that nothing
    // measured before it is lost. Should that fail as well (short of memory), the run ends as a
    // stop ends it; the program goes on all the same.
    const QString notFailed = stepFailure([&] {
        log("[BenchmarkPage]: " + reason + (inRun ? "; the test fails and the run goes on." : "."));
        if (inRun)
            failStep(reason);
    });
    if (notFailed.isEmpty())
        return;
    stepFailure([&] {
        log("[BenchmarkPage]: The failed step's test could not be failed: " + notFailed.toStdString()
            + "; the run is stopped.");
        if (running && !finished)
            onStopClicked();
    });
}

void BenchmarkPage::failStep(const std::string& reason)
{
    startTimer.stop();
    descriptorAwaited = false;
    waitingForStart = false;
    focusWatch = false;
    // The test of the run order's place the run is at; when the page has already taken its
    // result, the step was the one after it and the run goes on from there.
    const bool headInProgress = currentIndex >= 0 && currentIndex < testCount
                                && pendingIds.size() == testCount - currentIndex;
    if (currentTest) {
        progressTimer.stop();
        restorePriorities();
        if (cancelAndWait())
            teardownTest();
        else
            retireTest();
    }
    removeSurface();
    delete loadingScreen;
    if (!headInProgress) {
        continueWhenValidated = false;
        validationAwaited = false;
        emit testTerminated();
        return;
    }
    // A result of the test already handed on is taken over by this one: its answer, whenever
    // it comes, validates the failure.
    continueWhenValidated = false;
    sendResultsForValidation(makeFailedResult(
        headId(), keyedText(QString::fromLatin1(kStepFailed), QString::fromStdString(reason)).toStdString()));
    continueRun();
}

std::map<std::string, int>& BenchmarkPage::openQueries()
{
    static std::map<std::string, int> open;
    return open;
}

std::map<std::string, int>& BenchmarkPage::openValidations()
{
    static std::map<std::string, int> open;
    return open;
}

std::string BenchmarkPage::headId() const
{
    return pendingIds.isEmpty() ? std::string() : pendingIds.first();
}

// Run ------------------------------------------------------------------------------------------

void BenchmarkPage::onStartButtonClicked(const std::vector<std::string>& testIdList)
{
    if (running) {
        log("[BenchmarkPage]: A run is already in progress.");
        return;
    }
    // One connection per run, however many runs were started before.
    connect(networkManager, &NetworkManager::networkError, this,
            QOverload<int, const std::string&>::of(&BenchmarkPage::onNetworkError), Qt::UniqueConnection);
    ++runGeneration;
    running = true;
    stopRequested = false;
    connectionLost = false;
    resourceHandler->startSession(static_cast<int>(testIdList.size()));
    currentResult = tfw::TestResult();
    runResults.clear();
    pendingIds.clear();
    for (const std::string& id : testIdList)
        pendingIds.append(id);
    finished = false;
    skipping = false;
    waitingForStart = false;
    descriptorAwaited = false;
    validationAwaited = false;
    continueWhenValidated = false;
    focusWatch = false;
    testIds = testIdList;
    currentIndex = -1;
    testCount = static_cast<int>(testIdList.size());
    testMode->enter();
    // Another start of the program waits for the end of the run: its windows would take the
    // focus, which stops a measured test.
    if (!runMark) {
        runMark = std::make_unique<HeldFile>();
        QString reason;
        // A start that looks at the mark holds it for a moment.
        if (!runMark->open(resourceHandler->runMarkPath(), true, true, 500, reason))
            log("[BenchmarkPage]: Cannot mark the run for other starts: " + reason.toStdString());
    }
    startNextTest();
}

void BenchmarkPage::startNextTest()
{
    ++currentIndex;
    if (finished)
        return;
    if (currentIndex < testCount) {
        const std::string id = testIds[static_cast<size_t>(currentIndex)];
        const int generation = runGeneration;
        preloadTest(id);
        // A stop may have come while the loading screen was painted.
        if (finished || generation != runGeneration)
            return;
        if (id.empty()) {
            log("[BenchmarkPage]: Start - testId is empty.");
            // No descriptor can be asked for; the test fails and the run goes on.
            sendResultsForValidation(makeFailedResult(id, kInvalidConfiguration));
            onTestStarted();
            continueRun();
            return;
        }
        descriptorAwaited = true;
        ++openQueries()[id];
        emit queryDescriptor(id);
        return;
    }
    emit benchmarkFinished(runResults);
    finished = true;
    onStopClicked();
}

void BenchmarkPage::preloadTest(const std::string& testId)
{
    show();
    // The page shows only on a visible parent; the parent's full screen brings it up.
    if (!isVisible() && parentWidget())
        parentWidget()->showFullScreen();
    raise();
    activateWindow();
    // The page covers the main window from the first pause on: its keys (Escape stops the run)
    // are the page's at every stage, not those of the widget under it that last had the focus.
    setFocus(Qt::OtherFocusReason);

    const tfw::TestInfo info = resourceHandler->testInfo(testId);
    const QString nameKey = QString::fromStdString(info.title);
    QString shownId = QString::fromStdString(testId);
    QString descriptionKey;
    QStringList arguments;
    if (shownId.contains(QLatin1String(kOffscreenMark))) {
        descriptionKey = QStringLiteral("TestLoading");
        shownId.remove(QLatin1String(kOffscreenMark));
        arguments << translate(QString::fromStdString(resourceHandler->testInfo(shownId.toStdString()).title));
    }

    delete loadingScreen;
    loadingScreen = new LoadingScreen(this);
    loadingScreen->setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    loadingScreen->setTestId(shownId);
    loadingScreen->setTestName(nameKey);
    loadingScreen->setDescription(descriptionKey, arguments);
    loadingScreen->setProgress(-1.0f);
    // The page covers the full-screen main window, so this is the size of the screen the
    // window is on (the primary screen's may differ), and nothing of the screen is cut off.
    loadingScreen->resize(size());
    QCoreApplication::processEvents();
    if (loadingScreen) {
        loadingScreen->activateWindow();
        loadingScreen->show();
        loadingScreen->raise();
        emit benchmarkStarted();
    }
    QCoreApplication::processEvents();
}

void BenchmarkPage::onDescriptorReceived(const std::string& testId, const std::string& desc)
{
    workerStep("the descriptor of a test", [&] {
        const bool asked = takeOpen(openQueries(), testId);
        if (finished)
            return;
        if (descriptorAwaited && testId == headId()) {
            descriptorAwaited = false;
            tfw::Descriptor descriptor;
            std::string error;
            descriptorError.clear();
            if (!tfw::fromJsonString(desc, descriptor, &error)) {
                log("[BenchmarkPage]: Descriptor parse error: " + error);
                descriptorError = error;
            }
            currentDescriptor = descriptor;
            startTimer.start(startDelayMs);
            return;
        }
        if (asked) {
            // The answer to a request of a stopped run, or a second answer for the same test.
            log("[BenchmarkPage]: Late descriptor ignored: " + testId);
            return;
        }
        log("[BenchmarkPage]: Wrong descriptor received.");
        onStopClicked();
    });
}

void BenchmarkPage::singleShotStarter()
{
    startTest(currentDescriptor);
}

void BenchmarkPage::onTestInitialized(tfw::TestBase* test)
{
    workerStep("the load of a test", [&] {
        if (!test || test != currentTest)
            return;
        skipping = false;
        waitingForStart = true;
        lastProgress = 1.0f;
        resourceHandler->markTest(headId(), "warm-up");
        // Loaded: until its measured run the test checks the device and warms it up, for a time
        // that no fraction tells.
        if (loadingScreen) {
            loadingScreen->setStatus(QStringLiteral("TestPreparing"));
            loadingScreen->setProgress(-1.0f);
        }
        QCoreApplication::processEvents();
    });
}

void BenchmarkPage::onTimeout()
{
    if (!currentTest) {
        progressTimer.stop();
        return;
    }
    float progress = lastProgress;
    std::string error;
    if (!tfw::callProgress(currentTest, progress, &error)) {
        if (!progressErrorLogged)
            log("[BenchmarkPage]: Test progress failed: " + error);
        progressErrorLogged = true;
        progress = lastProgress;
    }
    if (progress != lastProgress && loadingScreen)
        loadingScreen->setProgress(progress);
    // The progress drops from the 1 set at initialisation when the measured run begins.
    const bool started = progress < lastProgress || (lastProgress == -1.0f && progress != -1.0f);
    lastProgress = progress;
    if (waitingForStart && started)
        onTestStarted();
    // A progress of 1 after the measured run began: the run is over and the test checks it.
    else if (measuredRunSeen && !checkingShown && progress >= 1.0f)
        showChecking();
}

void BenchmarkPage::showChecking()
{
    checkingShown = true;
    resourceHandler->markTest(headId(), "checks");
    if (!loadingScreen)
        return;
    // The measured part is over: focus may move now without stopping the run.
    focusWatch = false;
    loadingScreen->setStatus(QStringLiteral("TestChecking"), false);
    loadingScreen->setProgress(-1.0f);
    loadingScreen->setAttribute(Qt::WA_ShowWithoutActivating);
    loadingScreen->show();
    loadingScreen->raise();
    // The surface is a window of its own, above whatever the page paints: it goes out of
    // sight (the test no longer draws into it) until the test is torn down.
    if (glWidget)
        glWidget->hide();
}

void BenchmarkPage::onTestStarted()
{
    if (connectionLost) {
        onStopClicked();
        return;
    }
    show();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    if (loadingScreen) {
        loadingScreen->hide();
        measuredRunSeen = currentTest != nullptr;
        if (measuredRunSeen)
            resourceHandler->markTest(headId(), "run");
    }
    QCoreApplication::processEvents();
    startFocusWatch();
}

void BenchmarkPage::startFocusWatch()
{
    // Only a measured test is stopped by a focus loss; the loading screen and the surface
    // coming and going must not stop the run.
    focusWatch = currentTest != nullptr && !finished;
}

void BenchmarkPage::onTestFinished(tfw::TestBase* test)
{
    workerStep("the end of a test", [&] {
        endTest(test, TestEnding::Finished);
    });
}

void BenchmarkPage::onTestCancelled(tfw::TestBase* test)
{
    workerStep("the cancel of a test", [&] {
        endTest(test, TestEnding::Cancelled);
    });
}

void BenchmarkPage::onTestFailed(tfw::TestBase* test)
{
    workerStep("the failure of a test", [&] {
        endTest(test, TestEnding::Failed);
    });
}

void BenchmarkPage::onTestTerminated(tfw::TestBase* test)
{
    workerStep("the end of a test", [&] {
        // Without word of how the run ended, the result stays as the test gave it.
        endTest(test, TestEnding::Cancelled);
    });
}

void BenchmarkPage::endTest(tfw::TestBase* test, TestEnding ending)
{
    if (reapRetired(test))
        return;
    if (!test || test != currentTest)
        return;
    restorePriorities();
    progressTimer.stop();
    focusWatch = false;
    resourceHandler->markTest(headId(), "result");
    if (!finished)
        sendResultsForValidation(collectResults(test, ending));
    teardownTest();
    continueRun();
}

tfw::TestResult BenchmarkPage::collectResults(tfw::TestBase* test, TestEnding ending)
{
    const std::string id = currentDescriptor.test_id.empty() ? headId() : currentDescriptor.test_id;
    std::string json;
    std::string error;
    if (!tfw::callResult(test, json, &error)) {
        log("[BenchmarkPage]: TestResult read error: " + error);
        return makeFailedResult(id, kTestException);
    }
    tfw::TestResult result;
    std::string unreadable;
    if (!tfw::fromJsonString(json, result, &error)) {
        log("[BenchmarkPage]: TestResult json parse error: " + error);
        unreadable = keyedText(QString::fromLatin1(kResultUnreadable), QString::fromStdString(error)).toStdString();
    }
    for (const tfw::ResultItem& item : result.results) {
        if (item.test_id != headId()) {
            log("[BenchmarkPage]: Test '" + headId() + "' gave the result of another test: " + item.test_id);
            return makeFailedResult(headId(), kResultOfAnotherTest);
        }
    }
    // A test that ended on its own without a result would leave no trace of its run; one that
    // was cancelled has nothing to tell.
    if (!result.results.empty() || ending == TestEnding::Cancelled || test->cancelled)
        return result;
    std::string reason;
    if (ending == TestEnding::Finished) {
        reason = unreadable.empty() ? kNoResult : unreadable;
    } else {
        // The test's own word on its failure says more than the state of its result.
        if (!tfw::callError(test, reason, &error)) {
            log("[BenchmarkPage]: Test error text read error: " + error);
            reason.clear();
        }
        if (reason.empty())
            reason = unreadable.empty() ? kFailedWithoutReason : unreadable;
    }
    log("[BenchmarkPage]: Test '" + id + "' gave no result: " + reason);
    return makeFailedResult(id, reason);
}

void BenchmarkPage::sendResultsForValidation(const tfw::TestResult& result)
{
    currentResult = result;
    validationAwaited = true;
    const std::string id = headId();
    ++openValidations()[id];
    emit validateResult(id, currentResult.toJsonString(0));
}

void BenchmarkPage::onResultValidationReceived(const std::string& testId)
{
    workerStep("the validation of a result", [&] {
        const bool asked = takeOpen(openValidations(), testId);
        if (finished)
            return;
        if (validationAwaited && testId == headId()) {
            validationAwaited = false;
            runResults.push_back(currentResult);
            resourceHandler->addTestResult(testId, currentResult.toJsonString(0));
            pendingIds.removeFirst();
            if (continueWhenValidated) {
                continueWhenValidated = false;
                emit testTerminated();
            }
            return;
        }
        if (asked) {
            log("[BenchmarkPage]: Late validated result ignored: " + testId);
            return;
        }
        log("[BenchmarkPage]: Wrong validated result received.");
        onStopClicked();
    });
}

void BenchmarkPage::continueRun()
{
    // The next test waits for the validation of this one, however late it answers.
    if (validationAwaited && !finished) {
        continueWhenValidated = true;
        return;
    }
    emit testTerminated();
}

void BenchmarkPage::teardownTest()
{
    waitingForStart = false;
    measuredRunSeen = false;
    checkingShown = false;
    connectionLost = false;
    focusWatch = false;
    if (runner && !runner->wait(cancelWaitMs)) {
        retireTest();
    } else {
        delete runner;
        runner = nullptr;
        releaseTest(currentTest);
        currentTest = nullptr;
        removeSurface();
    }
    delete loadingScreen;
}

bool BenchmarkPage::cancelAndWait()
{
    std::string error;
    if (!tfw::cancelTest(currentTest, &error))
        log("[BenchmarkPage]: Test cancel failed: " + error);
    return !runner || runner->wait(cancelWaitMs);
}

void BenchmarkPage::retireTest()
{
    restorePriorities();
    progressTimer.stop();
    focusWatch = false;
    if (runner) {
        if (glWidget) {
            if (QLayout* layout = ui->contentWidget->layout())
                layout->removeWidget(glWidget);
            glWidget->hide();
        }
        retired.append(Retired{glWidget, runner, currentTest});
        glWidget = nullptr;
    } else {
        releaseTest(currentTest);
    }
    runner = nullptr;
    currentTest = nullptr;
    removeSurface();
}

bool BenchmarkPage::reapRetired(tfw::TestBase* test)
{
    for (int i = 0; i < retired.size(); ++i) {
        if (retired[i].test != test)
            continue;
        // The runner's last signal: its thread is at its end.
        if (!retired[i].runner->wait(cancelWaitMs))
            return true;
        const Retired entry = retired.takeAt(i);
        delete entry.runner;
        releaseTest(entry.test);
        delete entry.glWidget;
        return true;
    }
    return false;
}

void BenchmarkPage::releaseTest(tfw::TestBase* test)
{
    if (!test)
        return;
    // A test releases its devices' handles in its destructor. A driver that failed inside a
    // call (out of memory in a test's init) may then block in a release for ever: the test
    // goes on a thread of its own, waited for as long as a cancel is, and the run goes on.
    // It runs on a thread of its own, out of which nothing may throw: telling a failed
    // release may fail as well, short of memory.
    const auto release = [test] {
        stepFailure([test] {
            std::string error;
            if (!tfw::deleteTest(test, &error))
                Logger::log("[BenchmarkPage]: Test destructor failed: " + error, true);
        });
    };
    QThread* releaser = QThread::create(release);
    releaser->setObjectName(QStringLiteral("TestRelease"));
    // The thread object goes once the thread has ended, however late that is.
    QObject::connect(releaser, &QThread::finished, releaser, &QObject::deleteLater);
    if (!tfw::startThread(*releaser)) {
        delete releaser;
        release();
        return;
    }
    if (!releaser->wait(cancelWaitMs))
        Logger::log("[BenchmarkPage]: A test did not release its devices in time; it is left to end on its own.", true);
}

void BenchmarkPage::restorePriorities()
{
    if (runner && runner->isRunning())
        runner->setPriority(QThread::LowestPriority);
    QThread::currentThread()->setPriority(QThread::NormalPriority);
}

void BenchmarkPage::removeSurface()
{
    if (!glWidget)
        return;
    if (QLayout* layout = ui->contentWidget->layout())
        layout->removeWidget(glWidget);
    delete glWidget;
    glWidget = nullptr;
}

// Ending a run -------------------------------------------------------------------------------

void BenchmarkPage::onStopClicked()
{
    stopRequested = true;
    waitingForStart = false;
    focusWatch = false;
    if (finished) {
        emit stopClicked();
        emit enableStartButton(true);
    } else {
        finished = true;
        startTimer.stop();
        descriptorAwaited = false;
        validationAwaited = false;
        continueWhenValidated = false;
        resourceHandler->clearSession();
        if (currentTest) {
            progressTimer.stop();
            if (!cancelAndWait())
                log("[BenchmarkPage]: Test '" + currentDescriptor.test_id
                    + "' did not stop in time; its thread is left to end on its own.");
            retireTest();
        }
        delete loadingScreen;
        emit enableStartButton(true);
        emit stopClicked();
    }
    running = false;
    close();
}

void BenchmarkPage::onSkipClicked()
{
    if (!loadingScreen || !loadingScreen->isHidden() || skipping)
        return;
    skipping = true;
    waitingForStart = false;
    if (currentTest && !cancelAndWait()) {
        // The test ignores the cancel: it is given up with a FAILED result and the run goes on.
        log("[BenchmarkPage]: Test '" + currentDescriptor.test_id
            + "' did not stop when skipped; its thread is left to end on its own.");
        const std::string id = currentDescriptor.test_id.empty() ? headId() : currentDescriptor.test_id;
        retireTest();
        delete loadingScreen;
        sendResultsForValidation(makeFailedResult(id, kNotStopped));
        emit skipClicked();
        continueRun();
        return;
    }
    emit skipClicked();
}

void BenchmarkPage::onNetworkError(int code, const std::string& errorString)
{
    workerStep("a network error", [&] {
        if (code & RequestNotStarted)
            lastNetworkError = translate(QStringLiteral("RequestNotStartedBody"));
        else if (code & NetworkFailure)
            lastNetworkError = translate(QStringLiteral("NETWORK_ERROR"));
        else
            lastNetworkError = translate(QStringLiteral("RunServiceErrorBody"), {QString::fromStdString(errorString)});
        onNetworkError();
    });
}

void BenchmarkPage::onNetworkError()
{
    onStopClicked();
    QTimer::singleShot(kLossReportMs, this, &BenchmarkPage::networkError);
}

void BenchmarkPage::onFocusLost()
{
    onStopClicked();
    QTimer::singleShot(kLossReportMs, this, &BenchmarkPage::focusLost);
}

void BenchmarkPage::onConnectionLost()
{
    workerStep("a lost connection", [&] {
        // Between runs there is nothing to stop: the idle page stays as it is.
        if (!running)
            return;
        connectionLost = true;
        onStopClicked();
    });
}

void BenchmarkPage::onBrightTimeout()
{
}

// Settings from the other pages ----------------------------------------------------------------

void BenchmarkPage::onDeviceIndexReceived(int device)
{
    deviceIndex = device;
}

void BenchmarkPage::onDeviceNameReceived(const QString& name)
{
    deviceName = name;
    if (deviceName.startsWith(QLatin1String("Apple: ")))
        deviceName.remove(QStringLiteral("Apple: "));
}

void BenchmarkPage::onMaxGLReceived(int major, int minor)
{
    glMajor = major;
    glMinor = minor;
}

void BenchmarkPage::onCustomResReceived(int width, int height)
{
    customWidth = width;
    customHeight = height;
}

// Window ---------------------------------------------------------------------------------------

// Escape stops the run and Space skips its test, each on its release, and only the release of
// a press this page had: the page's keys do not reach the window below it.
void BenchmarkPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        ownPress.pressed(event);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BenchmarkPage::keyReleaseEvent(QKeyEvent* event)
{
    if (!ownPress.released(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        onSkipClicked();
        break;
    case Qt::Key_Escape:
        onStopClicked();
        break;
    default:
        break;
    }
}

void BenchmarkPage::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (!focusWatch || stopRequested)
        return;
    onStopClicked();
    QTimer::singleShot(kLossReportMs, this, &BenchmarkPage::focusLost);
}

void BenchmarkPage::closeEvent(QCloseEvent* event)
{
    // A close during a run stops it first. The stop's own close is not delivered while this
    // one is under way, so the end of the run follows here either way.
    if (!finished)
        onStopClicked();
    testMode->leave();
    runMark.reset();
    restoreCursor();
    QCoreApplication::processEvents();
    emit benchmarkClosed();
    disconnect(networkManager, &NetworkManager::networkError, this,
               QOverload<int, const std::string&>::of(&BenchmarkPage::onNetworkError));
    event->accept();
}

void BenchmarkPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!cursorOverridden) {
        QApplication::setOverrideCursor(Qt::BlankCursor);
        cursorOverridden = true;
    }
    QCoreApplication::processEvents();
    if (QWidget* parent = parentWidget()) {
        parent->showFullScreen();
        QCoreApplication::processEvents();
        setGeometry(QRect(QPoint(0, 0), parent->size()));
    }
    raise();
    activateWindow();
}

void BenchmarkPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    restoreCursor();
    QCoreApplication::processEvents();
}

bool BenchmarkPage::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager may put the window in full screen only after the page was shown.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(QRect(QPoint(0, 0), parentWidget()->size()));
        if (loadingScreen)
            loadingScreen->resize(size());
    }
    return QWidget::eventFilter(watched, event);
}

void BenchmarkPage::restoreCursor()
{
    if (!cursorOverridden)
        return;
    QApplication::restoreOverrideCursor();
    cursorOverridden = false;
}

} // namespace QtUI
