// A test workload whose output sets' steps run on lanes of their own, those of set 0 long and
// those of set 1 short, so that a step often completes before the one queued ahead of it. Its
// check fails when a step was queued into an output set whose step before was not complete,
// and when a set's values are not its steps' chain.

#include "chain.h"
#include "workload.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wltest {

namespace {

constexpr size_t kItems = 1 << 14;
constexpr cl_uint kRounds[wl::DeviceWork::kOutputSets] = {40000, 400};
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
        if (m_last[set]) {
            cl_int status = CL_COMPLETE;
            WL_CHECK(clGetEventInfo(m_last[set], CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr));
            m_queuedOverRunning = m_queuedOverRunning || status != CL_COMPLETE;
        }
        device.useLane(set);
        wl::setArgs(m_kernel, m_values[set], kRounds[set]);
        device.run(m_kernel, {kItems}, {}, done);
        device.useLane(0);
        clRetainEvent(*done);
        m_last[set].reset(*done);
        ++m_steps[set];
        return 1.0;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        device.useLane(set);
        device.readAsync(m_values[set], m_copies[copy].size() * sizeof(uint32_t), m_copies[copy].data(), done);
        device.useLane(0);
    }

    void draw(int copy, wl::Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        std::vector<uint8_t> picture(16 * 16 * 4);
        for (size_t i = 0; i < 16 * 16; ++i)
            for (int c = 0; c < 4; ++c)
                picture[4 * i + size_t(c)] = uint8_t(m_copies[copy][i] >> (8 * c));
        canvas.show(picture.data(), 16, 16, surfaceWidth, surfaceHeight);
    }

    void checkMeasured() override
    {
        if (m_queuedOverRunning)
            wl::fail("Result check failed: a step was queued into an output set whose step was not complete");
        for (int set = 0; set < kOutputSets; ++set) {
            std::vector<uint32_t> got(kItems);
            device.read(m_values[set], got.size() * sizeof(uint32_t), got.data());
            for (int k = 0; k < kChecked; ++k) {
                const size_t i = pick(kItems);
                uint32_t want = uint32_t(i);
                for (int s = 0; s < m_steps[set]; ++s)
                    want = chained(want, kRounds[set]);
                if (got[i] != want)
                    wl::fail("Result check failed: value " + std::to_string(i) + " of set " + std::to_string(set));
            }
        }
    }

private:
    wl::Kernel m_kernel;
    wl::Buffer m_values[kOutputSets];
    wl::Event m_last[kOutputSets];
    int m_steps[kOutputSets] = {};
    bool m_queuedOverRunning = false;
    std::vector<uint32_t> m_copies[kHostCopies];
};

class Lanes : public ChainWorkload<Work>
{
public:
    Lanes() : ChainWorkload("wltest_lanes") {}
};

} // namespace

} // namespace wltest

WL_EXPORT_WORKLOAD(WL_FACTORY, wltest::Lanes)
