#include "networkmanager.h"

#include "logger.h"
#include "networkthread.h"

#include <QMetaType>

namespace QtUI {

NetworkManager* NetworkManager::s_instance = nullptr;
int NetworkManager::requestStopWaitMs = 5000;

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
}

NetworkManager::~NetworkManager()
{
    while (!queue.isEmpty()) {
        QThread* thread = queue.takeFirst();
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

void NetworkManager::enqueue(QThread* thread)
{
    queue.append(thread);
    connect(thread, SIGNAL(finished()), this, SLOT(startNetworkThread()));
    startNetworkThread();
}

void NetworkManager::startNetworkThread()
{
    if (queue.isEmpty())
        return;
    QThread* head = queue.first();
    if (head->isFinished()) {
        queue.removeFirst();
        disconnect(head, SIGNAL(finished()), this, SLOT(startNetworkThread()));
        delete head;
        if (queue.isEmpty())
            return;
        queue.first()->start();
        return;
    }
    if (head->isRunning())
        return;
    head->start();
}

void NetworkManager::handshake()
{
    enqueue(new HandshakeThread(this, serverUrls, platformId, productId, clientVersion, deviceName));
}

void NetworkManager::updateSystemInfo()
{
    enqueue(new UpdateSystemInfoThread(this, localSystemInfo));
}

void NetworkManager::login(QString userName, QString password)
{
    this->userName = userName.toStdString();
    this->password = password.toStdString();
    enqueue(new LoginThread(this, this->userName, this->password));
}

void NetworkManager::logout()
{
    enqueue(new LogoutThread(this));
}

void NetworkManager::registerUser(QString email, QString userName, QString password)
{
    this->email = email.toStdString();
    this->userName = userName.toStdString();
    this->password = password.toStdString();
    enqueue(new RegisterUserThread(this, this->email, this->userName, this->password));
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
