/*
 * Plays back prepared answers and logs each call, so a test can steer timing and failures.
 * Operations other than storedUserName pass through enter, which logs the call, waits while it is
 * held, takes the next answer and then delays or throws as told. One mutex guards the state, and
 * one condition variable serves both the held calls and the waiting test.
 */
#include "ulmora/scriptedbackend.h"

#include <stdexcept>

#include <new>

#include <chrono>
#include <thread>

namespace ulmora {

// Answers are used up in the order they were scripted, one per call.
void ScriptedBackend::script(const std::string& operation, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[operation].push_back(answer);
}

void ScriptedBackend::hold(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.insert(operation);
}

void ScriptedBackend::release(const std::string& operation)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(operation);
    }
    // Wakes all waiters, because they wait for different things and a single wake-up could reach
    // the wrong one.
    m_changed.notify_all();
}

// Earlier calls count too, so a call made before the wait is not missed. Returns false if the
// count is not reached in time.
bool ScriptedBackend::waitForCalls(const std::string& operation, size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const Call& c : m_calls)
            n += c.operation == operation;
        return n >= count;
    });
}

std::vector<ScriptedBackend::Call> ScriptedBackend::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void ScriptedBackend::setStoredUserName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_storedUserName = name;
}

ScriptedBackend::Answer ScriptedBackend::enter(const std::string& operation,
                                               std::vector<std::string> arguments)
{
    Answer answer;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back({operation, std::move(arguments)});
        // Announced before the hold, so that waitForCalls sees a call that is still blocked.
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_held.count(operation) == 0; });
        // Looked up after the hold, so an answer scripted while the call was blocked still reaches
        // it.
        auto& queue = m_answers[operation];
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
    }
    // Sleeps and throws outside the lock, leaving other operations free to run.
    if (answer.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    if (answer.thrown == "bad_alloc")
        throw std::bad_alloc();
    if (!answer.thrown.empty())
        throw std::runtime_error(answer.thrown);
    return answer;
}

namespace {
Status statusOf(const ScriptedBackend::Answer& a)
{
    return Status(a.code, a.good, a.error, a.text);
}

// Folds a list into one logged argument: "a" and "b" become "a,b".
std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list)
        out += (out.empty() ? "" : ",") + s;
    return out;
}
} // namespace

bool ScriptedBackend::initialize(const std::string& outputDir, const std::string& certificatePath)
{
    // The answer's code is ignored here; a hold, delay or exception still applies.
    enter("initialize", {outputDir, certificatePath});
    return true;
}

Status ScriptedBackend::handshake(const HandshakeRequest& r, std::vector<std::string>& syncUrls)
{
    const Answer a = enter("handshake", {joined(r.serviceUrls), r.platformId, r.productId,
                                         r.clientVersion, r.deviceName, r.locale});
    syncUrls = a.outputs;
    return statusOf(a);
}

Status ScriptedBackend::getDeviceInfo(const std::string& systemInfo, std::string& answer)
{
    const Answer a = enter("getDeviceInfo", {systemInfo});
    answer = a.output;
    return statusOf(a);
}

Status ScriptedBackend::startTest(const std::string& testId, std::string& descriptor)
{
    const Answer a = enter("startTest", {testId});
    descriptor = a.output;
    return statusOf(a);
}

Status ScriptedBackend::login(const std::string& userName, const std::string& password)
{
    const Answer a = enter("login", {userName, password});
    // An unscripted log-in is good, so it stores the name too. enter has let go of the mutex by
    // now, which setStoredUserName locks itself.
    if (a.good)
        setStoredUserName(userName);
    return statusOf(a);
}

Status ScriptedBackend::logout()
{
    const Answer a = enter("logout", {});
    if (a.good)
        setStoredUserName(std::string());
    return statusOf(a);
}

Status ScriptedBackend::registerUser(const std::string& email, const std::string& userName,
                                     const std::string& password)
{
    return statusOf(enter("registerUser", {email, userName, password}));
}

// Neither logged nor held.
std::string ScriptedBackend::storedUserName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_storedUserName;
}

} // namespace ulmora
