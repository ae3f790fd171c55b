// The D-Bus backend against stand-in login1 and ScreenSaver services on a private bus daemon.
#include "platform/power/powerrequests.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

using namespace platform::power;

namespace {

// Guards serviceCalls, which the service thread appends to and the test thread empties.
QMutex callsMutex;
QStringList serviceCalls;
// Belongs to the newest Inhibit pipe: a further Inhibit replaces it, so check a release before
// taking the next lock.
int sleepLockReadEnd = -1;

void record(const QString& call)
{
    QMutexLocker lock(&callsMutex);
    serviceCalls << call;
}

// Empties the list as it hands it over, so a check sees only the calls made since the previous
// one.
QStringList takeCalls()
{
    QMutexLocker lock(&callsMutex);
    QStringList calls = serviceCalls;
    serviceCalls.clear();
    return calls;
}

// True when the write end of the inhibit pipe has been closed everywhere.
bool sleepLockReleased()
{
    pollfd p{sleepLockReadEnd, POLLIN, 0};
    // Nothing is ever written to the pipe, so it becomes readable only at end of file, where read
    // gives 0. The wait leaves time for copies of the descriptor in other processes to close; if
    // one stays open, poll gives up after five seconds, where a bare read would block for good.
    if (::poll(&p, 1, 5000) != 1)
        return false;
    char c;
    return ::read(sleepLockReadEnd, &c, 1) == 0;
}

} // namespace

// Plays the sleep lock with a pipe: the caller gets the write end, and the read end kept here
// shows when the last holder has let go.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        record(QString("Inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        sleepLockReadEnd = fds[0];
        // The constructor duplicates the descriptor, so the original has to be closed as well.
        // Left open, it would keep the pipe alive and sleepLockReleased would time out.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[1]);
        return lock;
    }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    quint32 Inhibit(const QString& application, const QString& reason)
    {
        record(QString("ScreenSaver.Inhibit %1|%2").arg(application, reason));
        // The count rises first, so the cookies are 42, 43 and so on. One object serves the whole
        // run, which is why the second test expects 43: the tests depend on their order and on one
        // display inhibition each.
        return 41 + static_cast<quint32>(++inhibits);
    }
    void UnInhibit(quint32 cookie) { record(QString("ScreenSaver.UnInhibit %1").arg(cookie)); }

private:
    int inhibits = 0;
};

// Serves both stand-ins from its own event loop, so blocking calls from the test get answers.
class ServiceThread : public QThread {
public:
    explicit ServiceThread(QString address) : address_(std::move(address)) {}
    QMutex readyMutex;
    bool ready = false;

protected:
    void run() override
    {
        // A named connection of its own keeps the services apart from the default connections that
        // the tested code uses. The objects below are created in run, so their slots are run by
        // this thread's event loop.
        QDBusConnection bus = QDBusConnection::connectToBus(address_, "fake-services");
        FakeLogin1 login1;
        FakeScreenSaver saver;
        bool ok = bus.registerService("org.freedesktop.login1")
                  && bus.registerService("org.freedesktop.ScreenSaver")
                  && bus.registerObject("/org/freedesktop/login1", &login1,
                                        QDBusConnection::ExportAllSlots)
                  && bus.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                        QDBusConnection::ExportAllSlots);
        {
            QMutexLocker lock(&readyMutex);
            // Turns true only once both names and both objects are registered; calls made earlier
            // could find no service.
            ready = ok;
        }
        // Serves calls until main asks the thread to quit.
        exec();
        QDBusConnection::disconnectFromBus("fake-services");
    }

private:
    QString address_;
};

TEST(DBusPowerRequests, HoldsAndReleasesBothInhibitions)
{
    auto power = createSystemPowerRequests();
    const RequestHandle h = power->createRequest("Performance Measurement");
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(power->setRequest(h, RequestType::SystemRequired));
    EXPECT_TRUE(power->setRequest(h, RequestType::DisplayRequired));
    // The order is fixed because setRequest blocks until the service has answered.
    EXPECT_EQ(takeCalls(),
              QStringList({"Inhibit sleep:idle|Corventa|Performance Measurement|block",
                           "ScreenSaver.Inhibit Corventa|Performance Measurement"}));

    EXPECT_TRUE(power->clearRequest(h, RequestType::SystemRequired));
    EXPECT_TRUE(sleepLockReleased());
    EXPECT_TRUE(power->clearRequest(h, RequestType::DisplayRequired));
    EXPECT_EQ(takeCalls(), QStringList({"ScreenSaver.UnInhibit 42"}));
    EXPECT_TRUE(power->closeRequest(h));
    // Both holds were cleared already, so closing sends nothing more.
    EXPECT_TRUE(takeCalls().isEmpty());
}

TEST(DBusPowerRequests, CloseReleasesWhatIsStillHeld)
{
    auto power = createSystemPowerRequests();
    const RequestHandle h = power->createRequest("Performance Measurement");
    power->setRequest(h, RequestType::SystemRequired);
    power->setRequest(h, RequestType::DisplayRequired);
    // Discards the two Inhibit calls, leaving only the release for the check below.
    takeCalls();
    EXPECT_TRUE(power->closeRequest(h));
    EXPECT_TRUE(sleepLockReleased());
    // Only the display shows up here: the sleep lock ends by closing a descriptor, not by a call.
    EXPECT_EQ(takeCalls(), QStringList({"ScreenSaver.UnInhibit 43"}));
    // A closed or unknown handle holds nothing.
    EXPECT_FALSE(power->setRequest(h, RequestType::DisplayRequired));
    EXPECT_FALSE(power->closeRequest(h));
    EXPECT_FALSE(power->clearRequest(0, RequestType::SystemRequired));
    EXPECT_TRUE(takeCalls().isEmpty());
}

// The separate suite name lets main choose by filter: "DBusPowerRequests.*" does not match it,
// since the dot is literal.
TEST(DBusPowerRequestsWithoutBus, MakesNoRequest)
{
    auto power = createSystemPowerRequests();
    EXPECT_EQ(power->createRequest("Performance Measurement"), 0u);
}

int main(int argc, char** argv)
{
    // --without-bus: both bus addresses lead nowhere.
    const bool withoutBus = argc > 1 && std::string(argv[1]) == "--without-bus";
    // The addresses must be set before the first use of a bus, because Qt connects once and keeps
    // that connection. One process can therefore run only one of the two modes.
    if (withoutBus) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corventa-bus", 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corventa-bus", 1);
        // After the shift the switch stands in the program name's place, which argument parsing
        // skips.
        --argc;
        ++argv;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (withoutBus) {
        ::testing::GTEST_FLAG(filter) = "DBusPowerRequestsWithoutBus.*";
        return RUN_ALL_TESTS();
    }
    ::testing::GTEST_FLAG(filter) = "DBusPowerRequests.*";

    QProcess daemon;
    // The daemon prints its address to standard output, which is what the wait below looks for.
    // With --nofork it stays our child process, so kill reaches it at the end.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
        std::fprintf(stderr, "cannot start dbus-daemon\n");
        return 1;
    }
    // Both variables get the same address, so one daemon plays the system and the session bus and
    // one thread can serve both names.
    const QByteArray address = daemon.readLine().trimmed();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);

    ServiceThread services{QString::fromUtf8(address)};
    services.start();
    for (;;) {
        QMutexLocker lock(&services.readyMutex);
        if (services.ready)
            break;
        // Released before sleeping, so the service thread can take the mutex and set the flag.
        lock.unlock();
        QThread::msleep(10);
    }
    const int rc = RUN_ALL_TESTS();
    // The thread has to finish before services is destroyed, as destroying a running QThread
    // aborts the program. The daemon goes last, so the services can still disconnect from a live
    // bus.
    services.quit();
    services.wait();
    daemon.kill();
    daemon.waitForFinished();
    return rc;
}

#include "dbuspowerrequests_test.moc"
