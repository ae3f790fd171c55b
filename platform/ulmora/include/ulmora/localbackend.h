#ifndef ULMORA_LOCALBACKEND_H
#define ULMORA_LOCALBACKEND_H

#include "ulmora/services.h"

#include <atomic>
#include <map>
#include <mutex>

namespace ulmora {

// A benchmark service on this machine, so the client runs whole without the Internet:
// - the handshake hands out the data server addresses of CORVENTA_SYNC_URLS (comma separated;
//   default http://127.0.0.1:47310/) and fails with NetworkFailure when none answers;
// - test descriptors are the files "<test id>.json" of CORVENTA_DESCRIPTOR_DIR, else of the
//   "descriptors" folder beside the program;
// - the machine description comes back as it went, every value as a string;
// - accounts live in "<output>/.ulmora/accounts" (owner-only), holding a salted PBKDF2 hash of
//   each password, never the password.
class LocalBackend : public Backend
{
public:
    LocalBackend();

    bool initialize(const std::string& outputDir, const std::string& certificatePath) override;
    Status handshake(const HandshakeRequest& request, std::vector<std::string>& syncUrls) override;
    Status getDeviceInfo(const std::string& systemInfo, std::string& answer) override;
    Status startTest(const std::string& testId, std::string& descriptor) override;
    Status login(const std::string& userName, const std::string& password) override;
    Status logout() override;
    Status registerUser(const std::string& email, const std::string& userName,
                        const std::string& password) override;
    std::string storedUserName() override;

    std::string accountsPath() const;
    static std::vector<std::string> syncUrlsFromEnvironment();
    static std::string descriptorDirFromEnvironment();
    static bool validEmail(const std::string& email);
    static bool validTestId(const std::string& id);

    // The PBKDF2 rounds this backend has computed so far. A log-in costs the same whether or
    // not the name is known, so names cannot be told apart by the time a refusal takes.
    long long hashRounds() const { return m_hashRounds.load(); }

private:
    struct Account
    {
        std::string email;
        std::string salt;
        std::string hash;
        int iterations = 0;
    };
    struct Accounts
    {
        std::map<std::string, Account> users;
        std::string session;
    };
    bool load(Accounts& accounts, std::string& why) const;
    bool save(const Accounts& accounts, std::string& why) const;
    std::string passwordHash(const std::string& salt, const std::string& password, int iterations);

    mutable std::mutex m_mutex;
    std::string m_outputDir;
    std::atomic<long long> m_hashRounds{0};
};

// Fails the operations it names with the given codes and passes everything else on.
class FaultBackend : public Backend
{
public:
    FaultBackend(std::shared_ptr<Backend> inner, const std::string& faults);

    bool initialize(const std::string& outputDir, const std::string& certificatePath) override;
    Status handshake(const HandshakeRequest& request, std::vector<std::string>& syncUrls) override;
    Status getDeviceInfo(const std::string& systemInfo, std::string& answer) override;
    Status startTest(const std::string& testId, std::string& descriptor) override;
    Status login(const std::string& userName, const std::string& password) override;
    Status logout() override;
    Status registerUser(const std::string& email, const std::string& userName,
                        const std::string& password) override;
    std::string storedUserName() override;

    const std::map<std::string, int32_t>& faults() const { return m_faults; }

private:
    bool fails(const char* operation, Status& status) const;

    std::shared_ptr<Backend> m_inner;
    std::map<std::string, int32_t> m_faults;
};

} // namespace ulmora

#endif
