#ifndef ULMORA_SCRIPTEDBACKEND_H
#define ULMORA_SCRIPTEDBACKEND_H

#include "ulmora/services.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <set>

namespace ulmora {

// A backend for tests: every operation answers from its own queue of scripted answers (a good,
// empty answer when the queue is empty) and records the arguments it was called with. A held
// operation blocks until it is released.
class ScriptedBackend : public Backend
{
public:
    struct Answer
    {
        int32_t code = 0;
        bool good = true;
        bool error = false;
        std::string text = "OK";
        std::string output;               // descriptor, device information
        std::vector<std::string> outputs; // sync addresses
        int delayMs = 0;
        // Not empty: the operation throws instead of answering, std::bad_alloc for "bad_alloc"
        // and a std::runtime_error of this text for any other.
        std::string thrown;
    };
    struct Call
    {
        std::string operation;
        std::vector<std::string> arguments;
    };

    void script(const std::string& operation, const Answer& answer);
    void hold(const std::string& operation);
    void release(const std::string& operation);
    // Waits until an operation has been entered `count` times in all (held or not).
    bool waitForCalls(const std::string& operation, size_t count, int timeoutMs);
    std::vector<Call> calls() const;
    void setStoredUserName(const std::string& name);

    bool initialize(const std::string& outputDir, const std::string& certificatePath) override;
    Status handshake(const HandshakeRequest& request, std::vector<std::string>& syncUrls) override;
    Status getDeviceInfo(const std::string& systemInfo, std::string& answer) override;
    Status startTest(const std::string& testId, std::string& descriptor) override;
    Status login(const std::string& userName, const std::string& password) override;
    Status logout() override;
    Status registerUser(const std::string& email, const std::string& userName,
                        const std::string& password) override;
    std::string storedUserName() override;

private:
    Answer enter(const std::string& operation, std::vector<std::string> arguments);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::deque<Answer>> m_answers;
    std::set<std::string> m_held;
    std::vector<Call> m_calls;
    std::string m_storedUserName;
};

} // namespace ulmora

#endif
