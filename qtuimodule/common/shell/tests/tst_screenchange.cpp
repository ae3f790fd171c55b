// A change of the screen's mode during a run (a projector plugged in, the resolution changed),
// on an X server whose screen changes its mode as a graphics card's does (Xorg with its dummy
// driver; Xvfb refuses every mode change) under a window manager: the real main window shows
// the run in full screen, and after the run it is its normal window again, framed, on the
// changed screen.

#include "../../benchmark/tests/runharness.h"

#include "benchmarkpage.h"
#include "isonline.h"
#include "mainwindow.h"

#include "platform/online/connectivity.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using QtUI::BenchmarkPage;
using QtUI::MainWindow;
using runharness::Fixtures;

namespace {

// Xorg with the dummy video driver, its screen able to take the modes below, and openbox on it.
// Started before the application connects to its display.
class ModeServer
{
public:
    ModeServer() = default;
    ModeServer(const ModeServer&) = delete;
    ModeServer& operator=(const ModeServer&) = delete;
    ~ModeServer()
    {
        stop(windowManager);
        stop(server);
    }

    bool start()
    {
        if (!dir.isValid())
            return fail("no temporary folder");
        const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
        if (xorg.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so")))
            return fail("Xorg with its dummy video driver is not installed (scripts/install-deps.sh)");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return fail("the window manager openbox is not installed (scripts/install-deps.sh)");
        const QString config = dir.filePath(QStringLiteral("xorg.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(kConfig) != qint64(qstrlen(kConfig)))
            return fail("cannot write " + config);
        file.close();
        // An empty folder in place of the system's xorg.conf.d, so that nothing but this screen
        // (no keyboard, mouse or card of the machine) is configured.
        QDir().mkpath(dir.filePath(QStringLiteral("conf.d")));

        int fds[2];
        if (::pipe(fds) != 0)
            return fail("no pipe");
        const std::string displayFd = std::to_string(fds[1]);
        const std::vector<std::string> args{xorg.toStdString(), "-displayfd", displayFd, "-config", config.toStdString(),
                                            "-configdir", dir.filePath(QStringLiteral("conf.d")).toStdString(),
                                            "-noreset", "-nolisten", "tcp", "-logfile",
                                            dir.filePath(QStringLiteral("xorg.log")).toStdString()};
        server = spawn(args, {}, fds[0]);
        ::close(fds[1]);
        QByteArray number;
        char c;
        // Xorg writes its display number once it accepts connections; it closes the pipe when
        // it ends without.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (server <= 0 || number.isEmpty())
            return fail("Xorg did not start (as root, with the dummy driver): " + log());
        display = ':' + number;

        const QString ready = dir.filePath(QStringLiteral("wm-ready"));
        const std::string home = dir.filePath(QStringLiteral("wm")).toStdString();
        QDir().mkpath(QString::fromStdString(home + "/config"));
        windowManager = spawn({openbox.toStdString(), "--sm-disable", "--startup", "touch " + ready.toStdString()},
                              {"DISPLAY=" + display.toStdString(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config"},
                              -1);
        // Its start-up command runs once it manages the screen.
        for (int i = 0; i < 800 && !QFileInfo::exists(ready); ++i)
            ::usleep(25000);
        if (!QFileInfo::exists(ready))
            return fail("openbox did not start on Xorg " + display);
        return true;
    }

    QByteArray display;
    QString error;

private:
    bool fail(const QString& why)
    {
        error = why;
        return false;
    }

    QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("xorg.log")));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("no log");
        QStringList errors;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("(EE)"))
                errors << QString::fromLocal8Bit(line);
        return errors.join(' ');
    }

    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int closeFd)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        // Ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (closeFd >= 0)
            ::close(closeFd);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    static void stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    static constexpr const char* kConfig = R"(Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1280x1024" "1024x768"
    Virtual 1920 1080
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
)";

    QTemporaryDir dir;
    pid_t server = -1;
    pid_t windowManager = -1;
};

ModeServer* modeServer = nullptr;

// The window as the window manager keeps it: its full-screen state and the frame around it.
struct ManagedWindow
{
    bool fullScreen = false;
    QMargins frame;
};

ManagedWindow managed(WId window)
{
    ManagedWindow result;
    Display* display = XOpenDisplay(modeServer->display.constData());
    if (!display)
        return result;
    const auto read = [&](const char* name, Atom type, std::vector<unsigned long>& values) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, Window(window), XInternAtom(display, name, False), 0, 64, False, type, &actual,
                               &format, &count, &after, &data) == Success && data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data)
            XFree(data);
    };
    std::vector<unsigned long> states, extents;
    read("_NET_WM_STATE", XA_ATOM, states);
    read("_NET_FRAME_EXTENTS", XA_CARDINAL, extents);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    for (unsigned long state : states)
        result.fullScreen = result.fullScreen || state == fullScreen;
    if (extents.size() == 4)
        result.frame = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    XCloseDisplay(display);
    return result;
}

bool setMode(const QString& mode, QString* why)
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("-s"), mode});
    if (!xrandr.waitForFinished(30000) || xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0) {
        *why = QStringLiteral("xrandr -s ") + mode + ": " + xrandr.errorString() + ' '
               + QString::fromLocal8Bit(xrandr.readAllStandardError());
        return false;
    }
    return true;
}

QString describe(const QWidget& window)
{
    const ManagedWindow state = managed(window.windowHandle()->winId());
    const QMargins f = state.frame;
    const QRect g = window.geometry();
    const QRect s = window.windowHandle()->screen()->geometry();
    return QStringLiteral("window %1,%2 %3x%4, frame %5/%6/%7/%8, %9full screen, screen %10x%11")
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(f.left())
        .arg(f.top())
        .arg(f.right())
        .arg(f.bottom())
        .arg(state.fullScreen ? "" : "not ")
        .arg(s.width())
        .arg(s.height());
}

} // namespace

class TestScreenChange : public QObject
{
    Q_OBJECT

    platform::online::FakeConnectivity connectivity;

    // The normal window: out of full screen, with its title bar and borders, whole on the screen
    // and smaller than it.
    static bool isNormalWindow(const QWidget& window)
    {
        const ManagedWindow state = managed(window.windowHandle()->winId());
        const QRect screen = window.windowHandle()->screen()->geometry();
        const QRect framed = window.geometry().marginsAdded(state.frame);
        return !state.fullScreen && !window.isFullScreen() && state.frame.top() > 0 && screen.contains(framed)
               && framed != screen;
    }

    static bool coversScreen(const QWidget& window)
    {
        const ManagedWindow state = managed(window.windowHandle()->winId());
        return state.fullScreen && window.geometry() == window.windowHandle()->screen()->geometry();
    }

private slots:
    void initTestCase()
    {
        if (!modeServer->error.isEmpty()) {
            const char* ci = std::getenv("CI");
            // The project's scripts install the server on the CI machine: missing is a failure there.
            if (ci && std::string(ci) == "true")
                QFAIL(qPrintable(modeServer->error));
            QSKIP(qPrintable("no X server that changes its mode: " + modeServer->error));
        }
        runharness::setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
        connectivity.connected = true;
        QtUI::setConnectivity(&connectivity);
    }

    void cleanup()
    {
        Fixtures::release(true);
        QTRY_COMPARE_WITH_TIMEOUT(Fixtures::alive(), 0, 20000);
        Fixtures::release(false);
        QString why;
        QVERIFY2(setMode(QStringLiteral("1920x1080"), &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080), 20000);
    }

    void screenModeChangedDuringARun_data()
    {
        QTest::addColumn<QStringList>("modes");
        QTest::newRow("to a smaller screen") << QStringList{"1280x1024"};
        QTest::newRow("to a smaller screen and back") << QStringList{"1024x768", "1920x1080"};
        QTest::newRow("to two smaller screens") << QStringList{"1280x1024", "1024x768"};
    }

    // The run shows in full screen; the screen takes each mode in turn while the test runs, the
    // run ends by itself, and the main window is its normal window again on the screen as it is
    // now.
    void screenModeChangedDuringARun()
    {
        QFETCH(QStringList, modes);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080));

        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY2(QTest::qWaitFor([&] { return isNormalWindow(window); }, 20000), qPrintable(describe(window)));

        BenchmarkPage* page = window.benchmarkPage();
        QSignalSpy finished(page, &BenchmarkPage::benchmarkFinished);
        QSignalSpy closed(page, &BenchmarkPage::benchmarkClosed);
        page->onStartButtonClicked({"hold_loaded"});
        QVERIFY(page->isRunning());
        // The test holds its loading while the screen changes.
        QVERIFY2(QTest::qWaitFor([&] { return Fixtures::inHold() == 1 && coversScreen(window); }, 30000),
                 qPrintable(describe(window)));

        for (const QString& mode : modes) {
            QString why;
            QVERIFY2(setMode(mode, &why), qPrintable(why));
            const QStringList size = mode.split('x');
            const QSize wanted(size.at(0).toInt(), size.at(1).toInt());
            QVERIFY(QTest::qWaitFor([&] { return window.windowHandle()->screen()->geometry().size() == wanted; }, 20000));
            // The window manager fits the full-screen window to the screen by itself.
            QVERIFY2(QTest::qWaitFor([&] { return coversScreen(window); }, 20000), qPrintable(describe(window)));
            QVERIFY(page->isRunning());
        }
        // Whatever the window did with the screen's change has reached the window manager.
        QTest::qWait(500);
        QVERIFY2(page->isRunning(), "the screen change ended the run");

        Fixtures::release(true);
        QVERIFY(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 30000));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(QTest::qWaitFor([&] { return isNormalWindow(window); }, 10000), qPrintable(describe(window)));
        // And it stays so.
        QTest::qWait(500);
        QVERIFY2(isNormalWindow(window), qPrintable(describe(window)));
    }
};

int main(int argc, char** argv)
{
    ModeServer server;
    modeServer = &server;
    if (server.start()) {
        qputenv("DISPLAY", server.display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
    } else {
        // Only to tell why the test does not run.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TestScreenChange test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenchange.moc"
