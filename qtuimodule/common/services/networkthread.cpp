/*
 * Carries out one call to the service library on a worker thread and turns its status into
 * signals. The manager builds a request, gives it an id and starts it; run() then guards
 * request(), where each subclass makes its call, logs the status and emits either its success
 * signals or the failure pair. The constructors wire these signals to signals of the manager. The
 * request objects live on the manager's thread while a started request emits from its worker, so
 * Qt queues the answers and delivers them in the order emitted.
 */
#include "networkthread.h"

#include "logger.h"
#include "networkmanager.h"
#include "stepfailure.h"

#include "ulmora/services.h"

#include <QLocale>
#include <QString>

namespace QtUI {

// The manager becomes the QObject parent, so a request has to be created on the manager's thread.
NetworkThread::NetworkThread(NetworkManager* manager) : QThread(manager)
{
    // Connected by function pointer because the manager declares the id as RequestId and this
    // class as quint64: the same type, but SIGNAL() compares the spelling and would not match
    // them.
    connect(this, &NetworkThread::requestFailed, manager, &NetworkManager::requestFailed);
    connect(this, SIGNAL(networkError(int, const std::string&)), manager,
            SIGNAL(networkError(int, const std::string&)));
}

void NetworkThread::logServiceStatus(const char* threadName, const ulmora::Status& status)
{
    QString line;
    if (status.good())
        line = QStringLiteral("[%1]: %2").arg(QLatin1String(threadName), QStringLiteral("Success"));
    else
        // One call: the status text may hold "%" signs, which a later arg would fill.
        line = QStringLiteral("[%1]: %2 %3, code %4")
                   .arg(QLatin1String(threadName), QStringLiteral("Failed"),
                        QString::fromStdString(status.toString()), QString::number(status.code));
    Logger::log(line.toStdString(), true);
}

void NetworkThread::run()
{
    // Empty text means request() returned normally, which includes a call that ended in an error
    // status, since request() has reported that one itself. Only a throw goes on from here.
    const QString failure = stepFailure([this] { request(); });
    if (failure.isEmpty())
        return;
    const std::string text = "the request failed on the client: " + failure.toStdString();
    // className() is virtual through metaObject(), so the line names the concrete request, with
    // its namespace: "QtUI::LoginThread", where the status lines say just "LoginThread".
    Logger::log(std::string("[") + metaObject()->className() + "]: " + text, true);
    // A report that fails in turn (no memory left for it) ends the request unreported, not the
    // program.
    stepFailure([&] { reportFailure(ulmora::Status::failure(ulmora::InternalError, text)); });
}

// The id must be set before the thread starts. The default 0 matches no request, as the manager's
// first id is 1.
void NetworkThread::reportFailure(const ulmora::Status& status)
{
    // The requester hears of its own failure before the listeners to every failure do.
    emit requestFailed(m_requestId, status.code, status.toString());
    emit networkError(status.code, status.toString());
}

HandshakeThread::HandshakeThread(NetworkManager* manager, const std::vector<std::string>& serverUrls,
                                 const std::string& platformId, const std::string& productId,
                                 const std::string& clientVersion, const std::string& deviceName)
    : NetworkThread(manager), serverUrls(serverUrls), platformId(platformId), productId(productId),
      clientVersion(clientVersion), deviceName(deviceName)
{
    connect(this, SIGNAL(connected()), manager, SIGNAL(connected()));
    connect(this, SIGNAL(sendSyncUrls(const std::vector<std::string>&)), manager,
            SIGNAL(sendSyncUrls(const std::vector<std::string>&)));
}

void HandshakeThread::request()
{
    // front() on an empty list is undefined, hence the test. Just the first address is logged,
    // though the call below gets the whole list.
    if (!serverUrls.empty())
        Logger::log("[HandshakeThread]: connecting to " + serverUrls.front(), true);
    std::string sessionId;
    std::string message;
    std::vector<std::string> syncUrls;
    // The locale is read when the request runs, not when it is queued; name() has the form
    // "en_US".
    const ulmora::Status status = ulmora::Services::instance().handshake(
        serverUrls, platformId, productId, clientVersion, deviceName,
        QLocale::system().name().toStdString(), sessionId, message, syncUrls);
    logServiceStatus("HandshakeThread", status);
    if (status.error()) {
        reportFailure(status);
        return;
    }
    // Receivers learn of the connection before they get the addresses, because queued signals keep
    // this order.
    emit connected();
    emit sendSyncUrls(syncUrls);
}

UpdateSystemInfoThread::UpdateSystemInfoThread(NetworkManager* manager,
                                               const std::string& localSystemInfo)
    : NetworkThread(manager), localSystemInfo(localSystemInfo)
{
    // The signal names differ on the two sides, but the parameter lists must match, or this
    // string-based connect fails at run time only.
    connect(this, SIGNAL(systemInfoDownloaded(const std::string&)), manager,
            SIGNAL(sendSystemInfoUpdate(const std::string&)));
}

void UpdateSystemInfoThread::request()
{
    std::string answer;
    const ulmora::Status status = ulmora::Services::instance().getDeviceInfo(localSystemInfo, answer);
    logServiceStatus("UpdateSystemInfoThread", status);
    if (status.good())
        emit systemInfoDownloaded(answer);
    else
        reportFailure(status);
}

StartTestThread::StartTestThread(NetworkManager* manager, const std::string& testId)
    : NetworkThread(manager), testId(testId)
{
    connect(this, SIGNAL(descriptorDownloaded(const std::string&, const std::string&)), manager,
            SIGNAL(sendDescriptor(const std::string&, const std::string&)));
}

void StartTestThread::request()
{
    std::string descriptor;
    // The test id goes out again with the descriptor, so a receiver can tell which test the answer
    // belongs to.
    const ulmora::Status status = ulmora::Services::instance().startTest(testId, descriptor);
    logServiceStatus("StartTestThread", status);
    if (status.good())
        emit descriptorDownloaded(testId, descriptor);
    else
        reportFailure(status);
}

LoginThread::LoginThread(NetworkManager* manager, const std::string& userName,
                         const std::string& password)
    : NetworkThread(manager), userName(userName), password(password)
{
    connect(this, SIGNAL(loggedIn()), manager, SIGNAL(loggedIn()));
}

void LoginThread::request()
{
    const ulmora::Status status =
        ulmora::Services::instance().login(ulmora::Credentials(userName, password));
    logServiceStatus("LoginThread", status);
    if (status.good())
        emit loggedIn();
    else
        reportFailure(status);
}

LogoutThread::LogoutThread(NetworkManager* manager) : NetworkThread(manager)
{
    connect(this, SIGNAL(loggedOut()), manager, SIGNAL(loggedOut()));
}

// Blocks the caller until the service call returns and emits nothing: the manager uses it from its
// destructor, when the result is needed at once.
bool LogoutThread::logout()
{
    bool good = false;
    // run() is not involved on this path, so a throw has to be caught here; good then stays false
    // and the caller sees a failed log-out.
    const QString failure = stepFailure([&] { good = ulmora::Services::instance().logout().good(); });
    if (!failure.isEmpty())
        Logger::log("[LogoutThread]: the log-out failed on the client: " + failure.toStdString(), true);
    return good;
}

void LogoutThread::request()
{
    const ulmora::Status status = ulmora::Services::instance().logout();
    logServiceStatus("LogoutThread", status);
    if (status.good())
        emit loggedOut();
    else
        reportFailure(status);
}

RegisterUserThread::RegisterUserThread(NetworkManager* manager, const std::string& email,
                                       const std::string& userName, const std::string& password)
    : NetworkThread(manager), email(email), userName(userName), password(password)
{
    connect(this, SIGNAL(registrationSucceeded()), manager, SIGNAL(registrationSucceeded()));
}

void RegisterUserThread::request()
{
    const ulmora::Status status =
        ulmora::Services::instance().registerUser(email, ulmora::Credentials(userName, password));
    logServiceStatus("RegisterUserThread", status);
    if (status.good())
        emit registrationSucceeded();
    else
        reportFailure(status);
}

} // namespace QtUI
