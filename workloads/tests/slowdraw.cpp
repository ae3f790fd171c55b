// A test workload whose every draw takes at least kDrawMs: short steps of an integer chain on
// the device, checked after the run, drawn slowly, as a software renderer or a slow swap
// would. It holds the measured run's drawing to its share of the measured time.
// Built with WLTEST_PAUSE_MS, the run also stops for that long before its 3rd measured step,
// as a process stopped and continued, or a paused virtual machine, would.

#include "chain.h"
#include "workload.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace wltest {

namespace {

constexpr int kDrawMs = 25;
constexpr size_t kItems = 1 << 16;
constexpr cl_uint kRounds = 2000; // a step of a few milliseconds on a CPU device
constexpr int kChecked = 16;

class Work : public wl::DeviceWork
{
public:
    explicit Work(wl::Device& device) : DeviceWork(device), m_kernel(device.kernel("chain"))
    {
        std::vector<uint32_t> start(kItems);
        for (size_t i = 0; i < kItems; ++i)
            start[i] = uint32_t(i);
        for (wl::Buffer& values : m_values)
            values = device.buffer(kItems * sizeof(uint32_t), CL_MEM_READ_WRITE, start.data());
        for (auto& copy : m_copies)
            copy.assign(16 * 16, 0);
    }

    double enqueueStep(int set, cl_event* done) override
    {
#ifdef WLTEST_PAUSE_MS
        if (measuring() && ++m_measuredSteps == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(WLTEST_PAUSE_MS));
#endif
        wl::setArgs(m_kernel, m_values[set], kRounds);
        device.run(m_kernel, {kItems}, {}, done);
        ++m_steps[set];
        return 1.0;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        device.readAsync(m_values[set], m_copies[copy].size() * sizeof(uint32_t), m_copies[copy].data(), done);
    }

    void draw(int copy, wl::Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kDrawMs));
        std::vector<uint8_t> picture(16 * 16 * 4);
        for (size_t i = 0; i < 16 * 16; ++i)
            for (int c = 0; c < 4; ++c)
                picture[4 * i + size_t(c)] = uint8_t(m_copies[copy][i] >> (8 * c));
        canvas.show(picture.data(), 16, 16, surfaceWidth, surfaceHeight);
    }

    void keep(int set) override { m_kept = set; }

    void checkMeasured() override
    {
        // Values of the kept step's set drawn at random, after that set's steps so far.
        std::vector<uint32_t> got(kItems);
        device.read(m_values[m_kept], got.size() * sizeof(uint32_t), got.data());
        for (int k = 0; k < kChecked; ++k) {
            const size_t i = pick(kItems);
            uint32_t want = uint32_t(i);
            for (int s = 0; s < m_steps[m_kept]; ++s)
                want = chained(want, kRounds);
            if (got[i] != want)
                wl::fail("Result check failed: value " + std::to_string(i) + " of the chain");
        }
    }

private:
    wl::Kernel m_kernel;
    wl::Buffer m_values[kOutputSets];
    int m_steps[kOutputSets] = {};
    int m_kept = 0;
    int m_measuredSteps = 0;
    std::vector<uint32_t> m_copies[kHostCopies];
};

class SlowDraw : public ChainWorkload<Work>
{
public:
    SlowDraw() : ChainWorkload("wltest_slowdraw") {}
};

} // namespace

} // namespace wltest

WL_EXPORT_WORKLOAD(WL_FACTORY, wltest::SlowDraw)
