/*
 * Passes each service request on to one replaceable backend held by a process-wide object. A
 * request first copies the shared pointer under the mutex and then calls the backend with the
 * mutex free, so a slow call holds up neither other requests nor a swap of the backend. Until
 * initialize or setBackend has installed a backend, operations that return a Status answer with an
 * internal error.
 */
#include "ulmora/services.h"

#include "ulmora/localbackend.h"

#include <cstdlib>

namespace ulmora {

// Good and error are stored apart and not derived from the code, so a status can be neither of the
// two.
Status::Status(int32_t code, bool good, bool error, std::string text)
    : code(code), m_good(good), m_error(error), m_text(std::move(text))
{
}

Status Status::success()
{
    return Status(0, true, false, "OK");
}

Status Status::failure(int32_t code, std::string text)
{
    return Status(code, false, true, std::move(text));
}

Services& Services::instance()
{
    // Never destroyed: worker threads may still be inside a call while the process ends.
    static Services* services = new Services();
    return *services;
}

std::shared_ptr<Backend> Services::current() const
{
    // The returned copy shares ownership: a call under way keeps its backend alive even if
    // setBackend replaces it meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backend;
}

void Services::setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backend = std::move(backend);
}

std::shared_ptr<Backend> Services::backend() const
{
    return current();
}

bool Services::initialize(const std::string& outputDir, const std::string& /*dataDir*/,
                          const std::string& certificatePath, const Proxy& /*proxy*/)
{
    std::shared_ptr<Backend> backend = current();
    // A backend installed earlier, such as one set by a test, is kept, and the fault variable is
    // then not read.
    if (!backend) {
        backend = std::make_shared<LocalBackend>();
        // An empty variable counts as unset. Otherwise the local backend is wrapped, and a value
        // such as "startTest=2" makes that operation fail with code 2.
        if (const char* faults = std::getenv("CORVENTA_ULMORA_FAULTS"); faults && *faults)
            backend = std::make_shared<FaultBackend>(backend, faults);
        setBackend(backend);
    }
    return backend->initialize(outputDir, certificatePath);
}

namespace {
Status notInitialized()
{
    return Status::failure(InternalError, "service library not initialised");
}
} // namespace

Status Services::handshake(const std::vector<std::string>& serviceUrls, const std::string& platformId,
                           const std::string& productId, const std::string& clientVersion,
                           const std::string& deviceName, const std::string& locale,
                           std::string& /*sessionId*/, std::string& /*message*/,
                           std::vector<std::string>& syncUrls)
{
    auto backend = current();
    if (!backend)
        return notInitialized();
    // The request is filled by position, so the order of these strings matters. The session id and
    // message arguments stay as the caller passed them.
    return backend->handshake({serviceUrls, platformId, productId, clientVersion, deviceName, locale},
                              syncUrls);
}

Status Services::getDeviceInfo(const std::string& systemInfo, std::string& answer)
{
    auto backend = current();
    return backend ? backend->getDeviceInfo(systemInfo, answer) : notInitialized();
}

Status Services::startTest(const std::string& testId, std::string& descriptor)
{
    auto backend = current();
    return backend ? backend->startTest(testId, descriptor) : notInitialized();
}

Status Services::login(const Credentials& credentials)
{
    auto backend = current();
    return backend ? backend->login(credentials.userName(), credentials.password()) : notInitialized();
}

Status Services::logout()
{
    auto backend = current();
    return backend ? backend->logout() : notInitialized();
}

Status Services::registerUser(const std::string& email, const Credentials& credentials)
{
    auto backend = current();
    return backend ? backend->registerUser(email, credentials.userName(), credentials.password())
                   : notInitialized();
}

std::string Services::getStoredUserName() const
{
    auto backend = current();
    // An empty name means either that no backend is installed or that the backend has no user
    // logged in.
    return backend ? backend->storedUserName() : std::string();
}

} // namespace ulmora
