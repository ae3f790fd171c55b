/*
 * Drives the network manager through its public calls against a scripted service, and checks the
 * signals, service calls and log lines that come back. Before each case a new scripted backend is
 * installed and then the manager is fetched, so calls recorded earlier never leak into the next
 * case. A case scripts answers or holds an operation, queues requests, turns the event loop until
 * the answers arrive, and compares the exact order. Plain outcomes go through record and waitFor;
 * cases about request ids, failures and the end of a request use listen, which names each request
 * by its distance from a first id. Cases that destroy the manager must fetch it again and
 * reconnect before they go on.
 */
#include "networkmanager.h"

#include "ulmora/scriptedbackend.h"

#include "logger.h"
#include "threadcreationfails.h"
#include "threadsendfirst.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <optional>

#include <sched.h>

using QtUI::NetworkManager;
using ulmora::ScriptedBackend;

namespace {

// The text is "refused" even when the flags say success, so a row that expects a success also
// shows that this text reaches neither the signals nor the log.
ScriptedBackend::Answer failing(int code, bool good = false, bool error = true)
{
    ScriptedBackend::Answer a;
    a.code = code;
    a.good = good;
    a.error = error;
    a.text = "refused";
    return a;
}

// The "initialize" call is dropped, so the exact comparisons in the cases depend neither on
// whether it was made nor on when.
std::vector<std::string> operations(const ScriptedBackend& backend)
{
    std::vector<std::string> ops;
    for (const auto& call : backend.calls())
        if (call.operation != "initialize")
            ops.push_back(call.operation);
    return ops;
}

// The lines of the application log written since `from` characters.
QStringList logLinesSince(int from)
{
    // The offset counts decoded characters, as logSize does, and not bytes. Text outside ASCII
    // takes more bytes than characters, so seeking in the file by this number could land in the
    // wrong place.
    QFile file(QtUI::Logger::currentLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll()).mid(from);
    QStringList lines;
    // The first "] " ends the time stamp. The tag that follows, as in "[LoginThread]: Failed", has
    // a colon after its bracket and stays in the line.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(QLatin1String("] ")) + 2); // without the time stamp
    return lines;
}

// The mark is written before the size is taken, so it lies inside the counted part and does not
// show up in what logLinesSince returns later. A file that cannot be opened counts as 0.
int logSize()
{
    QtUI::Logger::log("[test]: mark", false); // makes sure the log file exists
    QFile file(QtUI::Logger::currentLogFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).size() : 0;
}

// Keeps the calling thread, and the threads it starts meanwhile, on one CPU: a worker then
// often runs to its end before the thread that started it goes on.
class OneCpu
{
public:
    OneCpu()
    {
        // The flag first tells whether the old mask was saved and then whether the new one was
        // set. The destructor reads the saved mask only when both worked, so an unfilled mask is
        // never put back.
        pinned = sched_getaffinity(0, sizeof(before), &before) == 0;
        if (!pinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        // The lowest CPU the thread may already use is taken, since CPU 0 can be barred to the
        // process: with CPUs 2 and 3 allowed, the thread is pinned to 2.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    // Only the calling thread gets its old mask back. A thread started meanwhile inherited the
    // one-CPU mask and keeps it until it ends.
    ~OneCpu()
    {
        if (pinned)
            sched_setaffinity(0, sizeof(before), &before);
    }
    // A copy would restore the mask a second time, perhaps while the original still needs the
    // thread pinned.
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;
    bool isPinned() const { return pinned; }

private:
    cpu_set_t before;
    bool pinned = false;
};

// Waits until the request that runs has ended on its worker, without delivering any of its
// answers: the gap in which a finished request's answers are still on their way.
bool waitForTheRunningRequest(QObject* manager)
{
    // QThread::wait blocks without turning the event loop, so signals queued to this thread stay
    // undelivered. It returns true at once for a worker that has not been started, so requests
    // that still wait in the queue do not hold this up. The limit of 5 seconds holds for each
    // thread, not for the sum.
    for (QThread* thread : manager->findChildren<QThread*>())
        if (!thread->wait(5000))
            return false;
    return true;
}

} // namespace

// QtTest calls init and cleanup around each case and around each row of a data-driven case, so a
// row may leave scripts, held operations or stored names in its backend without touching the next
// row.
class TestNetworkManager : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedBackend> backend;
    // Not owned: destroyInstance deletes the object and leaves this pointer dangling, so a case
    // that calls it must assign the pointer again before using it.
    NetworkManager* manager = nullptr;

    // Records every signal of the manager by name, in order.
    QStringList order;
    // Call it once for each manager. A second call on the same one would add a second set of
    // connections and every signal would be listed twice. The connections end with the manager, so
    // a new one needs a new call.
    void record()
    {
        order.clear();
        connect(manager, &NetworkManager::connected, this, [this] { order << "connected"; });
        connect(manager, &NetworkManager::sendSyncUrls, this, [this] { order << "sendSyncUrls"; });
        connect(manager, &NetworkManager::sendSystemInfoUpdate, this, [this] { order << "sendSystemInfoUpdate"; });
        connect(manager, &NetworkManager::sendDescriptor, this, [this] { order << "sendDescriptor"; });
        connect(manager, &NetworkManager::sendResultValidated, this, [this] { order << "sendResultValidated"; });
        connect(manager, &NetworkManager::loggedIn, this, [this] { order << "loggedIn"; });
        connect(manager, &NetworkManager::loggedOut, this, [this] { order << "loggedOut"; });
        connect(manager, &NetworkManager::registrationSucceeded, this, [this] { order << "registrationSucceeded"; });
        connect(manager, &NetworkManager::networkError, this,
                [this](int code, const std::string& text) {
                    // The code is written in hex without a prefix, so 0x1004 reads "networkError
                    // 1004 refused". The text is put in by the last arg, so a "%1" inside it is
                    // not taken for a placeholder.
                    order << QStringLiteral("networkError %1 %2").arg(code, 0, 16).arg(QString::fromStdString(text));
                });
    }

    // Queues the request that calls the named service operation.
    void request(const QString& operation)
    {
        if (operation == "handshake")
            manager->handshake();
        else if (operation == "getDeviceInfo")
            manager->updateSystemInfo();
        else if (operation == "startTest")
            manager->onDescriptorQueryReceived("cl_x");
        else if (operation == "login")
            manager->login("ann", "secret-pw");
        else if (operation == "logout")
            manager->logout();
        else
            manager->registerUser("ann@example.org", "ann", "secret-pw");
    }

    // Gives up after 200 turns of 20 ms, about 4 seconds. It returns as soon as enough signals
    // came and does not notice extra ones; cases that must rule those out wait a little longer and
    // then compare the whole list.
    bool waitFor(int signals_)
    {
        for (int i = 0; i < 200 && order.size() < signals_; ++i)
            QTest::qWait(20);
        return order.size() >= signals_;
    }

    // Every answer a listener hears of one request, with the request named by its place among
    // the requests of the case, and the service calls made when the first answer came.
    struct Events
    {
        QStringList list;
        // Subtracted from an id when its event arrives, not when the request is queued. It may
        // therefore be set after queueing, but must be set before the event loop turns.
        NetworkManager::RequestId first = 0;
        size_t callsAtFirstAnswer = 0;
    };
    // The slots keep a reference to the given object, so it must outlive the deliveries. Signals
    // such as connected or registrationSucceeded are not listened to, so a handshake, an upload or
    // a registration that succeeds leaves only its "finished" entry.
    void listen(Events& events)
    {
        auto name = [&events](NetworkManager::RequestId id) { return QString::number(id - events.first); };
        auto note = [this, &events](const QString& event) {
            // Taken before the entry is added, so only the first event after an empty list sets
            // it. Clearing the list arms it again, which the case about the gap between two
            // requests uses.
            if (events.list.isEmpty())
                events.callsAtFirstAnswer = operations(*backend).size();
            events.list << event;
        };
        connect(manager, &NetworkManager::requestFailed, this,
                [=](NetworkManager::RequestId id, int code, const std::string& text) {
                    // The name is the distance from the first id: with a first id of 7, a failure
                    // of request 8 with code 0x1000 becomes "failed 1 1000 refused".
                    note(QStringLiteral("failed %1 %2 %3").arg(name(id)).arg(code, 0, 16).arg(QString::fromStdString(text)));
                });
        connect(manager, &NetworkManager::requestFinished, this,
                [=](NetworkManager::RequestId id) { note("finished " + name(id)); });
        connect(manager, &NetworkManager::networkError, this, [=] { note("networkError"); });
        connect(manager, &NetworkManager::loggedIn, this, [=] { note("loggedIn"); });
        connect(manager, &NetworkManager::loggedOut, this, [=] { note("loggedOut"); });
        connect(manager, &NetworkManager::sendDescriptor, this, [=] { note("sendDescriptor"); });
    }

private slots:
    void initTestCase()
    {
        // Qt builds its default settings and data locations from these two names, so they are set
        // once before any manager exists.
        QCoreApplication::setApplicationName("Corventa");
        QCoreApplication::setOrganizationName("NorvaneLtd");
    }

    void init()
    {
        backend = std::make_shared<ScriptedBackend>();
        // The backend goes in before the manager is fetched, so whatever the manager asks of the
        // service from its creation on meets the script.
        ulmora::Services::instance().setBackend(backend);
        manager = NetworkManager::instance();
        record();
    }

    void cleanup()
    {
        // Passing true means the user is remembered, so destroying the manager sends no log-out.
        // instance() is asked instead of the member because a case that stopped half-way may have
        // left that pointer dangling; a missing manager is simply created and destroyed again.
        NetworkManager::instance()->onLogoutOnCloseToggled(true);
        NetworkManager::destroyInstance();
    }

    void requestsRunOneAtATimeInOrder()
    {
        ScriptedBackend::Answer hs;
        hs.outputs = {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b"};
        backend->script("handshake", hs);
        // While the handshake is held its worker cannot finish, so the two requests queued after
        // it have to wait.
        backend->hold("handshake");

        manager->handshake();
        manager->updateSystemInfo();
        manager->onDescriptorQueryReceived("cl_facedetect");
        QVERIFY(backend->waitForCalls("handshake", 1, 5000));
        // A request that wrongly started beside the handshake would need time to reach the
        // backend; without this pause the comparison could pass too early.
        QTest::qWait(100);
        QCOMPARE(operations(*backend), std::vector<std::string>{"handshake"});

        // Validation answers at once, also while a request runs.
        manager->onResultValidationQueryReceived("cl_facedetect", "");
        QCOMPARE(order, QStringList{"sendResultValidated"});

        backend->release("handshake");
        // Five signals: the validation already heard, two from the handshake, and one each from
        // the device information and the descriptor.
        QVERIFY(waitFor(5));
        QCOMPARE(order, (QStringList{"sendResultValidated", "connected", "sendSyncUrls",
                                     "sendSystemInfoUpdate", "sendDescriptor"}));
        QCOMPARE(operations(*backend), (std::vector<std::string>{"handshake", "getDeviceInfo", "startTest"}));
    }

    void argumentsAreCopiedWhenQueued()
    {
        manager->setup({"https://service.example/api"}, "windows_cl", "corv20", "2.0.1");
        manager->onDeviceNameReceived("first device");
        manager->onLocalSystemInfoReceived("{\"a\":\"1\"}");
        // The held handshake keeps both uploads waiting while the values change. Had the arguments
        // been read when a request runs, both uploads would carry the later, empty information.
        backend->hold("handshake");
        manager->handshake();
        manager->updateSystemInfo();
        manager->onDeviceNameReceived("second device");
        manager->onLocalSystemInfoReceived("");
        manager->updateSystemInfo();
        backend->release("handshake");
        // Four signals: connected and sendSyncUrls from the handshake, and one
        // sendSystemInfoUpdate from each upload.
        QVERIFY(waitFor(4));

        const auto calls = backend->calls();
        // With the "initialize" call left out, index 0 is the handshake and 1 and 2 are the
        // uploads in the order they were queued.
        std::vector<std::vector<std::string>> args;
        for (const auto& c : calls)
            if (c.operation != "initialize")
                args.push_back(c.arguments);
        QCOMPARE(args.size(), size_t(3));
        QCOMPARE(args[0][0], std::string("https://service.example/api"));
        QCOMPARE(args[0][1], std::string("windows_cl"));
        QCOMPARE(args[0][2], std::string("corv20"));
        QCOMPARE(args[0][3], std::string("2.0.1"));
        QCOMPARE(args[0][4], std::string("first device"));
        QCOMPARE(QString::fromStdString(args[0][5]), QLocale::system().name());
        QCOMPARE(args[1][0], std::string("{\"a\":\"1\"}"));
        // Empty system information is still sent as a request of its own and not skipped.
        QCOMPARE(args[2][0], std::string(""));
    }

    void failuresBecomeNetworkErrors_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QStringList>("expected");
        const QString err = QStringLiteral("networkError 1004 refused");
        QTest::newRow("handshake failed") << "handshake" << 0x1004 << false << true << QStringList{err};
        // A handshake is judged by the error flag and a device information upload by the good
        // flag. The same answer with both flags false therefore lets the handshake succeed here
        // and makes the upload in the next row fail.
        QTest::newRow("handshake neither good nor error succeeds")
            << "handshake" << 0x1004 << false << false << QStringList{"connected", "sendSyncUrls"};
        QTest::newRow("device info neither good nor error fails")
            << "getDeviceInfo" << 0x1004 << false << false << QStringList{err};
        QTest::newRow("descriptor failed") << "startTest" << 0x1004 << false << true << QStringList{err};
        QTest::newRow("login refused") << "login" << 0x1 << false << true << QStringList{"networkError 1 refused"};
        QTest::newRow("logout failed") << "logout" << 0x1000 << false << true << QStringList{"networkError 1000 refused"};
        QTest::newRow("registration refused")
            << "registerUser" << 0xc << false << true << QStringList{"networkError c refused"};
        QTest::newRow("login succeeded") << "login" << 0 << true << false << QStringList{"loggedIn"};
        QTest::newRow("registration succeeded")
            << "registerUser" << 0 << true << false << QStringList{"registrationSucceeded"};
    }

    void failuresBecomeNetworkErrors()
    {
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(bool, good);
        QFETCH(bool, error);
        QFETCH(QStringList, expected);
        backend->script(operation.toStdString(), failing(code, good, error));
        request(operation);
        QVERIFY(waitFor(expected.size()));
        // waitFor stops at the expected count, so this gives a surplus signal the time to arrive
        // and break the comparison.
        QTest::qWait(50);
        QCOMPARE(order, expected);
    }

    void requestsWhoseThreadCannotBeMadeFail_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"handshake", "getDeviceInfo", "startTest", "login", "logout", "registerUser"})
            QTest::newRow(operation) << operation;
    }

    // The address space or the process limit is used up when a request is queued: the request
    // fails with an internal error, and the requests after it run.
    void requestsWhoseThreadCannotBeMadeFail()
    {
        QFETCH(QString, operation);
        Events events;
        listen(events);
        {
            // The block ends the shortage before the log-out is queued, because that request has
            // to get its thread.
            ThreadCreationFails noThreads;
            QVERIFY(noThreads.isActive());
            request(operation);
        }
        // Ids are consecutive and a request that got no thread has used one up too, so the request
        // before the log-out has the id just below it. "failed 0" in the list also shows that the
        // failure was not signalled inside the queueing call: the first id was still 0 then and
        // the name would have been the full id.
        events.first = manager->logout() - 1;
        QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 2);
        QCOMPARE(events.list, (QStringList{"failed 0 300 the system could not create its thread", "networkError",
                                           "finished 0", "loggedOut", "finished 1"}));
        // The failed request never reached the service; only the log-out did.
        QCOMPARE(operations(*backend), std::vector<std::string>{"logout"});
    }

    void requestsThatThrowFail_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("reason");
        for (const char* operation : {"handshake", "getDeviceInfo", "startTest", "login", "logout", "registerUser"}) {
            // A scripted "bad_alloc" is reported with the fixed reason "out of memory", while the
            // other text comes back unchanged as the reason.
            QTest::newRow(qPrintable(QString("%1 out of memory").arg(operation)))
                << operation << "bad_alloc" << "out of memory";
            QTest::newRow(qPrintable(QString("%1 throws").arg(operation)))
                << operation << "no answer" << "no answer";
        }
    }

    // A call into the service that throws (an allocation failed under a small address space)
    // fails its request with an internal error and the reason; the requests after it run.
    void requestsThatThrowFail()
    {
        QFETCH(QString, operation);
        QFETCH(QString, thrown);
        QFETCH(QString, reason);
        ulmora::ScriptedBackend::Answer throwing;
        throwing.thrown = thrown.toStdString();
        backend->script(operation.toStdString(), throwing);
        Events events;
        listen(events);
        request(operation);
        events.first = manager->logout() - 1;
        QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 2);
        // Code 0x100 marks a request that threw on its worker, and 0x300 one that got no thread.
        // In both cases requestFailed comes first, then networkError, then the end of the request.
        QCOMPARE(events.list, (QStringList{"failed 0 100 the request failed on the client: " + reason, "networkError",
                                           "finished 0", "loggedOut", "finished 1"}));
    }

    void requestsWhoseThreadEndsAtOnceAreAnswered_data()
    {
        // This column lists only signals that listen records, so it is empty for the three
        // operations whose success signals it leaves out.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("handshake") << "handshake" << QStringList{};
        QTest::newRow("getDeviceInfo") << "getDeviceInfo" << QStringList{};
        QTest::newRow("startTest") << "startTest" << QStringList{"sendDescriptor"};
        QTest::newRow("login") << "login" << QStringList{"loggedIn"};
        QTest::newRow("logout") << "logout" << QStringList{"loggedOut"};
        QTest::newRow("registerUser") << "registerUser" << QStringList{};
    }

    // A request whose worker has already ended when the manager looks at it after starting it
    // (the system ran the short worker first) was started: it is answered as it ran.
    void requestsWhoseThreadEndsAtOnceAreAnswered()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, answers);
        Events events;
        listen(events);
        {
            ThreadsEndFirst endsFirst("QtUI::NetworkThread");
            request(operation);
            // Proves that the worker really had ended first. Without this check the case could
            // pass on the usual order and show nothing.
            QCOMPARE(ThreadsEndFirst::endedFirst(), 1);
        }
        events.first = manager->logout() - 1;
        QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 2);
        QCOMPARE(events.list, answers + QStringList({"finished 0", "loggedOut", "finished 1"}));
        QCOMPARE(operations(*backend), (std::vector<std::string>{operation.toStdString(), "logout"}));
    }

    // Requests wait behind one that runs; when it ends, no thread can be made for the next
    // one, and then there can again: that request fails, and the one after it runs.
    void theRequestAfterOneWhoseThreadCannotBeMadeRuns()
    {
        Events events;
        listen(events);
        // Holding the first request keeps the other two queued until the shortage of threads has
        // been set up.
        backend->hold("handshake");
        events.first = manager->handshake();
        manager->login("ann", "secret-pw");
        manager->logout();
        QVERIFY(backend->waitForCalls("handshake", 1, 5000));
        // Each queued request already has its worker object before its thread is started. They are
        // found in the order of queueing, so index 1 is the log-in, the one that is to fail.
        const QList<QThread*> workers = manager->findChildren<QThread*>();
        QCOMPARE(workers.size(), 3);
        // An optional lets the shortage begin after the handshake has its thread and end from
        // inside a slot, in the middle of the wait below.
        std::optional<ThreadCreationFails> noThreads;
        noThreads.emplace();
        QVERIFY(noThreads->isActive());
        // The system has threads again once the failed request has gone.
        connect(workers.at(1), &QObject::destroyed, this, [&noThreads] { noThreads.reset(); });
        backend->release("handshake");
        QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 3);
        // Still set, this would mean that the failed worker was not deleted before the last
        // request ended.
        QVERIFY(!noThreads);
        QCOMPARE(events.list, (QStringList{"finished 0", "failed 1 300 the system could not create its thread",
                                           "networkError", "finished 1", "loggedOut", "finished 2"}));
        QCOMPARE(operations(*backend), (std::vector<std::string>{"handshake", "logout"}));
    }

    // A requester tells its own failures from the others' by the id it was given at queueing.
    // On one CPU a worker often ends before the next request is queued.
    void failuresNameTheirRequest()
    {
        OneCpu oneCpu;
        QVERIFY(oneCpu.isPinned());
        NetworkManager::RequestId fourth = 0;
        // How the threads interleave differs from run to run, so the same four requests are
        // repeated to meet more of the possible orders.
        for (int round = 0; round < 20; ++round) {
            backend->script("login", failing(0x1));
            backend->script("startTest", failing(0x1000));
            Events events;
            listen(events);
            events.first = manager->login("ann", "secret-pw");
            manager->onDescriptorQueryReceived("cl_x");
            const NetworkManager::RequestId third = manager->logout();
            fourth = manager->handshake();
            QVERIFY(events.first != 0);
            // Ids follow the order of queueing without gaps, even when a worker ends before the
            // next request is queued.
            QCOMPARE(third, events.first + 2);
            QCOMPARE(fourth, events.first + 3);
            QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 4);
            QCOMPARE(events.list,
                     (QStringList{"failed 0 1 refused", "networkError", "finished 0", "failed 1 1000 refused",
                                  "networkError", "finished 1", "loggedOut", "finished 2", "finished 3"}));
            // The events object dies with this round, so its slots must go before the next listen;
            // left connected they would write into a dead object. This also removes the
            // connections made by record, which is why the order list fills again only after the
            // record call on the new manager.
            disconnect(manager, nullptr, this, nullptr);
        }
        QCOMPARE(operations(*backend).size(), size_t(4 * 20));

        // A new manager goes on counting: an id is never given twice in the process.
        NetworkManager::destroyInstance();
        manager = NetworkManager::instance();
        record();
        QVERIFY(manager->logout() > fourth);
        QVERIFY(waitFor(1));
    }

    // The next request is queued after the one ahead has ended on its worker, before that
    // one's answers were delivered: they still come first, and the next starts after them.
    void answersComeBeforeTheEndWhenTheNextIsQueuedInTheGap_data()
    {
        QTest::addColumn<QString>("firstOperation");
        QTest::addColumn<int>("firstCode"); // 0: succeeds
        QTest::addColumn<QString>("nextOperation");
        QTest::addColumn<int>("nextCode");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("refused log-in, then a descriptor")
            << "login" << 0x1 << "startTest" << 0
            << QStringList{"failed 0 1 refused", "networkError", "finished 0", "sendDescriptor", "finished 1"};
        QTest::newRow("failing descriptor, then a refused log-in")
            << "startTest" << 0x1000 << "login" << 0x1
            << QStringList{"failed 0 1000 refused", "networkError", "finished 0", "failed 1 1 refused",
                           "networkError", "finished 1"};
        QTest::newRow("log-in, then a log-out")
            << "login" << 0 << "logout" << 0 << QStringList{"loggedIn", "finished 0", "loggedOut", "finished 1"};
    }

    void answersComeBeforeTheEndWhenTheNextIsQueuedInTheGap()
    {
        QFETCH(QString, firstOperation);
        QFETCH(int, firstCode);
        QFETCH(QString, nextOperation);
        QFETCH(int, nextCode);
        QFETCH(QStringList, expected);
        OneCpu oneCpu;
        QVERIFY(oneCpu.isPinned());
        // Code 0 leaves the operation unscripted, and the backend then answers with a success.
        if (firstCode)
            backend->script(firstOperation.toStdString(), failing(firstCode));
        if (nextCode)
            backend->script(nextOperation.toStdString(), failing(nextCode));
        // A handshake ahead gives the ids: the case's requests are the next two.
        Events events;
        listen(events);
        // The helper that queues a request returns no id, so this handshake supplies one to count
        // from.
        events.first = manager->handshake();
        QTRY_COMPARE(events.list, QStringList{"finished 0"});
        events.list.clear();
        // Moves the base to the next id, so the first request of the row is named 0 and the second
        // 1. If the handshake had id 5, the base is now 6.
        ++events.first;

        request(firstOperation);
        // Puts the case into the gap: the worker is done, but its answers are still queued because
        // the event loop has not turned since.
        QVERIFY(waitForTheRunningRequest(manager));
        request(nextOperation);
        QTRY_COMPARE(events.list.filter(QRegularExpression("^finished")).size(), 2);
        QCOMPARE(events.list, expected);
        // A count of 3 would mean that the second request had called the service before the first
        // one's answers were heard.
        QCOMPARE(events.callsAtFirstAnswer, size_t(2)); // the handshake and the first request
        QCOMPARE(operations(*backend),
                 (std::vector<std::string>{"handshake", firstOperation.toStdString(), nextOperation.toStdString()}));
    }

    void statusLinesInTheLog_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("handshake") << "handshake" << 0 << true << false
                                   << QStringList{"[HandshakeThread]: connecting to http://127.0.0.1:9/",
                                                  "[HandshakeThread]: Success"};
        // The line follows good, also for a handshake that error lets through.
        QTest::newRow("handshake neither") << "handshake" << 0x1004 << false << false
                                           << QStringList{"[HandshakeThread]: connecting to http://127.0.0.1:9/",
                                                          "[HandshakeThread]: Failed refused, code 4100"};
        // The log writes the code in decimal where networkError is compared in hex: 0x1000 is 4096
        // here, 0x1004 is 4100 and 0xc is 12.
        QTest::newRow("upload") << "getDeviceInfo" << 0x1000 << false << true
                                << QStringList{"[UpdateSystemInfoThread]: Failed refused, code 4096"};
        QTest::newRow("descriptor") << "startTest" << 0 << true << false
                                    << QStringList{"[StartTestThread]: Success"};
        QTest::newRow("login") << "login" << 0x1 << false << true
                               << QStringList{"[LoginThread]: Failed refused, code 1"};
        QTest::newRow("logout") << "logout" << 0 << true << false << QStringList{"[LogoutThread]: Success"};
        QTest::newRow("registration") << "registerUser" << 0xc << false << true
                                      << QStringList{"[RegisterUserThread]: Failed refused, code 12"};
    }

    void statusLinesInTheLog()
    {
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(bool, good);
        QFETCH(bool, error);
        QFETCH(QStringList, lines);
        backend->script(operation.toStdString(), failing(code, good, error));
        manager->setup({"http://127.0.0.1:9/"}, "windows_cl", "corv20", "2.0.1");
        // Measured after setup, so a line that setup itself might log is not counted against the
        // request.
        const int from = logSize();
        request(operation);
        QVERIFY(waitFor(1));
        QTest::qWait(50);
        const QStringList logged = logLinesSince(from);
        QCOMPARE(logged, lines);
        // The log-in and registration rows send this password, so it would show here if a request
        // logged its arguments.
        QVERIFY(!logged.join(QLatin1Char(' ')).contains(QLatin1String("secret-pw")));
    }

    // The status text is the service's; placeholders or percent signs in it are text.
    void failureLineKeepsTheStatusTextAsItStands_data()
    {
        QTest::addColumn<QString>("text");
        // If the text were filled in before the code by chained arg calls, the "%1" in it would be
        // the lowest placeholder left and would turn into 4096.
        QTest::newRow("placeholders") << "refused %1 %2 %3 %4";
        // "%2F" also reads as placeholder 2 followed by an F, so an encoded address could be
        // damaged in the same way.
        QTest::newRow("percent-encoded address") << "cannot reach http://127.0.0.1:9/a%2Fb%3Fc=%41";
    }

    void failureLineKeepsTheStatusTextAsItStands()
    {
        QFETCH(QString, text);
        ScriptedBackend::Answer answer = failing(0x1000);
        answer.text = text.toStdString();
        backend->script("login", answer);
        const int from = logSize();
        request("login");
        QVERIFY(waitFor(1));
        QTest::qWait(50);
        QCOMPARE(logLinesSince(from), QStringList{"[LoginThread]: Failed " + text + ", code 4096"});
        QCOMPARE(order, QStringList{"networkError 1000 " + text});
    }

    void handshakeWithoutAddressesLogsNoTarget()
    {
        // No setup call comes before this handshake, so the manager has no address and the
        // "connecting to" line is left out.
        const int from = logSize();
        manager->handshake();
        QVERIFY(waitFor(2));
        QCOMPARE(logLinesSince(from), QStringList{"[HandshakeThread]: Success"});
        QCOMPARE(operations(*backend), std::vector<std::string>{"handshake"});
    }

    void failedLogoutAtExitIsLogged()
    {
        backend->setStoredUserName("ann");
        backend->script("logout", failing(0x1000));
        const int from = logSize();
        // A user is stored and not remembered, so the log-out runs while the manager is being
        // destroyed. Its failure is logged under the manager's own tag and not under that of the
        // log-out worker.
        NetworkManager::destroyInstance();
        QCOMPARE(operations(*backend), std::vector<std::string>{"logout"});
        QCOMPARE(logLinesSince(from), QStringList{"[NetworkManager]: Cannot logout async."});
        backend->setStoredUserName("");
        manager = NetworkManager::instance();
        record();
    }

    void logsOutAtExitUnlessRemembered()
    {
        backend->setStoredUserName("ann");
        QVERIFY(manager->isLoggedIn());
        QCOMPARE(manager->storedUserName(), QStringLiteral("ann"));
        NetworkManager::destroyInstance();
        QCOMPARE(operations(*backend), std::vector<std::string>{"logout"});
        QVERIFY(backend->storedUserName().empty());

        backend->setStoredUserName("ann");
        manager = NetworkManager::instance();
        manager->onLogoutOnCloseToggled(true); // "Remember me" ticked
        NetworkManager::destroyInstance();
        // The backend is the same and its record keeps growing, so a list that still holds one
        // "logout" means the second exit sent none.
        QCOMPARE(operations(*backend), std::vector<std::string>{"logout"});
        QCOMPARE(backend->storedUserName(), std::string("ann"));
        manager = NetworkManager::instance();
        record();
    }

    void requestStillRunningAtExitIsLeftAlone()
    {
        const int before = NetworkManager::requestStopWaitMs;
        // This setting is static and outlives the manager. It is shortened so the exit gives up on
        // the held worker after 100 ms, and put back before the comparison, which would leave the
        // function if it failed.
        NetworkManager::requestStopWaitMs = 100;
        backend->hold("startTest");
        manager->onDescriptorQueryReceived("cl_slow");
        manager->onDescriptorQueryReceived("cl_never");
        QVERIFY(backend->waitForCalls("startTest", 1, 5000));
        // Without this the exit could send a log-out of its own and disturb the list compared
        // below.
        manager->onLogoutOnCloseToggled(true);
        NetworkManager::destroyInstance(); // must neither abort nor block
        // Only now can the worker left behind go on, with its manager already gone. The pause
        // after it gives that worker time to end and the request still queued a chance to start
        // wrongly.
        backend->release("startTest");
        QTest::qWait(200);
        NetworkManager::requestStopWaitMs = before;
        QCOMPARE(operations(*backend), std::vector<std::string>{"startTest"});
        manager = NetworkManager::instance();
        record();
    }
};

// The macro supplies main and an application object, whose event loop delivers the queued answers
// while qWait and QTRY_COMPARE wait. The moc output has to be included after it because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
