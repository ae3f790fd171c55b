#ifndef QTUI_NETWORKTHREAD_H
#define QTUI_NETWORKTHREAD_H

#include <QThread>

#include <string>
#include <vector>

namespace ulmora {
class Status;
}

namespace QtUI {

class NetworkManager;

// One request to the benchmark service, run on a worker thread of its own. Each request copies
// its arguments when it is made, so later changes to the manager do not reach a queued request.
class NetworkThread : public QThread
{
    Q_OBJECT

public:
    explicit NetworkThread(NetworkManager* manager);

    // Given by the manager when it queues the request.
    void setRequestId(quint64 id) { m_requestId = id; }
    quint64 requestId() const { return m_requestId; }

signals:
    void requestFailed(quint64 id, int code, const std::string& errorString);
    void networkError(int code, const std::string& errorString);

protected:
    // Runs the request; a throw out of it is the request's failure, never the program's end.
    void run() final;
    // The call to the service and the signals of its answer.
    virtual void request() = 0;
    // Writes the status line of a finished call.
    static void logServiceStatus(const char* threadName, const ulmora::Status& status);
    // Emits requestFailed, then networkError, for a failed call.
    void reportFailure(const ulmora::Status& status);

private:
    quint64 m_requestId = 0;
};

class HandshakeThread : public NetworkThread
{
    Q_OBJECT
public:
    HandshakeThread(NetworkManager* manager, const std::vector<std::string>& serverUrls,
                    const std::string& platformId, const std::string& productId,
                    const std::string& clientVersion, const std::string& deviceName);
signals:
    void connected();
    void sendSyncUrls(const std::vector<std::string>& syncUrls);
protected:
    void request() override;
private:
    std::vector<std::string> serverUrls;
    std::string platformId, productId, clientVersion, deviceName;
};

class UpdateSystemInfoThread : public NetworkThread
{
    Q_OBJECT
public:
    UpdateSystemInfoThread(NetworkManager* manager, const std::string& localSystemInfo);
signals:
    void systemInfoDownloaded(const std::string& systemInfo);
protected:
    void request() override;
private:
    std::string localSystemInfo;
};

class StartTestThread : public NetworkThread
{
    Q_OBJECT
public:
    StartTestThread(NetworkManager* manager, const std::string& testId);
signals:
    void descriptorDownloaded(const std::string& testId, const std::string& desc);
protected:
    void request() override;
private:
    std::string testId;
};

class LoginThread : public NetworkThread
{
    Q_OBJECT
public:
    LoginThread(NetworkManager* manager, const std::string& userName, const std::string& password);
signals:
    void loggedIn();
protected:
    void request() override;
private:
    std::string userName, password;
};

class LogoutThread : public NetworkThread
{
    Q_OBJECT
public:
    explicit LogoutThread(NetworkManager* manager);
    // The log-out at exit: called directly on the calling thread, never started as a thread.
    bool logout();
signals:
    void loggedOut();
protected:
    void request() override;
};

class RegisterUserThread : public NetworkThread
{
    Q_OBJECT
public:
    RegisterUserThread(NetworkManager* manager, const std::string& email,
                       const std::string& userName, const std::string& password);
signals:
    void registrationSucceeded();
protected:
    void request() override;
private:
    std::string email, userName, password;
};

} // namespace QtUI

#endif
