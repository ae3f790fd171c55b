#pragma once

#include <atomic>
#include <string>

class GraphicsContext;

namespace tfw {

// The interface of a test object made by a plug-in's factory. Host and plug-ins are built
// against this one definition: the order of the virtual functions and the data members is
// the contract between them, so entries are only ever added at the end.
class TestBase
{
public:
    TestBase() = default;
    TestBase(const TestBase&) = delete;
    TestBase& operator=(const TestBase&) = delete;

    // Deleted by the host through this destructor, so the plug-in frees its own memory. It may
    // throw, so that the host can catch what a plug-in's destructor throws.
    virtual ~TestBase() noexcept(false) {}

    virtual void reserved1() {} // slot kept for the layout; the host never calls it
    // Receives the descriptor JSON, on the GUI thread. The result is ignored.
    virtual bool configure(const std::string& descriptorJson) = 0;
    // Prepares the test on the runner thread; false means it cannot run (see error()).
    virtual bool init() = 0;
    // The context the test draws through; the host keeps ownership.
    virtual void setGraphicsContext(GraphicsContext* context) = 0;
    // Runs to the end, or until cancelled, on the runner thread.
    virtual void run() = 0;
    // The test's result JSON ({"results": [...]}).
    virtual std::string result() = 0;
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}
    // Why init() failed.
    virtual const std::string& error() const = 0;
    // 0 to 1 while running, -1 before the start. Called from the GUI thread during run().
    virtual float progress() = 0;
    virtual void reserved5() {}
    // Asks a running test to stop soon. Called from the GUI thread during run().
    virtual void cancel() = 0;

    // Set by the host before it calls cancel(); read by the host after run() returned.
    // Atomic because the GUI thread writes it while run() may read it.
    std::atomic<bool> cancelled{false};
};

// What a factory returns: the new test (null when none could be made) and the API version
// the test implements.
struct CreateTestResult
{
    TestBase* test;
    int version;
};

// Every plug-in exports one factory per test, extern "C", named kFactoryPrefix followed by
// the descriptor's factory_method.
using CreateTestFunction = CreateTestResult (*)();

constexpr int kTestApiVersion = 1;
constexpr const char kFactoryPrefix[] = "create_test_";

} // namespace tfw
