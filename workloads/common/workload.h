#pragma once

#include "canvas.h"
#include "clcall.h"
#include "datafolder.h"
#include "device.h"

#include "tfw/testbase.h"

#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wl {

// What one device of the configuration computes: its buffers, kernels and state.
class DeviceWork
{
public:
    explicit DeviceWork(Device& device) : device(device) {}
    virtual ~DeviceWork() = default;

    // Runs a slice of the work through the kernels and compares it with the CPU reference;
    // fails with a sentence on a wrong answer. Outside the measured time.
    virtual void verify() = 0;
    // Sets up the measured run (outside the measured time): its state, and steps short enough
    // that a cancel is answered quickly.
    virtual void prepare() {}
    // Enqueues one step and flushes it; `done` receives the event of its last command. Returns
    // the work the step does, in the numerator of the workload's unit (frames, MHash).
    virtual double enqueueStep(cl_event* done) = 0;
    // After a completed step, on the drawing device only: reads back what the step computed,
    // before the next step is enqueued.
    virtual void fetch() = 0;
    // Draws what fetch() read into the current OpenGL context, while the next step runs.
    virtual void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) = 0;

    Device& device;
};

// The settings a workload takes from its descriptor.
struct Settings
{
    std::string testId;
    QString readPath;
    int width = 0;
    int height = 0;
    int configIndex = 0;
    double seconds = 20.0;
    QJsonObject raw; // the descriptor's raw_config
};

// A test plug-in's test: resolves the devices of the configuration, builds the program on
// each, loads the data, verifies each device against the CPU reference, warms up, then runs
// steps on every device for the configured time and draws the first device's output.
// Results: one item per device, the score being work done over measured time.
class Workload : public tfw::TestBase
{
public:
    Workload(std::string testId, std::string unit);
    ~Workload() noexcept(false) override;

    bool configure(const std::string& descriptorJson) override;
    bool init() override;
    void setGraphicsContext(GraphicsContext* context) override;
    void run() override;
    std::string result() override;
    const std::string& error() const override;
    float progress() override;
    void cancel() override;

protected:
    // Reads and checks the data files; throws Failure ("FILE_NOT_FOUND", or a sentence).
    virtual void load(const DataFolder& data) = 0;
    // The OpenCL C source of the program, usually kernelSource() of its resource files.
    virtual std::string programSource() const = 0;
    virtual std::string buildOptions() const { return std::string(); }
    virtual std::unique_ptr<DeviceWork> createWork(Device& device) = 0;

    const Settings& settings() const { return m_settings; }
    bool stopRequested() const { return m_cancel.load(); }

private:
    struct Slot;
    static void CL_CALLBACK onStepComplete(cl_event event, cl_int status, void* user);
    void measure();
    void enqueue(Slot& slot);

    const std::string m_testId;
    const std::string m_unit;
    Settings m_settings;
    std::string m_setupFailure;  // descriptor or init failure, for every item
    std::string m_error;         // why init failed, with the build log
    GraphicsContext* m_context = nullptr;
    std::vector<std::unique_ptr<Slot>> m_slots;
    Canvas m_canvas;
    std::string m_renderer, m_glVersion;
    int m_loadMs = -1, m_elapsedMs = -1;
    int m_framesDrawn = 0;
    double m_drawSeconds = 0;
    bool m_cancelledRun = false;

    std::atomic<bool> m_cancel{false};
    std::atomic<float> m_progress{-1.0f};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// The text of a kernel file of the workload's resources.
std::string kernelSource(const char* root, const char* file);

} // namespace wl

#define WL_JOIN_(a, b) a##b
#define WL_JOIN(a, b) WL_JOIN_(a, b)
// Exports the factory "create_test_" + factory for the workload class.
#define WL_EXPORT_WORKLOAD(factory, Class)                                                              \
    extern "C" __attribute__((visibility("default"))) tfw::CreateTestResult WL_JOIN(create_test_, factory)() \
    {                                                                                                    \
        try {                                                                                            \
            return {new Class(), tfw::kTestApiVersion};                                                  \
        } catch (...) {                                                                                  \
            return {nullptr, tfw::kTestApiVersion};                                                      \
        }                                                                                                \
    }
