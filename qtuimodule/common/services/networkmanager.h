#ifndef QTUI_NETWORKMANAGER_H
#define QTUI_NETWORKMANAGER_H

#include "networkservices.h"

#include <QList>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace QtUI {

// Bits of the code carried by networkError.
enum NetworkErrorFlag {
    InvalidCredentials = 0x1,
    BadVersion = 0x2,
    UserNameTaken = 0x4,
    EmailTaken = 0x8,
    InvalidEmail = 0x10,
    InternalError = 0x100,
    // The client could not make the request at all: the system gave it no thread.
    RequestNotStarted = 0x200,
    NetworkFailure = 0x1000,
};

class NetworkThread;

// The client's only way to the benchmark service: a first-in first-out queue of request
// threads, run one at a time; results come back as queued signals on the GUI thread.
class NetworkManager : public QObject
{
    Q_OBJECT

public:
    // Names one queued request, so that a caller can tell its own requests' answers from the
    // others'; unique within the process, never 0.
    using RequestId = quint64;

    static NetworkManager* instance();
    // Deletes the manager if it was created (the exit hook).
    static void destroyInstance();
    ~NetworkManager() override;

    void setup(const std::vector<std::string>& serverUrls, const std::string& platformId,
               const std::string& productId, const std::string& clientVersion);
    RequestId handshake();
    RequestId updateSystemInfo();
    RequestId login(QString userName, QString password);
    RequestId logout();
    RequestId registerUser(QString email, QString userName, QString password);
    bool isLoggedIn() const;
    QString storedUserName() const;

    // How long the end of the program waits for a request that is still running.
    static int requestStopWaitMs;

public slots:
    void onLocalSystemInfoReceived(const std::string& systemInfo);
    void onDeviceNameReceived(const std::string& deviceName);
    void onDescriptorQueryReceived(const std::string& testId);
    void onResultValidationQueryReceived(const std::string& testId, const std::string& result);
    void onLogoutOnCloseToggled(bool enable);

signals:
    void connected();
    void sendSyncUrls(const std::vector<std::string>& syncUrls);
    void sendSystemInfoUpdate(const std::string& systemInfo);
    void sendDescriptor(const std::string& testId, const std::string& desc);
    void sendResultValidated(const std::string& testId);
    void loggedIn();
    void loggedOut();
    void registrationSucceeded();
    void networkError(int code, const std::string& errorString);
    // The same failure, with the request that failed; emitted just before networkError.
    void requestFailed(QtUI::NetworkManager::RequestId id, int code, const std::string& errorString);
    // The request has ended and left the queue, after all of its answers were delivered, also
    // when another request was queued while they were on their way.
    void requestFinished(QtUI::NetworkManager::RequestId id);

private slots:
    void startNetworkThread();

private:
    NetworkManager();
    RequestId enqueue(NetworkThread* thread);
    // Starts the head of the queue; a head whose thread the system cannot create fails with
    // InternalError, and the next one is started.
    void startHead();
    static const char kNoThread[];

    std::vector<std::string> serverUrls;
    std::string platformId;
    std::string productId;
    std::string clientVersion;
    NetworkServices networkServices;
    std::string localSystemInfo;
    std::string deviceName;
    std::string email;
    std::string userName;
    std::string password;
    QList<NetworkThread*> queue;
    bool logoutOnClose = true;

    static NetworkManager* s_instance;
    static RequestId s_lastRequestId;
};

} // namespace QtUI

#endif
