#pragma once

// How much of a span a CPU device's threads had work. A CPU device such as PoCL's runs its
// work-groups on worker threads of our own process; the queue's profile says when a command
// ran, not how many of those threads it kept going, so a kernel whose last work-group runs
// alone counts as busy there. Linux tells each thread's time on a core and waiting for one.

#include "device.h"

#include <chrono>
#include <string>
#include <vector>

namespace wl {

// A thread's scheduler times since it started, in ns: on a core, and runnable but waiting for
// one (/proc/<pid>/task/<tid>/schedstat).
struct ThreadTimes
{
    long tid = 0;
    double runNs = 0;
    double waitNs = 0;
    double hadWorkNs() const { return runNs + waitNs; }
};

// Every thread of process `pid` (0: this process), at most kMaxThreads of them; threads that
// end while they are read are left out. Empty when the process has none to read.
constexpr size_t kMaxThreads = 4096;
std::vector<ThreadTimes> readThreadTimes(long pid = 0);
// One thread's times; false when it cannot be read (it has ended).
bool readThreadTimes(long pid, long tid, ThreadTimes& out);
// Every thread's state letter ('R' running or runnable, 'S' sleeping, ...), from its stat.
std::vector<std::pair<long, char>> readThreadStates(long pid = 0);

// The share of a span in which `threads` had work (running or waiting for a core), over
// `units` threads' worth of that span: start(), the work, stop(), share().
class ThreadsBusy
{
public:
    ThreadsBusy() = default;
    ThreadsBusy(std::vector<long> threads, int units, long pid = 0);

    // The threads of this process that run `device`'s work: one per compute unit, each of
    // them having had work through most of a kernel that gives work to every compute unit and
    // seldom runnable in a moment before it without work on the device; never the calling
    // thread.
    // None when the device is not a CPU device or as many such threads are not found in a few
    // rounds. Enqueues on the device's first lane and waits; outside a measured run.
    static ThreadsBusy ofDevice(const Device& device);

    bool found() const { return !m_threads.empty() && m_units > 0; }
    const std::vector<long>& threads() const { return m_threads; }
    int units() const { return m_units; }

    void start();
    // Once after start(); later calls keep the first span.
    void stop();
    // Between start() and stop(), 0 to about 1; -1 when not measured, or when a thread ended
    // in the span. share() = runShare() + waitShare(): beside other work a thread with work
    // waits for a core, and only the time on one does the device's work.
    double share() const { return m_share; }
    double runShare() const { return m_runShare; }
    double waitShare() const { return m_waitShare; }

private:
    // The threads' times summed; false when one cannot be read.
    bool sumTimes(ThreadTimes& sum) const;

    std::vector<long> m_threads;
    int m_units = 0;
    long m_pid = 0;
    bool m_startRead = false;
    ThreadTimes m_startTimes;
    std::chrono::steady_clock::time_point m_startAt;
    double m_share = -1, m_runShare = -1, m_waitShare = -1;
    bool m_running = false;
};

} // namespace wl
