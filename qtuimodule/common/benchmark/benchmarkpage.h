#pragma once

#include "tfw/descriptor.h"
#include "tfw/metatypes.h"
#include "tfw/testresult.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ownkeypress.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GLWidget;
class LoadingScreen;
class QAction;
class Runner;

namespace Ui {
class BenchmarkPage;
}

namespace tfw {
class TestBase;
}

namespace QtUI {

class HeldFile;
class NetworkManager;
class ResourceHandler;
class TestMode;

// Runs the tests chosen on the home page one after another, each full screen in an OpenGL
// surface on its own Runner thread, and hands the run's results on when the last test has
// answered. A child of the main window, hidden between runs; while a run is shown it covers
// the main window, which it puts in full screen.
class BenchmarkPage : public QWidget
{
    Q_OBJECT
public:
    explicit BenchmarkPage(QWidget* parent = nullptr);
    ~BenchmarkPage() override;

    bool isRunning() const { return running; }
    // The text of the last service failure that stopped a run, for its box.
    QString networkErrorText() const { return lastNetworkError; }

    int selectedDeviceIndex() const { return deviceIndex; }
    QString selectedDeviceName() const { return deviceName; }
    int customResWidth() const { return customWidth; }
    int customResHeight() const { return customHeight; }
    int maxGlMajor() const { return glMajor; }
    int maxGlMinor() const { return glMinor; }
    // The test ids of the run whose results have not been validated yet, in run order.
    std::vector<std::string> pendingTestIds() const;
    const tfw::Descriptor& currentTestDescriptor() const { return currentDescriptor; }

    // The style sheet of the stop or skip button ("stop", "skip") on high-density screens.
    static QString retinaButtonStyle(const QString& name);

    // Error texts of the FAILED results the page makes itself (dictionary keys).
    static constexpr const char* kInvalidConfiguration = "STATUS_INVALID_CONFIGURATION";
    static constexpr const char* kCannotCreateTest = "STATUS_CANNOT_CREATE_TEST";
    static constexpr const char* kTestException = "STATUS_NATIVEEXCEPTION";
    // The system could not make the thread the test runs on.
    static constexpr const char* kThreadNotStarted = "STATUS_THREAD_NOT_STARTED";
    // The error texts of a test that ended with a result without items: one that finished, and
    // one that failed without saying why.
    static constexpr const char* kNoResult = "The test returned no result.";
    static constexpr const char* kFailedWithoutReason = "The test failed without giving a reason.";
    // The dictionary key of the error text of a test whose result text could not be read; the
    // reader's reason goes with it (keyedText).
    static constexpr const char* kResultUnreadable = "STATUS_RESULT_UNREADABLE";
    // The error text of a test whose result names another test (its plug-in is another test's):
    // stored under the asked id, such a result would name no test of the session.
    static constexpr const char* kResultOfAnotherTest = "STATUS_TEST_NOT_VALID";
    // The dictionary key of the error text of a test whose step on the page failed; the step
    // and its reason go with it (keyedText).
    static constexpr const char* kStepFailed = "STATUS_STEP_FAILED";

    // The pause between a test's descriptor and its start, so the loading screen is seen.
    static int startDelayMs;
    // How long a stop or skip waits for a cancelled test to end. A test that has not ended by
    // then is given up: its thread is left to finish on its own, and it is deleted only then.
    static int cancelWaitMs;

signals:
    void skipClicked();
    void stopClicked();
    void testTerminated();
    void testStarted();
    void enableStartButton(bool enable);
    void benchmarkFinished(const tfw::TestResultList& results);
    void benchmarkStarted();
    void benchmarkClosed();
    void focusLost();
    void networkError();
    void resized();
    void queryDescriptor(const std::string& testId);
    void validateResult(const std::string& testId, const std::string& result);

public slots:
    void onStartButtonClicked(const std::vector<std::string>& testIdList);
    void onDeviceIndexReceived(int device);
    void onDeviceNameReceived(const QString& name);
    void onDescriptorReceived(const std::string& testId, const std::string& desc);
    void onResultValidationReceived(const std::string& testId);
    void onNetworkError(int code, const std::string& errorString);
    void onNetworkError();
    void onFocusLost();
    void onConnectionLost();
    void onTestStarted();
    void onTestFinished(tfw::TestBase* test);
    void onTestCancelled(tfw::TestBase* test);
    void onTestFailed(tfw::TestBase* test);
    void onTestTerminated(tfw::TestBase* test);
    void onTestInitialized(tfw::TestBase* test);
    void onMaxGLReceived(int major, int minor);
    void onCustomResReceived(int width, int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onStopClicked();
    void onSkipClicked();
    void startNextTest();
    void singleShotStarter();
    void onTimeout();
    void onBrightTimeout();
    void startTest(const tfw::Descriptor& descriptor);
    void preloadTest(const std::string& testId);

private:
    OwnKeyPress ownPress;
    // Deletes a test on a thread of its own, waiting for it at most cancelWaitMs.
    static void releaseTest(tfw::TestBase* test);
    // A test whose thread may still run after the page stopped waiting for it: kept, with
    // its surface, until the runner's last signal says the thread is done.
    struct Retired
    {
        GLWidget* glWidget = nullptr;
        Runner* runner = nullptr;
        tfw::TestBase* test = nullptr;
    };

    // How the runner said that a test's run ended.
    enum class TestEnding { Finished, Cancelled, Failed };

    // The parts of startTest; each failure hands a FAILED result on and returns false.
    bool startTestChecked(const tfw::Descriptor& descriptor);
    bool checkDescriptor(const tfw::Descriptor& descriptor, std::string& readPath);
    void failTestStart(const tfw::Descriptor& descriptor, const std::string& message);
    tfw::Descriptor completeDescriptor(const tfw::Descriptor& descriptor, const std::string& readPath,
                                       const QSize& surfaceSize) const;
    void removeSurface();

    tfw::TestResult makeFailedResult(const std::string& testId, const std::string& message) const;
    void endTest(tfw::TestBase* test, TestEnding ending);
    tfw::TestResult collectResults(tfw::TestBase* test, TestEnding ending);
    void sendResultsForValidation(const tfw::TestResult& result);
    // Goes on with the next test once the current result is validated.
    void continueRun();
    void teardownTest();
    // Asks the held test to stop and waits for it; false when it did not end in time.
    bool cancelAndWait();
    void retireTest();
    bool reapRetired(tfw::TestBase* test);
    void restorePriorities();
    void restoreCursor();
    void startFocusWatch();
    // Puts the loading screen back over the surface, without taking the focus, to say that the
    // test checks its results after its measured run.
    void showChecking();
    void log(const std::string& message) const;
    // Runs the body of a slot that a worker's signal calls (the test's thread, the service):
    // what it throws is logged as that step's failure, the test in progress fails with it and
    // the run goes on with the next test.
    void workerStep(const char* step, const std::function<void()>& body);
    void failStep(const std::string& reason);
    // Requests and validations asked for and not answered yet, by test id, over every run of
    // every page of the process (the network manager outlives a page): an answer to one of them
    // that the page no longer waits for is a late one, not a wrong one.
    static std::map<std::string, int>& openQueries();
    static std::map<std::string, int>& openValidations();
    std::string headId() const;

    std::unique_ptr<Ui::BenchmarkPage> ui;
    ResourceHandler* resourceHandler = nullptr;
    TestMode* testMode = nullptr;
    NetworkManager* networkManager = nullptr;

    std::vector<std::string> testIds;
    QList<std::string> pendingIds;
    int currentIndex = -1;
    int testCount = 0;
    tfw::Descriptor currentDescriptor;
    // Why the descriptor of the test in progress cannot be used; empty when it can.
    std::string descriptorError;
    tfw::TestResult currentResult;
    tfw::TestResultList runResults;
    int deviceIndex = -1;
    QString deviceName;
    int customWidth = 0;
    int customHeight = 0;
    int glMajor = 0;
    int glMinor = 0;

    GLWidget* glWidget = nullptr;
    Runner* runner = nullptr;
    tfw::TestBase* currentTest = nullptr;
    QPointer<LoadingScreen> loadingScreen;
    QList<Retired> retired;
    // Held while a run is on, so that a client started meanwhile waits for its end.
    std::unique_ptr<HeldFile> runMark;
    QTimer progressTimer;
    QTimer startTimer; // the delayed start of the test whose descriptor arrived
    QAction* focusLostAction = nullptr;
    float lastProgress = -1.0f;
    bool progressErrorLogged = false;
    // Counts the runs, so a step that let events run sees whether a new run began meanwhile.
    int runGeneration = 0;


    QString lastNetworkError;
    bool running = false;
    bool finished = false;
    bool stopRequested = false;
    bool skipping = false;
    bool waitingForStart = false;
    bool connectionLost = false;
    bool descriptorAwaited = false;
    bool validationAwaited = false;
    bool continueWhenValidated = false;
    bool focusWatch = false;
    bool cursorOverridden = false;
    // The test's measured run has begun (its loading screen hidden), and is over: the test
    // checks its output, which the loading screen says until the test ends.
    bool measuredRunSeen = false;
    bool checkingShown = false;
};

} // namespace QtUI
