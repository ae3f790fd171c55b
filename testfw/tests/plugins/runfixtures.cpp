// Test objects for whole runs of the benchmark page. Each names its result after the test id of
// the descriptor it was configured with, reports the configuration index it was given, and
// draws into its context, so a stored session shows which test gave which result.

#include "../threadcreationfails.h"
#include "graphicscontext.h"
#include "tfw/descriptor.h"
#include "tfw/testbase.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

std::atomic<bool> released{false};
std::atomic<int> alive{0};
std::atomic<int> inInit{0};
std::atomic<int> inRun{0};
std::atomic<int> inHold{0};
std::atomic<int> inRelease{0}; // tests whose destructor waits
std::atomic<int> holdReads{0}; // progress reads while a test held its loaded progress
std::atomic<int> contextVersion{0}; // major * 10 + minor of the last context drawn into
std::atomic<int> contextCore{-1};
std::mutex descriptorMutex;
std::string lastDescriptor;

class RunFixture : public tfw::TestBase
{
public:
    enum Behaviour {
        Timed,        // runs a short while with rising progress, stops early when cancelled
        Measure,      // runs until cancelled
        SlowInit,     // stays in init until cancelled (init fails) or released, then as Timed
        IgnoreCancel, // runs until released, whatever the host asks
        ThrowsOnRead, // as Timed, but reading its progress or its result throws
        HoldLoaded,   // keeps the loaded progress of 1 at the start of its run until released
                      // (a workload's check and warm-up), then as Timed
        HoldChecked,  // as Timed, then keeps the progress of 1 until released (a workload's
                      // checks after its measured run)
        FailInitEmpty, // init fails with a reason; the result has no item
        FinishEmpty,   // as Timed; the result has no item
        FinishUnreadable,      // as Timed; the result text is not JSON
        FinishNotAResult,      // as Timed; the result text is JSON but its item lacks a test id
        FailInitUnreadable,    // init fails with a reason; the result text is not JSON
        FailInitSilentUnreadable, // init fails without a reason; the result text is not JSON
        ThreadNotStarted, // from its configuration to its end no thread can be created, so the
                          // host's thread for it cannot start
        FailInitBlockRelease, // init fails as a driver out of memory does, and the release of
                              // its device then blocks until released (the driver's lock held)
    };

    explicit RunFixture(Behaviour behaviour) : behaviour(behaviour) { ++alive; }
    ~RunFixture() noexcept(false) override
    {
        if (behaviour == FailInitBlockRelease) {
            ++inRelease;
            while (!released)
                QThread::msleep(2);
            --inRelease;
        }
        --alive;
    }

    bool configure(const std::string& json) override
    {
        tfw::Descriptor descriptor;
        if (tfw::fromJsonString(json, descriptor, nullptr)) {
            testId = descriptor.test_id;
            configIndex = descriptor.env.compute.config_index;
        }
        std::lock_guard<std::mutex> lock(descriptorMutex);
        lastDescriptor = json;
        if (behaviour == ThreadNotStarted)
            noThreads = std::make_unique<ThreadCreationFails>();
        return true;
    }

    bool init() override
    {
        if (behaviour == FailInitEmpty || behaviour == FailInitUnreadable) {
            reason = "no device of the chosen configuration";
            return false;
        }
        if (behaviour == FailInitBlockRelease) {
            reason = "CL_OUT_OF_HOST_MEMORY";
            return false;
        }
        if (behaviour == FailInitSilentUnreadable)
            return false;
        if (behaviour == HoldLoaded)
            progressValue = 1.0f;
        if (behaviour != SlowInit)
            return true;
        ++inInit;
        progressValue = 0.5f;
        while (!cancelled && !released)
            QThread::msleep(2);
        --inInit;
        if (cancelled) {
            reason = "cancelled while loading";
            return false;
        }
        progressValue = -1.0f;
        return true;
    }

    void setGraphicsContext(GraphicsContext* c) override { context = c; }

    void run() override
    {
        if (behaviour == HoldLoaded) {
            ++inHold;
            while (!released && !stopRequested)
                QThread::msleep(2);
            --inHold;
        }
        progressValue = 0.0f;
        if (!context || !context->makeCurrent())
            return;
        ++inRun;
        recordContext();
        const bool timed = behaviour != Measure && behaviour != IgnoreCancel;
        constexpr int kTimedFrames = 10;
        for (int frame = 0;; ++frame) {
            if (behaviour == IgnoreCancel ? released.load() : stopRequested.load())
                break;
            if (timed && frame >= kTimedFrames)
                break;
            draw();
            context->swapBuffers();
            ++frames;
            if (timed)
                progressValue = static_cast<float>(frame + 1) / kTimedFrames;
            QThread::msleep(timed ? 5 : 2);
        }
        --inRun;
        progressValue = 1.0f;
        if (behaviour == HoldChecked) {
            ++inHold;
            while (!released && !stopRequested)
                QThread::msleep(2);
            --inHold;
        }
    }

    std::string result() override
    {
        if (behaviour == ThrowsOnRead)
            throw std::runtime_error("result threw");
        if (behaviour == FailInitEmpty || behaviour == FinishEmpty || behaviour == FailInitBlockRelease)
            return "{\"results\": []}";
        if (behaviour == FinishUnreadable || behaviour == FailInitUnreadable || behaviour == FailInitSilentUnreadable)
            return "{\"results\": [";
        if (behaviour == FinishNotAResult)
            return "{\"results\": [{\"version\": 1}]}";
        return "{\"results\": [{\"version\": 1, \"test_id\": \"" + testId + "\", \"result_id\": 0, \"status\": \""
               + std::string(cancelled ? "CANCELLED" : "OK") + "\", \"error_string\": \"\", \"score\": "
               + std::to_string(frames.load()) + ", \"unit\": \"frames\", \"compute_result\": {\"configId\": "
               + std::to_string(configIndex) + ", \"platformId\": 0, \"deviceId\": 0, \"iteration_count\": "
               + std::to_string(frames.load()) + ", \"device_vendor\": \"Fixture\", \"device_name\": \"Fixture device\", "
                                                 "\"device_type\": \"CPU\", \"device_driver\": \"1.0\"}}]}";
    }

    const std::string& error() const override { return reason; }
    float progress() override
    {
        if (behaviour == ThrowsOnRead)
            throw std::runtime_error("progress threw");
        if (inHold.load() > 0)
            ++holdReads;
        return progressValue;
    }
    void cancel() override { stopRequested = true; }

private:
    void recordContext()
    {
        const QOpenGLContext* current = QOpenGLContext::currentContext();
        if (!current)
            return;
        const QSurfaceFormat format = current->format();
        contextVersion = format.majorVersion() * 10 + format.minorVersion();
        contextCore = format.profile() == QSurfaceFormat::CoreProfile ? 1 : 0;
    }

    void draw()
    {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        if (!current)
            return;
        QOpenGLFunctions* gl = current->functions();
        gl->glClearColor(0.3f, 0.7f, 0.2f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }

    const Behaviour behaviour;
    std::string testId = "unconfigured";
    int configIndex = -1;
    std::string reason;
    GraphicsContext* context = nullptr;
    std::atomic<int> frames{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<float> progressValue{-1.0f};
    std::unique_ptr<ThreadCreationFails> noThreads;
};

tfw::CreateTestResult make(RunFixture::Behaviour behaviour)
{
    return {new RunFixture(behaviour), tfw::kTestApiVersion};
}

} // namespace

extern "C" {

tfw::CreateTestResult create_test_run_timed() { return make(RunFixture::Timed); }
tfw::CreateTestResult create_test_run_measure() { return make(RunFixture::Measure); }
tfw::CreateTestResult create_test_run_slow_init() { return make(RunFixture::SlowInit); }
tfw::CreateTestResult create_test_run_ignore_cancel() { return make(RunFixture::IgnoreCancel); }
tfw::CreateTestResult create_test_run_throws_on_read() { return make(RunFixture::ThrowsOnRead); }
tfw::CreateTestResult create_test_run_hold_loaded() { return make(RunFixture::HoldLoaded); }
tfw::CreateTestResult create_test_run_hold_checked() { return make(RunFixture::HoldChecked); }
tfw::CreateTestResult create_test_run_init_fails_empty() { return make(RunFixture::FailInitEmpty); }
tfw::CreateTestResult create_test_run_finishes_empty() { return make(RunFixture::FinishEmpty); }
tfw::CreateTestResult create_test_run_finishes_unreadable() { return make(RunFixture::FinishUnreadable); }
tfw::CreateTestResult create_test_run_finishes_not_a_result() { return make(RunFixture::FinishNotAResult); }
tfw::CreateTestResult create_test_run_init_fails_unreadable() { return make(RunFixture::FailInitUnreadable); }
tfw::CreateTestResult create_test_run_thread_not_started() { return make(RunFixture::ThreadNotStarted); }
tfw::CreateTestResult create_test_run_init_fails_blocks_release() { return make(RunFixture::FailInitBlockRelease); }
tfw::CreateTestResult create_test_run_init_fails_silent_unreadable()
{
    return make(RunFixture::FailInitSilentUnreadable);
}

// What the host tests steer and read.
void runfix_release(int release) { released = release != 0; }
int runfix_alive() { return alive.load(); }
int runfix_in_init() { return inInit.load(); }
int runfix_in_run() { return inRun.load(); }
int runfix_in_hold() { return inHold.load(); }
int runfix_in_release() { return inRelease.load(); }
int runfix_hold_reads() { return holdReads.load(); }
// The last context a test drew into: major * 10 + minor, and 1 for a core profile.
int runfix_context_version() { return contextVersion.load(); }
int runfix_context_core() { return contextCore.load(); }
void runfix_forget_context()
{
    contextVersion = 0;
    contextCore = -1;
}
// Copies the last configured descriptor JSON, zero-terminated, and returns its full length.
int runfix_last_descriptor(char* out, int size)
{
    std::lock_guard<std::mutex> lock(descriptorMutex);
    if (out && size > 0) {
        const size_t n = std::min(lastDescriptor.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, lastDescriptor.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(lastDescriptor.size());
}

} // extern "C"
