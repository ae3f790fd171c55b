// The run guard's calls against fake platform layers, the battery reading from fixture sysfs
// trees and the online check.
#include "batterystatus.h"
#include "isonline.h"
#include "logger.h"
#include "testmode.h"

#include "dpmsxserver.h"

#include "platform/battery/batterysource.h"
#include "platform/console/hiddenconsole.h"
#include "platform/online/connectivity.h"
#include "platform/power/powerrequests.h"
#include "platform/screensaver/displaytimeouts.h"

#include <QtTest>

#include <cstdlib>
#include <memory>

using platform::screensaver::Timeout;

// Checks how the run guard drives its platform layers by the exact sequence of calls it makes. The
// three fakes write to one shared journal, so the order across layers shows as well. init()
// attaches fresh fakes, a test sets up the single TestMode instance and runs enter() and leave(),
// and cleanup() shuts the guard down before detaching them. Some display tests put system layers
// in place of fakes and read the X server's state instead. The battery and online tests leave the
// guard aside and plug a source of their own into the queries.
class TestRunGuard : public QObject {
    Q_OBJECT

private:
    // The fakes append to this vector, so it is declared before them and outlives them.
    std::vector<std::string> journal;
    std::unique_ptr<platform::power::FakePowerRequests> power;
    std::unique_ptr<platform::screensaver::FakeDisplayTimeouts> timeouts;
    std::unique_ptr<platform::console::FakeConsole> console;

    // Gives the whole log so far, or an empty string when it cannot be read; compare sizes to find
    // what one call added.
    static QString logText()
    {
        QFile file(QtUI::Logger::currentLogFile());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Empties the journal as it returns it, so each result holds just the calls since the previous
    // take().
    QStringList take()
    {
        QStringList calls;
        for (const auto& c : journal)
            calls << QString::fromStdString(c);
        journal.clear();
        return calls;
    }

    void setUpGuard(int flags)
    {
        // Filled in before setup(), because setup() reads the time-outs and keeps them as the
        // values to restore.
        timeouts->values = {{Timeout::LowPower, 600}, {Timeout::PowerOff, 1200},
                            {Timeout::ScreenSaver, 300}};
        QtUI::TestMode::setup("/tmp/corventa-log", flags);
        // Drops the reads made by setup(), so the next take() begins with the calls under test.
        take();
    }

private slots:
    void initTestCase()
    {
        // The application log needs both names.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
    }

    void init()
    {
        journal.clear();
        power = std::make_unique<platform::power::FakePowerRequests>(journal);
        timeouts = std::make_unique<platform::screensaver::FakeDisplayTimeouts>(journal);
        console = std::make_unique<platform::console::FakeConsole>(journal);
        // The guard gets plain pointers; this class keeps ownership, so the fakes must live until
        // cleanup() detaches them.
        QtUI::TestMode::setPlatform({power.get(), timeouts.get(), console.get()});
    }

    void cleanup()
    {
        // Order matters: shutdown() still calls into the layers to restore time-outs and release
        // the console, so they are detached after it. It also ends the instance, and the next test
        // starts without flags.
        QtUI::TestMode::shutdown();
        QtUI::TestMode::setPlatform({});
    }

    void setupSavesTheTimeoutsOfTheSameInstance()
    {
        // The benchmark page may create the guard before the start routine sets it up.
        QtUI::TestMode* early = QtUI::TestMode::instance();
        QCOMPARE(early->flags(), 0);
        QVERIFY(early->logPath().empty());
        QVERIFY(!early->isActive());
        QtUI::TestMode::setup("/tmp/corventa-log", 3);
        // setup() must fill in the existing object. If it made a new one, a page that had already
        // fetched the pointer would hold the wrong guard.
        QCOMPARE(QtUI::TestMode::instance(), early);
        QCOMPARE(early->flags(), 3);
        QCOMPARE(early->logPath(), std::string("/tmp/corventa-log"));
        // Setup reads the three time-outs and changes none.
        QCOMPARE(take(), QStringList({"timeouts.get low-power", "timeouts.get power-off",
                                      "timeouts.get screen-saver"}));
    }

    void enterAndLeave_data()
    {
        // Bit 1 stands for the time-outs and bit 2 for the power requests, so 3 turns on both. The
        // console calls happen whatever the flags.
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("failCreate");
        QTest::addColumn<QStringList>("enterCalls");
        QTest::addColumn<QStringList>("leaveCalls");
        const QStringList zero = {"timeouts.set low-power 0", "timeouts.set power-off 0",
                                  "timeouts.set screen-saver 0"};
        const QStringList restore = {"timeouts.set low-power 600", "timeouts.set power-off 1200",
                                     "timeouts.set screen-saver 300"};
        // The 1 is the number the fake gave the request; the calls that set, clear and close it
        // must carry the same number.
        const QStringList hold = {"power.create Performance Measurement", "power.set 1 system",
                                  "power.set 1 display"};
        const QStringList release = {"power.clear 1 system", "power.clear 1 display",
                                     "power.close 1"};
        const QStringList consoleOpen = {"console.allocate", "console.hide"};
        const QStringList consoleClose = {"console.release"};

        // Entering goes power, time-outs, console. Leaving keeps that order and does not reverse
        // it.
        QTest::newRow("both guards") << 3 << false << hold + zero + consoleOpen
                                     << release + restore + consoleClose;
        QTest::newRow("no flags: only the console") << 0 << false << consoleOpen << consoleClose;
        QTest::newRow("time-outs only") << 1 << false << zero + consoleOpen
                                        << restore + consoleClose;
        QTest::newRow("power requests only") << 2 << false << hold + consoleOpen
                                             << release + consoleClose;
        // With no request created there is nothing to set, clear or close, so the power calls end
        // after the failed create. Time-outs and console are handled as usual.
        QTest::newRow("request refused: the run goes on")
            << 3 << true << QStringList{"power.create Performance Measurement"} + zero + consoleOpen
            << restore + consoleClose;
    }

    void enterAndLeave()
    {
        QFETCH(int, flags);
        QFETCH(bool, failCreate);
        QFETCH(QStringList, enterCalls);
        QFETCH(QStringList, leaveCalls);
        // Must be set before enter(), which is where the request is created.
        power->failCreate = failCreate;
        setUpGuard(flags);
        QtUI::TestMode* guard = QtUI::TestMode::instance();

        guard->enter();
        QCOMPARE(take(), enterCalls);
        QVERIFY(guard->isActive());
        guard->leave();
        QCOMPARE(take(), leaveCalls);
        QVERIFY(!guard->isActive());
        // The time-outs were restored to what setup() saw.
        if (flags & 1) {
            // Looks at the stored values too, as the journal shows only which calls were made.
            QCOMPARE(timeouts->values[Timeout::LowPower], 600);
            QCOMPARE(timeouts->values[Timeout::PowerOff], 1200);
            QCOMPARE(timeouts->values[Timeout::ScreenSaver], 300);
        }
    }

    void secondRunMakesANewRequest()
    {
        setUpGuard(2);
        QtUI::TestMode* guard = QtUI::TestMode::instance();
        guard->enter();
        guard->leave();
        // Discards the first run, so that what follows belongs to the second alone.
        take();
        guard->enter();
        // The request number has gone from 1 to 2: a closed request is not used again. The cut
        // leaves out the display and console calls, which the table above covers.
        QCOMPARE(take().mid(0, 2),
                 QStringList({"power.create Performance Measurement", "power.set 2 system"}));
        guard->leave();
        QCOMPARE(take().mid(0, 3), QStringList({"power.clear 2 system", "power.clear 2 display",
                                                "power.close 2"}));
    }

    void exitHookRestoresWithoutARun()
    {
        // Flag 2 is set as well, but enter() never ran and no request is held, so no power call is
        // expected on shutdown.
        setUpGuard(3);
        // The user changed the saver meanwhile; the exit puts back the start-up values.
        timeouts->values[Timeout::ScreenSaver] = 5;
        // Makes the release fail, which should lead to a log line and must not stop the shutdown.
        console->releaseResult = false;
        QtUI::TestMode::shutdown();
        // The time-outs are written back without a run: the saver goes from 5 to the 300 that
        // setup() saw. The console is released too, though it was never allocated.
        QCOMPARE(take(), QStringList({"timeouts.set low-power 600", "timeouts.set power-off 1200",
                                      "timeouts.set screen-saver 300", "console.release"}));
        QCOMPARE(timeouts->values[Timeout::ScreenSaver], 300);
        QVERIFY(logText().contains("[TestMode]: cannot release hidden console\n"));
        // A new guard starts inactive, without flags.
        QCOMPARE(QtUI::TestMode::instance()->flags(), 0);
    }

    void consoleFailuresStopNothing_data()
    {
        QTest::addColumn<bool>("allocateOk");
        QTest::addColumn<bool>("hideOk");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("logged");
        QTest::newRow("all fine") << true << true << QStringList{"console.allocate", "console.hide"}
                                  << true << QString();
        // When allocation fails there is no window to hide, so the hide call is left out.
        QTest::newRow("no console") << false << true << QStringList{"console.allocate"} << false
                                    << "[TestMode]: cannot alloc hidden console";
        QTest::newRow("no window") << true << false
                                   << QStringList{"console.allocate", "console.hide"} << false
                                   << "[TestMode]: cannot get console window";
    }

    void consoleFailuresStopNothing()
    {
        QFETCH(bool, allocateOk);
        QFETCH(bool, hideOk);
        QFETCH(QStringList, calls);
        QFETCH(bool, result);
        QFETCH(QString, logged);
        console->allocateResult = allocateOk;
        console->hideResult = hideOk;
        QtUI::TestMode* guard = QtUI::TestMode::instance();
        const int before = logText().size();
        QCOMPARE(guard->allocHiddenConsole(), result);
        QCOMPARE(take(), calls);
        const QString added = logText().mid(before);
        // Success logs nothing at all. On failure only the end of the added text is compared,
        // because the start of a log line varies.
        if (logged.isEmpty())
            QCOMPARE(added, QString());
        else
            QVERIFY2(added.endsWith("] " + logged + "\n"), qPrintable(added));
        // A console that could not be had does not keep the run from becoming active.
        guard->enter();
        QVERIFY(guard->isActive());
    }

    void batteryFromSysfs_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("powerOnLine");
        QTest::addColumn<double>("level");
        // Each case presets both flags true, so an untouched flag shows.
        QTest::newRow("desktop without battery") << "desktop" << true << true << -1.0;
        QTest::newRow("laptop charging at 3000 of 6000") << "charging" << true << true << 0.5;
        // The level comes from the other battery in the tree, and both preset flags are cleared by
        // its reading.
        QTest::newRow("peripheral battery ignored") << "peripheral" << false << false << 0.75;
        // Divided as float and then widened, like the expected reading. 0.97 written as a double
        // differs from it by about 1e-8, more than QCOMPARE allows for doubles.
        QTest::newRow("absent, unreadable and empty batteries skipped")
            << "mixed" << false << true << double(97.0f / 100.0f);
        // On mains when any adapter is on line, whatever its place in the list.
        QTest::newRow("on mains, an idle USB-C input listed after it")
            << "two-adapters-mains-first" << false << true << double(5400.0f / 6000.0f);
        QTest::newRow("on mains, an idle USB-C input listed before it")
            << "two-adapters-mains-last" << false << true << double(5400.0f / 6000.0f);
        QTest::newRow("charging through USB-C, the mains input idle")
            << "usbc-charging-mains-idle" << true << true << 0.75;
    }

    void batteryFromSysfs()
    {
        QFETCH(QString, tree);
        QFETCH(bool, charging);
        QFETCH(bool, powerOnLine);
        QFETCH(double, level);
        // BATTERY_FIXTURES is a string macro joined to the pattern at compile time; the tree name
        // picks the folder below it.
        platform::battery::SysfsBatterySource source(QString(BATTERY_FIXTURES "/%1").arg(tree).toStdString());
        QtUI::setBatterySource(&source);
        QtUI::BatteryStatus status;
        status.charging = true;
        status.powerOnLine = true;
        status.level = -1.0;
        QtUI::queryBatteryStatus(status);
        QCOMPARE(status.charging, charging);
        QCOMPARE(status.powerOnLine, powerOnLine);
        QCOMPARE(status.level, level);
        // hasBattery() has to agree with the query: true exactly when a level was found.
        QCOMPARE(QtUI::hasBattery(), level != -1.0);
        // The source is a local object, so its pointer is taken out before it is destroyed.
        QtUI::setBatterySource(nullptr);
    }

    void lastAnsweringBatteryGivesTheReading()
    {
        platform::battery::FakeBatterySource source;
        platform::battery::BatteryReading first;
        first.statusRead = true;
        first.charging = true;
        first.remainingCapacity = 1;
        first.fullChargedCapacity = 4;
        // Copies statusRead and the full capacity of 4, so the second battery reads 3 / 4 = 0.75
        // against 1 / 4 = 0.25 for the first.
        platform::battery::BatteryReading second = first;
        second.charging = false;
        second.powerOnLine = true;
        second.remainingCapacity = 3;
        platform::battery::BatteryReading unread;
        unread.statusRead = false;
        // The unread battery comes last on purpose: it must be passed over and not end the
        // reading. The result 0.75 is also neither the first level nor the two taken together, 4 /
        // 8 = 0.5.
        source.readings = {first, second, unread};
        QtUI::setBatterySource(&source);
        QtUI::BatteryStatus status;
        QtUI::queryBatteryStatus(status);
        QCOMPARE(status.level, 0.75);
        QCOMPARE(status.charging, false);
        QCOMPARE(status.powerOnLine, true);
        QtUI::setBatterySource(nullptr);
    }

    void displayStagesComeBackAfterTheRun_data()
    {
        QTest::addColumn<int>("standby");
        QTest::addColumn<int>("suspend");
        QTest::addColumn<int>("off");
        // The columns are the times of the three stages, and 0 means that the stage is off. Rows
        // with a 0 before a later time check that a stage that was off does not come back switched
        // on.
        QTest::newRow("standby, suspend and off one after another") << 600 << 900 << 1200;
        QTest::newRow("standby and suspend at once") << 600 << 600 << 1200;
        QTest::newRow("suspend after standby, never off") << 300 << 900 << 0;
        QTest::newRow("only off") << 0 << 0 << 1200;
        QTest::newRow("suspend without standby") << 0 << 900 << 1200;
        QTest::newRow("suspend without standby, never off") << 0 << 900 << 0;
    }

    // The X server's screen saver and the DPMS stages the user set (xset s, xset dpms) are all
    // off during the run and back as they were after it, each stage at its own time.
    void displayStagesComeBackAfterTheRun()
    {
        QFETCH(int, standby);
        QFETCH(int, suspend);
        QFETCH(int, off);
        DpmsXServer server;
        QVERIFY(!server.display().isEmpty());
        // Set on the server directly, before setup(), as the user's own settings would be.
        server.setStages({standby, suspend, off});
        std::unique_ptr<platform::screensaver::DisplayTimeouts> system;
        // The guard lets go of the layer before the layer goes.
        const auto letGo = qScopeGuard([] {
            QtUI::TestMode::shutdown();
            QtUI::TestMode::setPlatform({});
        });
        const auto stagesOf = [&server] {
            const DpmsXServer::Stages s = server.stages();
            return QList<int>{s.standby, s.suspend, s.off};
        };
        {
            // DISPLAY points to the test server only while the layer is created, then gets its old
            // value back. A null value means that it was not set, so it is removed again and not
            // left empty.
            const QByteArray display = qgetenv("DISPLAY");
            qputenv("DISPLAY", server.display());
            system = platform::screensaver::createSystemDisplayTimeouts();
            if (display.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", display);
        }
        system->setTimeout(Timeout::ScreenSaver, 300);
        QCOMPARE(server.screenSaverTimeout(), 300);
        // Only the time-outs are real here; power and console stay fakes.
        QtUI::TestMode::setPlatform({power.get(), system.get(), console.get()});

        QtUI::TestMode::setup("/tmp/corventa-log", 3);
        QtUI::TestMode* guard = QtUI::TestMode::instance();
        guard->enter();
        // The run must switch off all three stages and the screen saver, not just the ones with a
        // time.
        QCOMPARE(stagesOf(), QList<int>({0, 0, 0}));
        QCOMPARE(server.screenSaverTimeout(), 0);
        guard->leave();
        QCOMPARE(stagesOf(), QList<int>({standby, suspend, off}));
        QCOMPARE(server.screenSaverTimeout(), 300);
        // Shows that the layer sent no request this server does not know, which could have made
        // the checks above miss something.
        QCOMPARE(server.unknownRequests(), 0);
    }

    // The system's own layers: the X server's screen saver, and no bus in the test run, so
    // no power request is held and the run goes on.
    void systemLayersOnTheXServer()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server; registered again as a display test");
        // An empty platform makes the guard use the system's own layers in place of the fakes from
        // init().
        QtUI::TestMode::setPlatform({});
        // A second layer, separate from the guard's, so the readings below come from the X server
        // and not from anything the guard remembers.
        auto probe = platform::screensaver::createSystemDisplayTimeouts();
        // Set before setup(), so 300 is the value the guard saves and later restores.
        probe->setTimeout(Timeout::ScreenSaver, 300);

        QtUI::TestMode::setup("/tmp/corventa-log", 3);
        QtUI::TestMode* guard = QtUI::TestMode::instance();
        guard->enter();
        QVERIFY(guard->isActive());
        QCOMPARE(probe->timeout(Timeout::ScreenSaver), 0);
        guard->leave();
        QCOMPARE(probe->timeout(Timeout::ScreenSaver), 300);
    }

    void onlineCheck()
    {
        platform::online::FakeConnectivity fake;
        QtUI::setConnectivity(&fake);
        fake.connected = false;
        QVERIFY(!QtUI::isOnline());
        fake.connected = true;
        QVERIFY(QtUI::isOnline());
        // Two questions, two calls: the answer is asked for anew each time and not kept.
        QCOMPARE(fake.calls, 2);
        QtUI::setConnectivity(nullptr);

        // The system check honours the switch on every call.
        qputenv(platform::online::kForceOnlineVariable, "0");
        // "0" forces offline and "1" online, whatever the real network state, so the test needs no
        // connection.
        QVERIFY(!QtUI::isOnline());
        qputenv(platform::online::kForceOnlineVariable, "1");
        QVERIFY(QtUI::isOnline());
        qunsetenv(platform::online::kForceOnlineVariable);
    }
};

// This main creates a QCoreApplication without a GUI and leaves no room for setup code, which is
// why initTestCase() sets the application names.
QTEST_GUILESS_MAIN(TestRunGuard)
#include "tst_runguard.moc"
