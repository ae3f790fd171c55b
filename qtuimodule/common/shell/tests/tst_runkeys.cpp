// The keyboard during a run, as a person's keyboard reaches the program: key presses sent
// through the X server go to whatever holds the window system's focus, in the real main window
// over which the run's page shows, at every stage of a run of the fixture plug-ins.

#include "../../benchmark/tests/runharness.h"

#include "benchmarkpage.h"
#include "heldfile.h"
#include "isonline.h"
#include "loadingscreen.h"
#include "mainwindow.h"
#include "resourcehandler.h"
#include "xinput.h"

#include "platform/online/connectivity.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

using QtUI::BenchmarkPage;
using QtUI::MainWindow;
using runharness::Fixtures;

namespace {

enum class Stage { Pause, BlockingLoad, WarmUp, Measured, Checks, BetweenTests, HeldIntoResults };

// Counts the presses of a key that reach the program, repeats included, and the widgets they
// reach.
class KeyWatch : public QObject
{
public:
    explicit KeyWatch(int key) : key(key) { qApp->installEventFilter(this); }
    ~KeyWatch() override { qApp->removeEventFilter(this); }
    int presses = 0;
    QStringList receivers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key && watched->isWidgetType()) {
            // A key event goes up the parents until one takes it: count it once, where it landed.
            if (!event->spontaneous())
                return false;
            ++presses;
            receivers << QString::fromLatin1(watched->metaObject()->className())
                             + (static_cast<QKeyEvent*>(event)->isAutoRepeat() ? "(repeat)" : "");
        }
        return false;
    }

private:
    int key;
};

// Every modal box that opens is noted and closed, so that a box opened by a stray key shows in
// the test instead of blocking it.
class BoxWatch : public QObject
{
public:
    BoxWatch()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                box->reject();
            }
        });
        timer.start(10);
    }
    QStringList titles;

private:
    QTimer timer;
};

} // namespace

Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestRunKeys : public QObject
{
    Q_OBJECT

    platform::online::FakeConnectivity connectivity;
    e2e::XInput input;

private slots:
    void initTestCase()
    {
        runharness::setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
        connectivity.connected = true;
        QtUI::setConnectivity(&connectivity);
        QVERIFY2(input.open(), qPrintable(input.error()));
    }

    void cleanup()
    {
        Fixtures::release(true);
        QTRY_COMPARE_WITH_TIMEOUT(Fixtures::alive(), 0, 20000);
        Fixtures::release(false);
        BenchmarkPage::startDelayMs = 3000;
    }

    void escapeHeldAtEveryStageOfARun_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<std::vector<std::string>>("ids");
        QTest::newRow("the pause before a test") << Stage::Pause << std::vector<std::string>{"cl_facedetect"};
        QTest::newRow("a load that blocks") << Stage::BlockingLoad << std::vector<std::string>{"slow_init"};
        QTest::newRow("the check and warm-up") << Stage::WarmUp << std::vector<std::string>{"hold_loaded"};
        QTest::newRow("the measured steps") << Stage::Measured << std::vector<std::string>{"measure"};
        QTest::newRow("the checks of the results") << Stage::Checks << std::vector<std::string>{"hold_checked"};
        QTest::newRow("between two tests") << Stage::BetweenTests << std::vector<std::string>{"cl_facedetect", "measure"};
        QTest::newRow("held from the checks into Results") << Stage::HeldIntoResults
                                                          << std::vector<std::string>{"hold_checked"};
    }

    // Escape pressed and held, so that the X server repeats it, then let go: the run stops at
    // every stage, and the main window under the run's page takes none of it for its own (its
    // Escape asks whether to close the program). Held until the run has ended by itself, the
    // key's repeats and release are the run's, not new presses on the main window.
    void escapeHeldAtEveryStageOfARun()
    {
        QFETCH(Stage, stage);
        QFETCH(std::vector<std::string>, ids);

        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The user clicked Home last: the keyboard focus is on a tab button of the main window.
        auto* home = window.findChild<QPushButton*>("homeButton");
        home->setFocus(Qt::MouseFocusReason);
        BenchmarkPage* page = window.benchmarkPage();
        QSignalSpy finished(page, &BenchmarkPage::benchmarkFinished);
        QSignalSpy closed(page, &BenchmarkPage::benchmarkClosed);
        QSignalSpy queried(page, &BenchmarkPage::queryDescriptor);
        BoxWatch boxes;

        if (stage == Stage::Pause)
            BenchmarkPage::startDelayMs = 60000;
        page->onStartButtonClicked(ids);
        QVERIFY(page->isRunning());
        auto* startTimer = page->findChild<QTimer*>("startTimer");
        const auto loading = [page] { return page->findChild<LoadingScreen*>(); };
        const auto checking = [&] { return Fixtures::inHold() == 1 && Fixtures::inRun() == 0 && loading() && loading()->isVisible(); };
        bool reached = false;
        switch (stage) {
        case Stage::Pause:
            reached = QTest::qWaitFor([&] { return startTimer->isActive(); }, 20000);
            break;
        case Stage::BlockingLoad:
            reached = QTest::qWaitFor([] { return Fixtures::inInit() == 1; }, 20000);
            break;
        case Stage::WarmUp:
            reached = QTest::qWaitFor([&] { return Fixtures::inHold() == 1 && loading() && loading()->isVisible(); }, 20000);
            break;
        case Stage::Measured:
            reached = QTest::qWaitFor([&] { return Fixtures::inRun() == 1 && loading() && loading()->isHidden(); }, 20000);
            break;
        case Stage::Checks:
        case Stage::HeldIntoResults:
            reached = QTest::qWaitFor(checking, 20000);
            break;
        case Stage::BetweenTests:
            reached = QTest::qWaitFor([&] { return queried.size() == 2; }, 30000);
            break;
        }
        QVERIFY2(reached, "the run did not reach the stage");
        QVERIFY(page->isRunning());
        // The run is marked for a start of the program meanwhile, which waits for its end.
        const QString runMark = QtUI::ResourceHandler::instance()->runMarkPath();
        QVERIFY(QtUI::HeldFile::isHeld(runMark));

        KeyWatch escapes(Qt::Key_Escape);
        QVERIFY2(input.keys(QStringLiteral("Escape"), e2e::XInput::Keys::Hold), qPrintable(input.error()));
        // The X server repeats a held key.
        QVERIFY2(QTest::qWaitFor([&] { return escapes.presses >= 3; }, 20000), qPrintable(escapes.receivers.join(' ')));
        if (stage == Stage::HeldIntoResults) {
            // The test ends its checks while the key is held: the run ends, Results shows, and
            // the key goes on repeating over the main window.
            Fixtures::release(true);
            QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty() && !page->isVisible(); }, 20000));
            const int before = escapes.presses;
            QVERIFY(QTest::qWaitFor([&] { return escapes.presses >= before + 3; }, 20000));
            // The repeats of a held key are a release and a press at one time; another event
            // that the window manager makes meanwhile (the window coming back from full
            // screen) lands between them.
            QVERIFY(input.repeatsWithAnEventBetween(QStringLiteral("Escape"), 3, window.windowHandle()->winId()));
            QTest::qWait(200);
        }
        QVERIFY(input.keys(QStringLiteral("Escape"), e2e::XInput::Keys::Release));
        QTest::qWait(300);

        if (stage == Stage::HeldIntoResults) {
            QCOMPARE(finished.size(), 1);
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return !page->isRunning(); }, 20000),
                     qPrintable(escapes.receivers.join(' ')));
            QVERIFY(finished.isEmpty());
            QVERIFY(!page->isVisible());
        }
        QCOMPARE(closed.size(), 1);
        QVERIFY(!QtUI::HeldFile::isHeld(runMark));
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join(" | ")));
        QVERIFY(window.isVisible());
        // The stopped run starts nothing more.
        Fixtures::release(true);
        QVERIFY(QTest::qWaitFor([] { return Fixtures::alive() == 0; }, 20000));
        QCOMPARE(closed.size(), 1);
        QVERIFY(boxes.titles.isEmpty());
    }
};

QTEST_MAIN(TestRunKeys)
#include "tst_runkeys.moc"
