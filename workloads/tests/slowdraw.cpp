// A test workload whose every draw takes at least kDrawMs: short steps of an integer chain on
// the device, checked after the run, drawn slowly, as a software renderer or a slow swap
// would. It holds the measured run's drawing to its share of the measured time.
// Built with WLTEST_PAUSE_MS, the run also stops for that long before its 3rd measured step,
// as a process stopped and continued, or a paused virtual machine, would.
// Built with WLTEST_STOP_FROM_ENV, its steps are shorter and it draws without delay, and
// $WLTEST_STOP ("<ms>,<at ms>,draw|step[,<medians>]") stops the whole process with SIGSTOP
// for <ms> (or for that many of its median steps so far, when fewer) once <at ms> of its
// measured run have passed (or at the last place before, where the next may come only after),
// inside a draw or between two steps; a shell it started continues it.

#include "chain.h"
#include "workload.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef WLTEST_STOP_FROM_ENV
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace wltest {

namespace {

constexpr int kDrawMs = 25;
constexpr size_t kItems = 1 << 16;
#ifdef WLTEST_STOP_FROM_ENV
constexpr cl_uint kRounds = 400;
#else
constexpr cl_uint kRounds = 2000; // a step of a few milliseconds on a CPU device
#endif
constexpr int kChecked = 16;

#ifdef WLTEST_STOP_FROM_ENV
// The stop $WLTEST_STOP asks for, made once.
class Stop
{
public:
    Stop()
    {
        const char* text = std::getenv("WLTEST_STOP");
        char where[8] = {};
        if (text && std::sscanf(text, "%lf,%lf,%7[a-z],%lf", &m_ms, &m_atMs, where, &m_medians) >= 3)
            m_inDraw = std::string(where) == "draw";
        else
            m_ms = 0;
    }
    // Stops the process when it is time and the place is `inDraw`'s. The time counts from the
    // measured run's first step or draw, whichever comes first, so that a stop at its end
    // falls inside it also when the draws began late.
    void at(bool inDraw)
    {
        if (m_ms <= 0 || m_done)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!m_started) {
            m_started = true;
            m_start = now;
        }
        if (inDraw != m_inDraw)
            return;
        if (m_placeSeen) {
            m_intervals.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
            m_farthestMs = std::max(m_farthestMs, m_intervals.back());
        }
        m_placeSeen = true;
        m_last = now;
        // Also the last place before <at ms> when the next one, as far from it as the farthest
        // two so far, would come only after: draws kept to their share of a run on a slow
        // renderer are spaced so far that none may fall between <at ms> and the run's end.
        if (std::chrono::duration<double, std::milli>(now - m_start).count() + m_farthestMs < m_atMs)
            return;
        m_done = true;
        double ms = m_ms;
        if (m_medians > 0 && !m_intervals.empty()) {
            std::nth_element(m_intervals.begin(), m_intervals.begin() + std::ptrdiff_t(m_intervals.size() / 2),
                             m_intervals.end());
            ms = std::min(ms, m_medians * m_intervals[m_intervals.size() / 2]);
        }
        const std::string script = "sleep " + std::to_string(ms / 1000.0) + "; kill -CONT " + std::to_string(getpid());
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t shell = 0;
        if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
            raise(SIGSTOP);
    }

private:
    double m_ms = 0, m_atMs = 0, m_medians = 0, m_farthestMs = 0;
    bool m_inDraw = false, m_started = false, m_placeSeen = false, m_done = false;
    std::chrono::steady_clock::time_point m_start, m_last;
    std::vector<double> m_intervals;
};
#endif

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
#ifdef WLTEST_STOP_FROM_ENV
        if (measuring())
            m_stop.at(false);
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
#ifdef WLTEST_STOP_FROM_ENV
        if (measuring())
            m_stop.at(true);
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(kDrawMs));
#endif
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
#ifdef WLTEST_STOP_FROM_ENV
    Stop m_stop;
#endif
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
