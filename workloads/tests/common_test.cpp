// The helpers every workload shares, against PoCL's real CPU device and real files.

#include "clcall.h"
#include "datafolder.h"
#include "device.h"
#include "ocean.h"
#include "threadsbusy.h"
#include "workload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <atomic>
#include <random>
#include <thread>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct WordCase
{
    cl_int code;
    const char* call;
    const char* words;
};

class ResultWords : public testing::TestWithParam<WordCase>
{
};

TEST_P(ResultWords, OpenClErrorsBecomeResultWordsOrASentence)
{
    const WordCase& c = GetParam();
    EXPECT_EQ(wl::describe(c.code, c.call), c.words);
    try {
        wl::check(c.code, c.call);
        FAIL() << "no Failure";
    } catch (const wl::Failure& e) {
        EXPECT_STREQ(e.what(), c.words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ResultWords,
    testing::Values(WordCase{CL_MEM_OBJECT_ALLOCATION_FAILURE, "clCreateBuffer", "OUT_OF_MEMORY"},
                    WordCase{CL_OUT_OF_RESOURCES, "clEnqueueNDRangeKernel", "OUT_OF_MEMORY"},
                    WordCase{CL_OUT_OF_HOST_MEMORY, "clFinish", "OUT_OF_MEMORY"},
                    WordCase{CL_INVALID_BUFFER_SIZE, "clCreateBuffer", "OUT_OF_MEMORY"},
                    WordCase{CL_INVALID_KERNEL_ARGS, "clEnqueueNDRangeKernel(queue, kernel, 1)",
                             "OpenCL error CL_INVALID_KERNEL_ARGS (-52) in clEnqueueNDRangeKernel"},
                    WordCase{-9999, "clFlush", "OpenCL error CL_UNKNOWN_ERROR (-9999) in clFlush"}));

TEST(ResultWords, SuccessPasses)
{
    EXPECT_NO_THROW(wl::check(CL_SUCCESS, "clFinish"));
}

TEST(Configuration, AnIndexOutsideTheListIsASentence)
{
    for (int index : {-1, 1, 40}) {
        try {
            wl::openConfiguration(index);
            FAIL() << index;
        } catch (const wl::Failure& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid device configuration index: " + std::to_string(index)
                                                 + " (the machine has 1 device configurations)");
        }
    }
}

TEST(Device, BuildsRunsAndTimesAKernel)
{
    auto devices = wl::openConfiguration(0);
    ASSERT_EQ(devices.size(), 1u);
    wl::Device& d = *devices[0];
    EXPECT_EQ(d.type, "CPU");
    EXPECT_EQ(d.deviceIndex, 0);
    EXPECT_FALSE(d.name.empty());
    std::string log;
    d.build("__kernel void twice(__global int* v) { v[get_global_id(0)] *= 2; }", "", log);
    wl::Kernel k = d.kernel("twice");
    std::vector<int> values(4096);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int(i);
    wl::Buffer b = d.buffer(values.size() * sizeof(int), CL_MEM_READ_WRITE, values.data());
    wl::setArgs(k, b);
    cl_event e = nullptr;
    d.run(k, {values.size()}, {}, &e);
    const wl::Event owned(e);
    d.read(b, values.size() * sizeof(int), values.data());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], int(2 * i));
    EXPECT_GT(wl::profiledMs(e, e), 0.0);
}

TEST(Device, LanesRunApartAndAJoinWaitsForAll)
{
    auto devices = wl::openConfiguration(0);
    wl::Device& d = *devices[0];
    std::string log;
    d.build("__kernel void add(__global int* v, int by) { v[get_global_id(0)] += by; }", "", log);
    const size_t n = 1 << 16;
    const std::vector<int> zeros(n, 0);
    wl::Buffer buffers[2] = {d.buffer(n * sizeof(int), CL_MEM_READ_WRITE, zeros.data()),
                             d.buffer(n * sizeof(int), CL_MEM_READ_WRITE, zeros.data())};
    wl::Kernel kernels[2] = {d.kernel("add"), d.kernel("add")};
    d.setRecording(true);
    std::vector<cl_event> last(2, nullptr);
    for (int lane = 0; lane < 2; ++lane) {
        d.useLane(lane);
        wl::setArgs(kernels[lane], buffers[lane], lane + 1);
        for (int i = 0; i < 20; ++i)
            d.run(kernels[lane], {n}, {}, i == 19 ? &last[size_t(lane)] : nullptr);
    }
    d.useLane(0);
    cl_event joined = nullptr;
    d.join(last, &joined);
    const wl::Event ownedJoin(joined), last0(last[0]), last1(last[1]);
    d.flush();
    WL_CHECK(clWaitForEvents(1, &joined));
    for (cl_event e : last) {
        cl_int status = CL_QUEUED;
        WL_CHECK(clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr));
        EXPECT_EQ(status, CL_COMPLETE);
    }
    const std::vector<wl::Device::Recorded> recorded = d.takeRecorded();
    ASSERT_EQ(recorded.size(), 40u);
    EXPECT_EQ(recorded[0].lane, 0);
    EXPECT_EQ(recorded[39].lane, 1);
    EXPECT_EQ(recorded[39].kernel, "add");
    d.setRecording(false);
    for (int lane = 0; lane < 2; ++lane) {
        std::vector<int> values(n);
        d.useLane(lane);
        d.read(buffers[lane], n * sizeof(int), values.data());
        EXPECT_EQ(values.front(), 20 * (lane + 1));
        EXPECT_EQ(values.back(), 20 * (lane + 1));
    }
    d.finish();
}

struct BusyCase
{
    const char* name;
    std::vector<std::array<cl_ulong, 3>> spans; // lane, start, end
    double ns;
};

class Busy : public testing::TestWithParam<BusyCase>
{
};

TEST_P(Busy, IsTheUnionOfTheSpans)
{
    wl::BusyTime busy;
    for (const auto& s : GetParam().spans)
        busy.add(int(s[0]), s[1], s[2]);
    EXPECT_EQ(busy.ns(), GetParam().ns);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, Busy,
    testing::Values(BusyCase{"OneLaneWithGaps", {{0, 100, 200}, {0, 250, 300}, {0, 300, 400}}, 250},
                    BusyCase{"TwoLanesAtOnce", {{0, 100, 200}, {1, 150, 260}, {0, 220, 300}}, 200},
                    BusyCase{"OneInsideAnother", {{1, 100, 400}, {0, 150, 200}, {0, 210, 220}}, 300},
                    BusyCase{"LaterLaneFirst", {{1, 500, 600}, {0, 100, 200}, {0, 550, 700}}, 300},
                    BusyCase{"NothingLong", {{0, 100, 100}, {1, 300, 200}}, 0}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

TEST(Busy, ManySpansOfTwoLanesAddUpAsTheirUnion)
{
    // Two lanes of commands of varied lengths and gaps, each lane in its order and the lanes
    // mixed, as the measured run adds them: more than are kept open at once. In the second
    // case lane 1 has commands in the first step only, so it holds spans open.
    for (const int lane1Steps : {400, 1}) {
        std::mt19937 random(7);
        std::uniform_int_distribution<cl_ulong> length(1, 500), gap(0, 300);
        std::vector<std::pair<cl_ulong, cl_ulong>> all;
        wl::BusyTime busy;
        cl_ulong at[2] = {1000, 1200};
        for (int step = 0; step < 400; ++step) {
            int left[2] = {6, step < lane1Steps ? 6 : 0};
            while (left[0] + left[1] > 0) {
                const int lane = left[0] == 0 ? 1 : left[1] == 0 ? 0 : int(random() % 2);
                --left[lane];
                const cl_ulong start = at[lane] + gap(random), end = start + length(random);
                at[lane] = end;
                busy.add(lane, start, end);
                all.emplace_back(start, end);
            }
        }
        std::sort(all.begin(), all.end());
        double want = 0;
        cl_ulong from = all[0].first, to = all[0].second;
        for (const auto& [start, end] : all) {
            if (start > to) {
                want += double(to - from);
                from = start;
            }
            to = std::max(to, end);
        }
        want += double(to - from);
        EXPECT_EQ(busy.ns(), want) << lane1Steps;
        EXPECT_EQ(busy.first(), all.front().first);
    }
}

// Work-group 0 spins `first` rounds, every other group `others`.
const char* const kSpinGroups = R"CL(
__kernel void spin(__global uint* out, uint first, uint others)
{
    const uint rounds = get_group_id(0) == 0 ? first : others;
    uint x = (uint)get_global_id(0);
    for (uint i = 0; i < rounds; ++i)
        x = (x * 1664525u + 1013904223u) ^ (x >> 7);
    out[get_global_id(0)] = x;
}
)CL";

// PoCL builds a kernel of its own for a launch over more work-items than the kernel's earlier
// ones, and then takes the end of an earlier, narrower launch still running on another queue
// for the wider one's: it aborts, or unloads a kernel that is still running. The wider launch
// waits for those, and the next launches for it; launches no wider run as they come.
TEST(Device, AWiderLaunchWaitsForTheNarrowerOnesRunningOnOtherLanes)
{
    auto devices = wl::openConfiguration(0);
    wl::Device& d = *devices[0];
    std::string log;
    d.build(kSpinGroups, "", log);
    wl::Kernel spin = d.kernel("spin");
    const size_t narrow = 64, wide = 4096;
    wl::Buffer out = d.buffer(wide * sizeof(cl_uint));
    // Rounds that keep a group of the narrow launch busy for some tens of milliseconds.
    wl::setArgs(spin, out, cl_uint(1 << 14), cl_uint(1 << 14));
    const double ms = wl::medianMs([&](cl_event*, cl_event* last) { d.run(spin, {narrow}, {1}, last); }, 3);
    const cl_uint rounds = cl_uint(double(1 << 14) * std::clamp(40.0 / std::max(ms, 0.01), 1.0, 4096.0));
    wl::Kernel again = d.kernel("spin"); // the same kernel to the driver
    cl_event first = nullptr, wider = nullptr, after = nullptr;
    d.useLane(1);
    wl::setArgs(spin, out, rounds, rounds);
    d.run(spin, {narrow * 2}, {1}, &first);
    d.useLane(0);
    wl::setArgs(again, out, cl_uint(16), cl_uint(16));
    d.run(again, {wide}, {1}, &wider);
    d.useLane(2);
    d.run(again, {narrow}, {1}, &after);
    const wl::Event ownedFirst(first), ownedWider(wider), ownedAfter(after);
    d.flush();
    WL_CHECK(clWaitForEvents(1, &after));
    d.finish();
    const auto at = [](cl_event e, cl_profiling_info what) {
        cl_ulong t = 0;
        WL_CHECK(clGetEventProfilingInfo(e, what, sizeof t, &t, nullptr));
        return t;
    };
    EXPECT_GE(at(wider, CL_PROFILING_COMMAND_START), at(first, CL_PROFILING_COMMAND_END));
    EXPECT_GE(at(after, CL_PROFILING_COMMAND_START), at(wider, CL_PROFILING_COMMAND_END));
}

// A CPU device's threads and the share of a span they had work, beside the queue's busy share,
// over launches of a kernel whose groups do the same work in total but spread differently.
class ThreadsBusyOfDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        devices = wl::openConfiguration(0);
        device = devices[0].get();
        std::string log;
        device->build(kSpinGroups, "", log);
        kernel = device->kernel("spin");
        WL_CHECK(clGetDeviceInfo(device->id, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr));
        groups = size_t(units) * 32;
        out = device->buffer(groups * sizeof(cl_uint));
        threads = wl::ThreadsBusy::ofDevice(*device);
        // Rounds that keep one group busy for about 150 ms: long beside the moments a busy
        // machine keeps the test's own thread off the cores, which count as idle.
        wl::setArgs(kernel, out, cl_uint(1 << 16), cl_uint(0));
        const double ms = wl::medianMs([&](cl_event*, cl_event* last) { device->run(kernel, {groups}, {1}, last); }, 3);
        rounds = double(1 << 16) * std::clamp(150.0 / std::max(ms, 0.01), 1.0, 4096.0);
    }

    struct Shares
    {
        double threads = -1, device = -1;
    };
    // Launches back to back, `alone` keeping group 0 running while the others are done,
    // else every group doing its share of the same rounds at once.
    Shares measure(bool alone, int launches = 3)
    {
        const cl_uint all = cl_uint(rounds), each = cl_uint(rounds * double(units) / double(groups));
        wl::setArgs(kernel, out, alone ? all : each, alone ? cl_uint(0) : each);
        device->setRecording(true);
        threads.start();
        for (int i = 0; i < launches; ++i)
            device->run(kernel, {groups}, {1});
        device->finish();
        threads.stop();
        wl::BusyTime busy;
        for (const wl::Device::Recorded& r : device->takeRecorded()) {
            cl_ulong start = 0, end = 0;
            WL_CHECK(clGetEventProfilingInfo(r.event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr));
            WL_CHECK(clGetEventProfilingInfo(r.event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr));
            busy.add(r.lane, start, end);
        }
        device->setRecording(false);
        return {threads.share(), busy.ns() / double(busy.last() - busy.first())};
    }

    std::vector<std::unique_ptr<wl::Device>> devices;
    wl::Device* device = nullptr;
    wl::Kernel kernel;
    wl::Buffer out;
    cl_uint units = 0;
    size_t groups = 0;
    double rounds = 0;
    wl::ThreadsBusy threads;
};

TEST_F(ThreadsBusyOfDevice, AreOneThreadPerComputeUnitNeverTheHost)
{
    ASSERT_TRUE(threads.found());
    EXPECT_EQ(threads.units(), int(units));
    EXPECT_EQ(threads.threads().size(), size_t(units));
    const long self = long(syscall(SYS_gettid));
    std::vector<long> all;
    for (const wl::ThreadTimes& t : wl::readThreadTimes())
        all.push_back(t.tid);
    for (long tid : threads.threads()) {
        EXPECT_NE(tid, self);
        EXPECT_NE(tid, long(getpid())) << "the main thread";
        EXPECT_NE(std::find(all.begin(), all.end(), tid), all.end()) << tid << " is not a thread of ours";
    }
}

TEST_F(ThreadsBusyOfDevice, AreFoundBesideBusyThreadsOfTheHost)
{
    // As many spinning threads of ours as cores, while the device's threads are looked for:
    // they have work all the time, with the device's work and without it, and are not its.
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    std::vector<long> hogTids(count, 0);
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < count; ++i)
        hogs.emplace_back([&, i] {
            hogTids[i] = long(syscall(SYS_gettid));
            ++started;
            volatile unsigned x = 0;
            while (!stop)
                x = x + 1;
        });
    while (started < int(count))
        std::this_thread::yield();
    const wl::ThreadsBusy found = wl::ThreadsBusy::ofDevice(*device);
    stop = true;
    for (std::thread& t : hogs)
        t.join();
    ASSERT_TRUE(found.found());
    EXPECT_EQ(found.threads(), threads.threads());
    for (long tid : found.threads())
        EXPECT_EQ(std::find(hogTids.begin(), hogTids.end(), tid), hogTids.end()) << tid << " is a host thread";
}

TEST_F(ThreadsBusyOfDevice, ATailOfOneGroupKeepsTheQueueBusyButNotTheThreads)
{
    ASSERT_TRUE(threads.found());
    const Shares tail = measure(true), parallel = measure(false);
    // The queue holds a command all the time but for the moments between launches, which a
    // loaded machine lengthens; the threads' share does not follow the queue's in a tail.
    EXPECT_GT(tail.device, 0.5);
    EXPECT_GT(parallel.device, 0.5);
    EXPECT_LE(parallel.threads, 1.02) << "units " << units;
    if (units == 1) {
        // One thread: it has work exactly while the queue does.
        EXPECT_NEAR(tail.threads, tail.device, 0.15);
        EXPECT_NEAR(parallel.threads, parallel.device, 0.15);
    } else {
        // One thread of `units` had work through the tail: about 1 / units.
        EXPECT_LT(tail.threads, (1.0 + 1.0 / units) / 2) << "units " << units;
        EXPECT_LT(tail.threads, tail.device * (1.0 + 1.0 / units) / 2) << "units " << units;
        // Every thread has work through parallel launches, though a loaded machine lets some run
        // out of groups while one that was kept off a core finishes its last ones: far above the
        // tail's one thread in `units`, never near it.
        EXPECT_GT(parallel.threads, 0.3) << "units " << units;
        if (units >= 8)
            EXPECT_GT(parallel.threads, 3 * tail.threads) << "units " << units;
    }
}

TEST_F(ThreadsBusyOfDevice, WaitingForACoreIsHavingWork)
{
    // The device's threads and two spinning threads of ours on one core: the device's
    // threads are on it a third of the time at most, and have work all the time.
    ASSERT_TRUE(threads.found());
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int core = 0;
    while (!CPU_ISSET(core, &before))
        ++core;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    for (int i = 0; i < 2; ++i)
        hogs.emplace_back([&] {
            sched_setaffinity(0, sizeof one, &one);
            volatile unsigned x = 0;
            while (!stop)
                x = x + 1;
        });
    for (long tid : threads.threads())
        ASSERT_EQ(sched_setaffinity(pid_t(tid), sizeof one, &one), 0);
    const Shares parallel = measure(false, 1);
    stop = true;
    for (std::thread& t : hogs)
        t.join();
    for (long tid : threads.threads())
        sched_setaffinity(pid_t(tid), sizeof before, &before);
    EXPECT_GT(parallel.threads, 0.7) << "units " << units;
    EXPECT_LE(parallel.threads, 1.02);
}

TEST(Device, ABuildFailureIsShaderErrorWithTheCompilerLog)
{
    auto devices = wl::openConfiguration(0);
    std::string log;
    try {
        devices[0]->build("__kernel void broken(__global int* v) { v[0] = undeclared_name; }", "", log);
        FAIL() << "built";
    } catch (const wl::Failure& e) {
        EXPECT_STREQ(e.what(), "SHADER_ERROR");
    }
    EXPECT_NE(log.find("undeclared_name"), std::string::npos) << log;
}

QByteArray header(quint32 w, quint32 h, quint32 channels, quint32 count)
{
    wl::Frames f;
    f.width = int(w);
    f.height = int(h);
    f.channels = int(channels);
    f.count = int(count);
    return f.encode();
}

struct FramesCase
{
    const char* name;
    QByteArray bytes;
    int channels;
    const char* error; // null: reads
};

TEST(DataFolder, FramesFilesAreCheckedBeforeUse)
{
    const QByteArray good = header(16, 16, 3, 2) + QByteArray(16 * 16 * 3 * 2, '\x7f');
    const FramesCase cases[] = {
        {"good", good, 3, nullptr},
        {"grey expected", good, 1, "Malformed data file f.cvf: grey frames expected"},
        {"short by one byte", good.left(good.size() - 1), 3, "Malformed data file f.cvf: length does not match its header"},
        {"one byte too many", good + "x", 3, "Malformed data file f.cvf: length does not match its header"},
        {"bad magic", "CVF2" + good.mid(4), 3, "Malformed data file f.cvf: not a frames file"},
        {"header only", good.left(12), 3, "Malformed data file f.cvf: not a frames file"},
        {"one frame", header(16, 16, 3, 1) + QByteArray(16 * 16 * 3, 0), 3,
         "Malformed data file f.cvf: unusable frame size or count"},
        // Sizes whose product overflows 32 bits must not pass the length check.
        {"huge", header(65536, 65536, 3, 2), 3, "Malformed data file f.cvf: unusable frame size or count"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const wl::DataFolder folder(dir.path());
    for (const FramesCase& c : cases) {
        QFile f(dir.filePath("f.cvf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        try {
            const wl::Frames frames = folder.frames("f.cvf", c.channels);
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(frames.frameBytes(), 16u * 16u * 3u) << c.name;
            EXPECT_EQ(frames.frame(3), frames.frame(1)) << "frames repeat";
        } catch (const wl::Failure& e) {
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

// Pearson's chi-square of counts against equal shares.
double chiSquare(const std::vector<int>& counts)
{
    double total = 0, sum = 0;
    for (int c : counts)
        total += c;
    const double expected = total / double(counts.size());
    for (int c : counts)
        sum += (c - expected) * (c - expected) / expected;
    return sum;
}

TEST(Reservoir, EveryStepOfARunIsAsLikelyToBeTheOneChosen)
{
    // The steps of runs of 1, 2, 3 and 10 measured steps, each counted as it completes, the
    // last that replaces the one before being the one checked: every step as often, within
    // the chi-square bound that an even choice passes but once in a million runs.
    std::mt19937_64 random(20261217);
    constexpr int kRuns = 30000;
    const std::map<int, double> bound = {{1, 0}, {2, 23.93}, {3, 27.63}, {10, 44.81}}; // p = 1e-6
    for (const auto& [steps, limit] : bound) {
        std::vector<int> chosen(size_t(steps), 0);
        for (int run = 0; run < kRuns; ++run) {
            uint64_t seen = 0;
            int kept = -1;
            for (int step = 0; step < steps; ++step)
                if (wl::replacesChosen(seen, random))
                    kept = step;
            ASSERT_EQ(seen, uint64_t(steps));
            ASSERT_GE(kept, 0) << "no step chosen of " << steps;
            ++chosen[size_t(kept)];
        }
        EXPECT_LE(chiSquare(chosen), limit) << steps << " steps";
    }
}

TEST(Reservoir, SpotRecordsPastTheirCapacityKeepEveryStepAsLikely)
{
    // Three records for runs of ten steps: each step kept in three runs of ten, within 5.5
    // standard deviations (a chance below 1e-7 a step for an even choice).
    struct Record
    {
        std::vector<int> step;
    };
    std::mt19937_64 random(7);
    const auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<uint64_t>(0, n - 1)(random)); };
    constexpr int kRuns = 30000, kSteps = 10, kCapacity = 3;
    std::vector<int> kept(kSteps, 0);
    for (int run = 0; run < kRuns; ++run) {
        wl::SpotRecords<Record> records(kCapacity);
        for (int step = 0; step < kSteps; ++step)
            records.add(pick)->record.step = {step};
        ASSERT_EQ(records.entries().size(), size_t(kCapacity));
        ASSERT_EQ(records.seen(), uint64_t(kSteps));
        for (const auto& entry : records.entries())
            ++kept[size_t(entry.record.step.at(0))];
    }
    const double p = double(kCapacity) / kSteps, mean = kRuns * p, sd = std::sqrt(kRuns * p * (1 - p));
    for (int step = 0; step < kSteps; ++step)
        EXPECT_NEAR(kept[size_t(step)], mean, 5.5 * sd) << "step " << step;
}

TEST(Reservoir, ASpotRecordGivenUpIsNotHandedOutWhileACopyIntoItIsPending)
{
    // One record, each step's taking its place: the first step's copy is still pending (a user
    // event that has not completed), so the memory it copies into is neither freed nor given
    // to a later step, however many come; once complete, the record goes.
    struct Record
    {
        std::vector<uint8_t> row;
    };
    auto devices = wl::openConfiguration(0);
    ASSERT_FALSE(devices.empty());
    cl_int status = CL_SUCCESS;
    wl::Event pending(clCreateUserEvent(devices[0]->context, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    const auto replace = [](size_t) { return size_t(0); };
    constexpr size_t kBytes = 4096;
    wl::SpotRecords<Record> records(1);
    auto* first = records.add(replace);
    first->record.row.assign(kBytes, 0xa5);
    const uint8_t* const copyingInto = first->record.row.data();
    clRetainEvent(pending);
    first->done.reset(pending);
    for (int step = 1; step < 64; ++step) {
        auto* entry = records.add(replace);
        ASSERT_EQ(records.entries().size(), size_t(1));
        entry->record.row.assign(kBytes, uint8_t(step));
        EXPECT_NE(entry->record.row.data(), copyingInto) << "step " << step;
    }
    // Still there, as the pending copy left it.
    EXPECT_TRUE(std::all_of(copyingInto, copyingInto + kBytes, [](uint8_t v) { return v == 0xa5; }));
    ASSERT_EQ(clSetUserEventStatus(pending, CL_COMPLETE), CL_SUCCESS);
    records.add(replace);
    EXPECT_EQ(records.seen(), uint64_t(65));
}

TEST(OceanReference, APointsHeightAtAnyTimeIsItsSumOverTheSpectrum)
{
    // The spot checks' sum by angular frequency against the plain sum over the spectrum at
    // each time, at points and times of a long run.
    wl::fft::Ocean ocean;
    ocean.size = 64;
    ocean.length = 80;
    wl::fft::fitRepeat(ocean);
    const auto h0 = wl::fft::initialSpectrum(ocean);
    const std::vector<int> turns = wl::fft::allTurns(ocean);
    for (const double t : {0.0, 1.0 / 30, 17.3, 3600.5}) {
        const auto spectrum = wl::fft::referenceSpectrum(ocean, h0, t, [] {});
        double power = 0;
        for (const auto& h : spectrum)
            power += std::norm(h);
        for (const auto& [x, y] : {std::array<int, 2>{0, 0}, {5, 63}, {31, 17}}) {
            const wl::fft::PointWaves waves = wl::fft::pointWaves(ocean, h0, turns, x, y);
            const double want = wl::fft::referenceHeight(ocean, spectrum, x, y);
            EXPECT_NEAR(wl::fft::pointHeight(waves, wl::fft::phases(ocean, waves.ahead.size(), t)), want,
                        1e-9 * std::sqrt(power))
                << "(" << x << ", " << y << ") at " << t << " s";
        }
    }
}

TEST(DataFolder, MissingAndMalformedFiles)
{
    QTemporaryDir dir;
    const wl::DataFolder folder(dir.path());
    QDir(dir.path()).mkdir("sub.json");
    for (const char* name : {"absent.json", "sub.json"}) {
        try {
            folder.json(name);
            FAIL() << name;
        } catch (const wl::Failure& e) {
            EXPECT_STREQ(e.what(), "FILE_NOT_FOUND") << name;
        }
    }
    QFile list(dir.filePath("list.json"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[1, 2]");
    list.close();
    EXPECT_THROW(folder.json("list.json"), wl::Failure);
    const QJsonObject o{{"size", 512.0}, {"name", "x"}};
    EXPECT_EQ(wl::number(o, "size", 64, 4096, "o.json"), 512.0);
    for (const char* key : {"name", "missing"})
        EXPECT_THROW(wl::number(o, key, 0, 1e9, "o.json"), wl::Failure) << key;
    EXPECT_THROW(wl::number(o, "size", 1024, 4096, "o.json"), wl::Failure);
}

} // namespace
