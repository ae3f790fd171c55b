#include "networkmanager.h"

#include "logger.h"
#include "networkthread.h"

#include "tfw/threadstart.h"

#include <QMetaObject>
#include <QMetaType>

namespace QtUI {

NetworkManager* NetworkManager::s_instance = nullptr;
NetworkManager::RequestId NetworkManager::s_lastRequestId = 0;
int NetworkManager::requestStopWaitMs = 5000;
const char NetworkManager::kNoThread[] = "the system could not create its thread";

NetworkManager* NetworkManager::instance()
{
    if (!s_instance)
        s_instance = new NetworkManager();
    return s_instance;
}

void NetworkManager::destroyInstance()
{
    delete s_instance;
}

NetworkManager::NetworkManager() : QObject(nullptr)
{
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    qRegisterMetaType<RequestId>("QtUI::NetworkManager::RequestId");
}

NetworkManager::~NetworkManager()
{
    while (!queue.isEmpty()) {
        NetworkThread* thread = queue.takeFirst();
        disconnect(thread, SIGNAL(finished()), this, SLOT(startNetworkThread()));
        thread->quit();
        // A running thread must never be deleted: wait a while, then leave it to the process.
        if (thread->isRunning() && !thread->wait(requestStopWaitMs)) {
            thread->disconnect();
            thread->setParent(nullptr);
            continue;
        }
        delete thread;
    }

    if (logoutOnClose && isLoggedIn()) {
        LogoutThread logoutThread(this);
        if (!logoutThread.logout())
            Logger::log("[NetworkManager]: Cannot logout async.", true);
    }
    if (s_instance == this)
        s_instance = nullptr;
}

void NetworkManager::setup(const std::vector<std::string>& serverUrls, const std::string& platformId,
                           const std::string& productId, const std::string& clientVersion)
{
    this->serverUrls = serverUrls;
    this->platformId = platformId;
    this->productId = productId;
    this->clientVersion = clientVersion;
}

NetworkManager::RequestId NetworkManager::enqueue(NetworkThread* thread)
{
    const RequestId id = ++s_lastRequestId;
    thread->setRequestId(id);
    queue.append(thread);
    connect(thread, SIGNAL(finished()), this, SLOT(startNetworkThread()));
    startHead();
    return id;
}

void NetworkManager::startHead()
{
    // A head that has run is retired by its finished signal alone, never here.
    while (!queue.isEmpty() && !queue.first()->isRunning() && !queue.first()->isFinished()) {
        if (tfw::startThread(*queue.first()))
            return;
        // No thread, so no finished signal: the request fails here and the next one starts.
        NetworkThread* head = queue.takeFirst();
        disconnect(head, SIGNAL(finished()), this, SLOT(startNetworkThread()));
        const RequestId id = head->requestId();
        delete head;
        Logger::log("[NetworkManager]: Cannot start a request: " + std::string(kNoThread), true);
        // Answered after the call, as a request's answers come.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                emit requestFailed(id, InternalError | RequestNotStarted, kNoThread);
                emit networkError(InternalError | RequestNotStarted, kNoThread);
                emit requestFinished(id);
            },
            Qt::QueuedConnection);
    }
}

void NetworkManager::startNetworkThread()
{
    // A worker posts its finished signal after every answer its run emitted, so this runs only
    // once the head's answers have reached their receivers; a request queued in between waits.
    if (queue.isEmpty() || sender() != queue.first())
        return;
    NetworkThread* head = queue.takeFirst();
    disconnect(head, SIGNAL(finished()), this, SLOT(startNetworkThread()));
    const RequestId id = head->requestId();
    head->wait(); // finished is emitted just before the worker's last steps
    delete head;
    // The next request does not wait for the receivers of this one's end.
    startHead();
    emit requestFinished(id);
}

NetworkManager::RequestId NetworkManager::handshake()
{
    return enqueue(new HandshakeThread(this, serverUrls, platformId, productId, clientVersion, deviceName));
}

NetworkManager::RequestId NetworkManager::updateSystemInfo()
{
    return enqueue(new UpdateSystemInfoThread(this, localSystemInfo));
}

NetworkManager::RequestId NetworkManager::login(QString userName, QString password)
{
    this->userName = userName.toStdString();
    this->password = password.toStdString();
    return enqueue(new LoginThread(this, this->userName, this->password));
}

NetworkManager::RequestId NetworkManager::logout()
{
    return enqueue(new LogoutThread(this));
}

NetworkManager::RequestId NetworkManager::registerUser(QString email, QString userName, QString password)
{
    this->email = email.toStdString();
    this->userName = userName.toStdString();
    this->password = password.toStdString();
    return enqueue(new RegisterUserThread(this, this->email, this->userName, this->password));
}

bool NetworkManager::isLoggedIn() const
{
    return networkServices.isLoggedIn();
}

QString NetworkManager::storedUserName() const
{
    return networkServices.storedUserName();
}

void NetworkManager::onLocalSystemInfoReceived(const std::string& systemInfo)
{
    localSystemInfo = systemInfo;
}

void NetworkManager::onDeviceNameReceived(const std::string& deviceName)
{
    this->deviceName = deviceName;
}

void NetworkManager::onDescriptorQueryReceived(const std::string& testId)
{
    enqueue(new StartTestThread(this, testId));
}

void NetworkManager::onResultValidationQueryReceived(const std::string& testId,
                                                     const std::string& /*result*/)
{
    emit sendResultValidated(testId);
}

void NetworkManager::onLogoutOnCloseToggled(bool enable)
{
    logoutOnClose = !enable;
}

} // namespace QtUI
