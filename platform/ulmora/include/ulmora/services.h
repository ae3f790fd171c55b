#ifndef ULMORA_SERVICES_H
#define ULMORA_SERVICES_H

// Our stand-in for the benchmark service's network library: the call surface the client uses,
// with exchangeable backends behind it (a local service on this machine by default, a scripted
// one for tests).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ulmora {

// The answer of one call. `good` and `error` are separate answers: a status can be neither.
class Status
{
public:
    int32_t code = 0; // NetworkErrorFlag bits; 0 on success

    Status() = default;
    Status(int32_t code, bool good, bool error, std::string text);
    static Status success();
    static Status failure(int32_t code, std::string text);

    bool good() const { return m_good; }
    bool error() const { return m_error; }
    std::string toString() const { return m_text; }

private:
    bool m_good = true;
    bool m_error = false;
    std::string m_text = "OK";
};

// Error bits the client routes on.
enum ErrorBits : int32_t {
    InvalidCredentials = 0x1,
    BadVersion = 0x2,
    UserNameTaken = 0x4,
    EmailTaken = 0x8,
    InvalidEmail = 0x10,
    InternalError = 0x100,
    NetworkFailure = 0x1000,
};

class Credentials
{
public:
    Credentials(const std::string& userName, const std::string& password)
        : m_userName(userName), m_password(password)
    {
    }
    const std::string& userName() const { return m_userName; }
    const std::string& password() const { return m_password; }

private:
    std::string m_userName;
    std::string m_password;
};

class Proxy
{
public:
    Proxy() = default;
};

struct HandshakeRequest
{
    std::vector<std::string> serviceUrls;
    std::string platformId;
    std::string productId;
    std::string clientVersion;
    std::string deviceName;
    std::string locale;
};

// What stands behind `Services`. Implementations must tolerate calls from several threads.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual bool initialize(const std::string& outputDir, const std::string& certificatePath) = 0;
    virtual Status handshake(const HandshakeRequest& request, std::vector<std::string>& syncUrls) = 0;
    virtual Status getDeviceInfo(const std::string& systemInfo, std::string& answer) = 0;
    virtual Status startTest(const std::string& testId, std::string& descriptor) = 0;
    virtual Status login(const std::string& userName, const std::string& password) = 0;
    virtual Status logout() = 0;
    virtual Status registerUser(const std::string& email, const std::string& userName,
                                const std::string& password) = 0;
    virtual std::string storedUserName() = 0;
};

class Services
{
public:
    // The one service object of the process. Creating it reads no configuration.
    static Services& instance();

    bool initialize(const std::string& outputDir, const std::string& dataDir,
                    const std::string& certificatePath, const Proxy& proxy);
    Status handshake(const std::vector<std::string>& serviceUrls, const std::string& platformId,
                     const std::string& productId, const std::string& clientVersion,
                     const std::string& deviceName, const std::string& locale,
                     std::string& sessionId, std::string& message,
                     std::vector<std::string>& syncUrls);
    Status getDeviceInfo(const std::string& systemInfo, std::string& answer);
    Status startTest(const std::string& testId, std::string& descriptor);
    Status login(const Credentials& credentials);
    Status logout();
    Status registerUser(const std::string& email, const Credentials& credentials);
    std::string getStoredUserName() const;

    // Replaces the backend (tests). Without one, `initialize` installs the local backend, with
    // the faults named by CORVENTA_ULMORA_FAULTS ("operation=code,..."), if any.
    void setBackend(std::shared_ptr<Backend> backend);
    std::shared_ptr<Backend> backend() const;

private:
    Services() = default;
    std::shared_ptr<Backend> current() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<Backend> m_backend;
};

} // namespace ulmora

#endif
