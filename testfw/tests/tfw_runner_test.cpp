// A fixture test runs on the Runner thread into a real OpenGL context (Mesa under Xvfb).

#include "fixturetest.h"
#include "logcapture.h"

#include "tfw/descriptor.h"
#include "tfw/glwidget.h"
#include "tfw/preload.h"
#include "tfw/runner.h"
#include "tfw/testcalls.h"
#include "tfw/testfactory.h"
#include "tfw/testresult.h"

#include <QGLContext>
#include <QOpenGLContext>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Receives the runner's signals queued on the GUI thread, as the benchmark page does.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Signal names in order of delivery, compared as a whole list by the tests.
    QStringList seen;
    QList<tfw::TestBase*> tests; // the pointer each signal carried
    // Set only by the slots for the three final signals. The slots and the polling tests both run
    // on the GUI thread, so a plain bool is enough.
    bool ended = false;

public slots:
    void onFinished(tfw::TestBase* test) { end("finished", test); }
    void onCancelled(tfw::TestBase* test) { end("cancelled", test); }
    void onFailed(tfw::TestBase* test) { end("failed", test); }
    // Leaves `ended` alone, since a run goes on after this signal and still owes a final one.
    void onInitialized(tfw::TestBase* test)
    {
        seen << "initialized";
        tests << test;
    }

private:
    void end(const char* name, tfw::TestBase* test)
    {
        seen << name;
        tests << test;
        ended = true;
    }
};

// One test run on a shown GLWidget, following the benchmark page's calling order.
struct Run
{
    // Also the parent of the runner and the owner of the OpenGL context, so it has to go last.
    std::unique_ptr<GLWidget> widget;
    // Owned here and released through deleteTest(), after the runner thread has stopped using it.
    tfw::TestBase* test = nullptr;
    // A raw pointer because the widget is its parent: tearDown() deletes it first, which takes it
    // off the widget's child list and avoids a second delete.
    Runner* runner = nullptr;
    Recorder recorder;
    // Borrowed from the widget and invalid once the widget is gone.
    QOpenGLContext* glContext = nullptr;
    std::string descriptor;
    // Seen on the runner thread at the moment the last signal was emitted.
    std::atomic<bool> handedBackBeforeSignal{false};
    // Raised on the runner thread and read on the GUI thread, hence atomic. A complete run must
    // leave it at 1.
    std::atomic<int> lastSignals{0};

    FixtureTest* fixture() const { return static_cast<FixtureTest*>(test); }

    // Returns an empty string once the thread is running, otherwise the reason it stopped. An
    // early return may leave only some members set, which tearDown() allows for.
    QString start(const char* factoryMethod)
    {
        widget.reset(new GLWidget(QGLFormat::defaultFormat(), nullptr));
        widget->resize(64, 64);
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get()))
            return "window not exposed";
        widget->makeCurrent();
        glContext = widget->context()->contextHandle();
        if (!glContext || QOpenGLContext::currentContext() != glContext)
            return "no current OpenGL context on the GUI thread";

        const TestFactory factory(factoryMethod);
        if (!factory.isValid())
            return QString("no factory for ") + factoryMethod;
        test = factory.create();
        if (!test)
            return "factory made no test";
        tfw::Descriptor d;
        d.test_id = "fixture";
        d.factory_method = factoryMethod;
        d.env.width = 64;
        d.env.height = 64;
        // Kept so that a test can check that the fixture received exactly this text.
        descriptor = d.toJsonString(0);
        if (!tfw::callConfigure(test, descriptor, nullptr))
            return "configure failed";

        runner = new Runner(widget.get(), test);
        // The recorder lives on the GUI thread, and queued delivery runs its slots there from the
        // event loop. They therefore do nothing until the test processes events.
        QObject::connect(runner, SIGNAL(finished(tfw::TestBase*)), &recorder, SLOT(onFinished(tfw::TestBase*)),
                         Qt::QueuedConnection);
        QObject::connect(runner, SIGNAL(cancelled(tfw::TestBase*)), &recorder, SLOT(onCancelled(tfw::TestBase*)),
                         Qt::QueuedConnection);
        QObject::connect(runner, SIGNAL(failed(tfw::TestBase*)), &recorder, SLOT(onFailed(tfw::TestBase*)),
                         Qt::QueuedConnection);
        QObject::connect(runner, SIGNAL(initialized(tfw::TestBase*)), &recorder,
                         SLOT(onInitialized(tfw::TestBase*)), Qt::QueuedConnection);
        // Taken here because inside the lambda the current thread is the runner's.
        QThread* gui = QThread::currentThread();
        // Runs inside the emit on the runner thread, the only place to see whether the context was
        // released and moved back before the signal went out. A check made later on the GUI thread
        // could not tell the order.
        const auto atLastSignal = [this, gui](tfw::TestBase*) {
            ++lastSignals;
            handedBackBeforeSignal = glContext->thread() == gui && QOpenGLContext::currentContext() == nullptr;
        };
        // The runner object itself belongs to the GUI thread, so an automatic connection would
        // queue the lambda there; Direct keeps it on the emitting thread.
        for (auto signal : {&Runner::finished, &Runner::cancelled, &Runner::failed})
            QObject::connect(runner, signal, runner, atLastSignal, Qt::DirectConnection);

        // The order is fixed: a context can be current on only one thread, and a QObject can only
        // be moved away by the thread it lives in. So the GUI thread releases it, hands it over
        // and then starts the runner. The connections are already in place, so no signal is
        // missed.
        widget->doneCurrent();
        widget->context()->moveToThread(runner);
        runner->start();
        return QString();
    }

    // The page's teardown: wait, delete the runner, the test, the widget.
    void tearDown()
    {
        if (runner) {
            // Destroying a QThread that is still running aborts the program, and the test and the
            // widget must outlive the thread's work. Resetting the pointers makes a second call
            // harmless, which the destructor relies on after an explicit tearDown().
            runner->wait();
            delete runner;
            runner = nullptr;
        }
        if (test)
            tfw::deleteTest(test, nullptr);
        test = nullptr;
        widget.reset();
    }

    // Covers the checks that return early from a test function. The body runs before the members
    // are destroyed, so the recorder is still alive while the runner is deleted.
    ~Run() { tearDown(); }
};

// Needs a display with OpenGL, since each test shows a real GLWidget.
class RunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { log.take(); }
    void initTestCase();
    void runsIntoTheContextOnTheRunnerThread_data();
    void runsIntoTheContextOnTheRunnerThread();
    void resizeDuringARunLeavesTheContextAlone();
    void glInitializedOnlyOnce();

private:
    LogCapture log;
};

void RunnerTest::initTestCase()
{
    QCOMPARE(preloadTestLibraries(QStringLiteral(TFW_FIXTURES "/plugins")), 1);
    log.take();
}

// `debugLine` is expected through qDebug and `errorLine` through the captured log. A missing
// "initialized" means the run failed before or during init.
void RunnerTest::runsIntoTheContextOnTheRunnerThread_data()
{
    QTest::addColumn<QByteArray>("factory");
    QTest::addColumn<QStringList>("signalsSeen");
    QTest::addColumn<bool>("initCalled");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("finishes") << QByteArray("finish") << QStringList{"initialized", "finished"} << true << true
                              << QString() << QString();
    // A failure the test reports itself goes to the debug output with its reason and leaves the
    // log empty.
    QTest::newRow("init fails") << QByteArray("init_fails") << QStringList{"failed"} << true << false
                                << "Failed to init test: device missing" << QString();
    // The throw comes before init, so init must not be called at all.
    QTest::newRow("set context throws") << QByteArray("set_context_throws") << QStringList{"failed"} << false
                                        << false << QString()
                                        << "test threw in setGraphicsContext: setGraphicsContext threw";
    QTest::newRow("init throws") << QByteArray("init_throws") << QStringList{"failed"} << true << false
                                 << QString() << "test threw in init: init threw";
    // Init succeeded, so "initialized" is delivered before "failed", and the fixture has recorded
    // entering run.
    QTest::newRow("run throws") << QByteArray("run_throws") << QStringList{"initialized", "failed"} << true
                                << true << QString() << "test threw in run: run threw";
    // Asking for the reason throws as well, so the debug line ends after its prefix and the
    // exception gets a log line of its own.
    QTest::newRow("error throws") << QByteArray("init_fails_error_throws") << QStringList{"failed"} << true
                                  << false << "Failed to init test: " << "test threw in error: error threw";
}

void RunnerTest::runsIntoTheContextOnTheRunnerThread()
{
    QFETCH(QByteArray, factory);
    QFETCH(QStringList, signalsSeen);
    QFETCH(bool, initCalled);
    QFETCH(bool, ran);
    QFETCH(QString, debugLine);
    QFETCH(QString, errorLine);

    // ignoreMessage also works as a check: Qt Test fails the function if an announced message
    // never arrives. All of them have to be announced before the run starts.
    if (!debugLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debugLine));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^exiting thread: \\d+$"));
    QTest::ignoreMessage(QtDebugMsg, "~GLWidget()");

    Run run;
    const QString problem = run.start(factory.constData());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Processes events while waiting, which is what delivers the queued signals to the recorder.
    QTRY_VERIFY(run.recorder.ended);
    QCOMPARE(run.recorder.seen, signalsSeen);
    for (tfw::TestBase* carried : run.recorder.tests)
        QCOMPARE(carried, run.test);
    // Exactly one of the three final signals may be emitted, and only once.
    QCOMPARE(run.lastSignals.load(), 1);
    QCOMPARE(run.runner->parent(), static_cast<QObject*>(run.widget.get()));
    QVERIFY2(run.handedBackBeforeSignal, "released and moved back before the last signal");

    FixtureTest* fixture = run.fixture();
    QCOMPARE(fixture->descriptor, run.descriptor);
    // Stays null when init was never reached, as in the row where setting the context throws.
    QCOMPARE(fixture->initThread.load(), initCalled ? static_cast<QThread*>(run.runner) : nullptr);
    // Holds in every row, including the one where setGraphicsContext throws.
    QCOMPARE(fixture->context != nullptr, true);
    if (ran) {
        QCOMPARE(fixture->runThread.load(), static_cast<QThread*>(run.runner));
        // The fixture must have drawn with the widget's own context, not with another one made for
        // the thread.
        QCOMPARE(fixture->drawContext.load(), run.glContext);
    } else {
        QCOMPARE(fixture->runThread.load(), static_cast<QThread*>(nullptr));
    }
    // Only this row completes its run, so only here are there a pixel and a result to check.
    if (factory == "finish") {
        QCOMPARE(fixture->pixel.load(), 0xFF00FFFFu);
        std::string json;
        QVERIFY(tfw::callResult(run.test, json, nullptr));
        tfw::TestResult result;
        std::string error;
        QVERIFY2(tfw::fromJsonString(json, result, &error), error.c_str());
        QCOMPARE(result.results.size(), size_t(1));
        QCOMPARE(result.results[0].score, 1.0);
    }

    // Back on the GUI thread: it can be made current here again.
    QCOMPARE(run.glContext->thread(), QThread::currentThread());
    // Works only from the thread the context belongs to, so it confirms that the handover back is
    // complete.
    run.widget->makeCurrent();
    QCOMPARE(QOpenGLContext::currentContext(), run.glContext);
    run.widget->doneCurrent();

    const auto lines = log.take();
    if (errorLine.isEmpty()) {
        QCOMPARE(lines.size(), size_t(0));
    } else {
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].first, int(ng::log::ERROR));
        QCOMPARE(QString::fromStdString(lines[0].second), errorLine);
    }
    run.tearDown();
}

// Uses a fixture that draws until cancelled and resizes the widget meanwhile. Neither resizing nor
// repainting on the GUI thread may take the context from the runner.
void RunnerTest::resizeDuringARunLeavesTheContextAlone()
{
    Run run;
    const QString problem = run.start("loop");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QTRY_VERIFY(run.recorder.seen.contains("initialized"));
    FixtureTest* fixture = run.fixture();
    // Waits for a first frame, so that the resizes fall into actual drawing and not into start-up.
    QTRY_VERIFY(fixture->frames > 0);

    // Grows, shrinks and grows again from the initial 64 x 64. Each step processes the resize
    // events and forces a repaint before checking who holds the context.
    for (const QSize size : {QSize(120, 90), QSize(40, 30), QSize(200, 150)}) {
        run.widget->resize(size);
        QCoreApplication::processEvents();
        run.widget->repaint();
        QCOMPARE(QOpenGLContext::currentContext(), static_cast<QOpenGLContext*>(nullptr));
        QCOMPARE(run.glContext->thread(), static_cast<QThread*>(run.runner));
    }
    // Starts at a value other than the expected 0, so a call that wrote nothing would be noticed.
    float progress = -1;
    QVERIFY(tfw::callProgress(run.test, progress, nullptr));
    QCOMPARE(progress, 0.0f);
    // Asks for at least three more frames: from 10 the count has to reach 13, which a single frame
    // already under way cannot achieve.
    const int framesAfterResize = fixture->frames;
    QTRY_VERIFY(fixture->frames > framesAfterResize + 2); // still drawing on its own thread

    QVERIFY(tfw::cancelTest(run.test, nullptr));
    // Blocks the GUI thread without processing events, so "cancelled" stays queued until the next
    // line runs the event loop.
    run.runner->wait();
    QTRY_VERIFY(run.recorder.ended);
    QCOMPARE(run.recorder.seen, (QStringList{"initialized", "cancelled"}));
    QVERIFY(run.handedBackBeforeSignal);
    QVERIFY2(fixture->stayedCurrent, "the context stayed current on the runner thread throughout");
    QCOMPARE(fixture->pixel.load(), 0xFF00FFFFu);
}

void RunnerTest::glInitializedOnlyOnce()
{
    GLWidget widget(QGLFormat::defaultFormat(), nullptr);
    // Attached before the widget is shown, so that the first initialization is counted.
    QSignalSpy spy(&widget, &GLWidget::glInitialized);
    widget.doneCurrent();
    widget.resize(50, 50);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    for (int i = 0; i < 3; ++i) {
        widget.repaint();
        // The sizes 60, 61 and 62 differ from each other and from the initial 50, so every pass is
        // a real resize.
        widget.resize(60 + i, 60);
        QCoreApplication::processEvents();
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(QOpenGLContext::currentContext(), static_cast<QOpenGLContext*>(nullptr)); // painting never made it current
    // Announced last because the widget is destroyed on leaving the function, which is when the
    // message appears.
    QTest::ignoreMessage(QtDebugMsg, "~GLWidget()");
}

// Creates a full QApplication, which the widgets here require.
QTEST_MAIN(RunnerTest)
#include "tfw_runner_test.moc"
