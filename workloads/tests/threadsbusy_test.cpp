// The busy share of threads split into time on a core and time waiting for one, over a thread
// of ours that spins on one core, alone there or beside a second spinning thread pinned to the
// same core. A busy machine may take cores from both; what is asserted holds however much.

#include "threadsbusy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr auto kSpan = std::chrono::milliseconds(400);

// A thread pinned to one core that spins between go() and rest(), and waits without work before
// and after: its times then change only while it spins, however busy the machine is.
class Spinner
{
public:
    Spinner(int core, bool startSpinning)
    {
        spinning = startSpinning;
        thread = std::thread([this, core] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            pinned = sched_setaffinity(0, sizeof one, &one) == 0;
            tid = long(syscall(SYS_gettid));
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [this] { return spinning || ended; });
                if (ended)
                    return;
                lock.unlock();
                volatile unsigned x = 0;
                while (spinning)
                    x = x + 1;
                lock.lock();
                resting = true;
                changed.notify_all();
            }
        });
        while (tid == 0)
            std::this_thread::yield();
    }
    ~Spinner()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            spinning = false;
        }
        changed.notify_all();
        thread.join();
    }
    void go()
    {
        std::lock_guard<std::mutex> lock(mutex);
        spinning = true;
        changed.notify_all();
    }
    // Returns once the thread waits without work.
    void rest()
    {
        std::unique_lock<std::mutex> lock(mutex);
        spinning = false;
        changed.wait(lock, [this] { return resting; });
    }
    // Its time on a core so far, in ns, by its own clock.
    double cpuNs()
    {
        clockid_t clock;
        timespec t{};
        if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0)
            return -1;
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }

    std::atomic<long> tid{0};
    std::atomic<bool> pinned{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> spinning{false};
    bool resting = false, ended = false;
    std::thread thread;
};

struct Case
{
    const char* name;
    bool besideAnother; // a second spinner on the same core all the time
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ThreadsRunAndWait : public testing::TestWithParam<Case>
{
};

TEST_P(ThreadsRunAndWait, AddUpToTheBusyShare)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed))
        ++core;
    Spinner worker(core, false);
    std::unique_ptr<Spinner> other;
    if (GetParam().besideAnother)
        other = std::make_unique<Spinner>(core, true);
    ASSERT_TRUE(worker.pinned && (!other || other->pinned));

    wl::ThreadsBusy threads({worker.tid.load()}, 1);
    ASSERT_TRUE(threads.found());
    using Clock = std::chrono::steady_clock;
    const double cpuBefore = worker.cpuNs();
    const auto t0 = Clock::now();
    threads.start();
    const auto t1 = Clock::now();
    worker.go();
    std::this_thread::sleep_for(kSpan);
    worker.rest();
    const auto t2 = Clock::now();
    threads.stop();
    const auto t3 = Clock::now();
    const double cpuNs = worker.cpuNs() - cpuBefore;
    const auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };

    const double busy = threads.share(), run = threads.runShare(), wait = threads.waitShare();
    EXPECT_NEAR(run + wait, busy, 1e-9);
    EXPECT_GE(wait, 0.0);
    EXPECT_LE(run, busy);
    // On a core is what its own clock counts, over a span between [t1, t2] and [t0, t3].
    EXPECT_GE(run, cpuNs / ns(t3 - t0) - 0.01) << "wait " << wait;
    EXPECT_LE(run, cpuNs / ns(t2 - t1) + 0.01) << "wait " << wait;
    // It had work only within the span.
    EXPECT_LE(busy, 1.0 + 1e-3) << "run " << run << " wait " << wait;
    if (other) {
        // Two threads with work on one core: each waits while the other runs.
        EXPECT_GT(wait, 0.2) << "run " << run;
        EXPECT_LT(run, 0.75) << "wait " << wait;
    }
}

INSTANTIATE_TEST_SUITE_P(OnOneCore, ThreadsRunAndWait,
                         testing::Values(Case{"alone", false}, Case{"besideAnother", true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ThreadsBusyShares, AreNotMeasuredWithoutASpan)
{
    wl::ThreadsBusy none;
    none.start();
    none.stop();
    EXPECT_EQ(none.share(), -1);
    EXPECT_EQ(none.runShare(), -1);
    EXPECT_EQ(none.waitShare(), -1);
}

} // namespace
