#include "threadsbusy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wl {

namespace {

// A schedstat line is three decimal numbers; anything longer is not one. Of a stat line the
// start is read, up to the state after the name.
constexpr size_t kMaxSchedstatBytes = 128, kMaxStatBytes = 256;
// The kernel that finds a device's threads lasts at least this long, so that a thread that had
// work through most of it stands out from the host's threads that woke now and then.
constexpr double kFindingMs = 40.0;
constexpr int kFindingTries = 6;
// Rounds of it at most, each after a quiet span that shows which threads have work without it.
constexpr int kFindingRounds = 8;
constexpr int kQuietMs = 20, kQuietSamples = 4;
// Work-groups a compute unit in the finding kernel: small enough that every thread takes some
// and none waits for the others' last.
constexpr size_t kFindingGroups = 32;

std::string procDir(long pid)
{
    return pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self");
}

const char* const kSpinSource = R"CL(
__kernel void spin(__global uint* out, uint rounds)
{
    uint x = (uint)get_global_id(0);
    for (uint i = 0; i < rounds; ++i)
        x = (x * 1664525u + 1013904223u) ^ (x >> 7);
    out[get_global_id(0)] = x;
}
)CL";

// The threads of the process, at most kMaxThreads.
std::vector<long> threadIds(long pid)
{
    std::vector<long> ids;
    DIR* dir = opendir((procDir(pid) + "/task").c_str());
    if (!dir)
        return ids;
    while (const dirent* entry = readdir(dir)) {
        if (ids.size() >= kMaxThreads)
            break;
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid > 0 && !*end)
            ids.push_back(tid);
    }
    closedir(dir);
    return ids;
}

} // namespace

bool readThreadTimes(long pid, long tid, ThreadTimes& out)
{
    const std::string path = procDir(pid) + "/task/" + std::to_string(tid) + "/schedstat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char text[kMaxSchedstatBytes + 1] = {};
    const size_t n = std::fread(text, 1, kMaxSchedstatBytes, f);
    std::fclose(f);
    if (n == 0 || n == kMaxSchedstatBytes)
        return false;
    char* end = nullptr;
    const unsigned long long run = std::strtoull(text, &end, 10);
    if (end == text)
        return false;
    char* wait = end;
    const unsigned long long waited = std::strtoull(wait, &end, 10);
    if (end == wait)
        return false;
    out.tid = tid;
    out.runNs = double(run);
    out.waitNs = double(waited);
    return true;
}

std::vector<std::pair<long, char>> readThreadStates(long pid)
{
    std::vector<std::pair<long, char>> states;
    for (long tid : threadIds(pid)) {
        // "tid (name) S ...": the name may hold spaces and parentheses.
        const std::string path = procDir(pid) + "/task/" + std::to_string(tid) + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f)
            continue;
        char text[kMaxStatBytes + 1] = {};
        const size_t n = std::fread(text, 1, kMaxStatBytes, f);
        std::fclose(f);
        const char* close = std::strrchr(text, ')');
        if (n > 0 && close && close + 2 < text + n)
            states.emplace_back(tid, close[2]);
    }
    return states;
}

std::vector<ThreadTimes> readThreadTimes(long pid)
{
    std::vector<ThreadTimes> times;
    for (long tid : threadIds(pid)) {
        ThreadTimes t;
        if (readThreadTimes(pid, tid, t))
            times.push_back(t);
    }
    return times;
}

ThreadsBusy::ThreadsBusy(std::vector<long> threads, int units, long pid)
    : m_threads(std::move(threads)), m_units(units), m_pid(pid)
{
}

ThreadsBusy ThreadsBusy::ofDevice(const Device& device)
{
    if (device.type != "CPU")
        return {};
    cl_uint units = 0;
    check(clGetDeviceInfo(device.id, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr), "clGetDeviceInfo");
    if (units == 0)
        return {};
    // A program of its own: the device's program is the workload's.
    cl_int status = CL_SUCCESS;
    const char* text = kSpinSource;
    Program program(clCreateProgramWithSource(device.context, 1, &text, nullptr, &status));
    check(status, "clCreateProgramWithSource");
    check(clBuildProgram(program, 1, &device.id, "", nullptr, nullptr), "clBuildProgram");
    Kernel spin(clCreateKernel(program, "spin", &status));
    check(status, "clCreateKernel");
    const size_t items = size_t(units) * kFindingGroups, local = 1;
    Buffer out(clCreateBuffer(device.context, CL_MEM_WRITE_ONLY, items * sizeof(cl_uint), nullptr, &status));
    check(status, "clCreateBuffer");

    const long self = long(syscall(SYS_gettid));
    const auto since = [](const std::vector<ThreadTimes>& before, const ThreadTimes& now) {
        const auto b = std::find_if(before.begin(), before.end(), [&](const ThreadTimes& t) { return t.tid == now.tid; });
        return now.hadWorkNs() - (b == before.end() ? 0.0 : b->hadWorkNs());
    };
    // A worker that another took all the work from, or that a busy machine kept off the
    // cores, is found in a later round.
    std::map<long, double> found; // time with work in the kernels
    double rounds = 4096;
    for (int attempt = 0, round = 0; attempt < kFindingTries + kFindingRounds && round < kFindingRounds
                                     && found.size() < size_t(units);
         ++attempt) {
        setArgs(spin, out, cl_uint(std::min(rounds, 1e9)));
        // Threads that are running or runnable while the device has no work are the host's.
        // (A thread's times are added up lazily, its wait for a core only once it gets one, so
        // the quiet span looks at their states.)
        std::map<long, int> runnable;
        for (int k = 0; k < kQuietSamples; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs / kQuietSamples));
            for (const auto& [tid, state] : readThreadStates())
                runnable[tid] += state == 'R' ? 1 : 0;
        }
        const std::vector<ThreadTimes> before = readThreadTimes();
        cl_event raw = nullptr;
        check(clEnqueueNDRangeKernel(device.queue, spin, 1, nullptr, &items, &local, 0, nullptr, &raw),
              "clEnqueueNDRangeKernel");
        const Event done(raw);
        check(clWaitForEvents(1, &raw), "clWaitForEvents");
        const std::vector<ThreadTimes> after = readThreadTimes();
        const double ms = profiledMs(raw, raw);
        if (ms < kFindingMs && attempt < kFindingTries) {
            rounds *= std::clamp(1.5 * kFindingMs / std::max(ms, 0.01), 2.0, 64.0);
            continue;
        }
        ++round;
        for (const ThreadTimes& a : after) {
            if (a.tid == self)
                continue;
            const double worked = since(before, a);
            if (worked >= 0.5 * ms * 1e6 && 2 * runnable[a.tid] < kQuietSamples)
                found[a.tid] += worked;
        }
    }
    if (found.size() < size_t(units))
        return {};
    std::vector<std::pair<double, long>> had;
    for (const auto& [tid, ns] : found)
        had.emplace_back(ns, tid);
    std::sort(had.rbegin(), had.rend());
    had.resize(size_t(units));
    std::vector<long> threads;
    for (const auto& h : had)
        threads.push_back(h.second);
    std::sort(threads.begin(), threads.end());
    return ThreadsBusy(std::move(threads), int(units));
}

bool ThreadsBusy::sumTimes(ThreadTimes& sum) const
{
    sum = ThreadTimes();
    for (long tid : m_threads) {
        ThreadTimes t;
        if (!readThreadTimes(m_pid, tid, t))
            return false;
        sum.runNs += t.runNs;
        sum.waitNs += t.waitNs;
    }
    return true;
}

void ThreadsBusy::start()
{
    m_share = m_runShare = m_waitShare = -1;
    m_running = true;
    m_startRead = found() && sumTimes(m_startTimes);
    m_startAt = std::chrono::steady_clock::now();
}

void ThreadsBusy::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ThreadTimes end;
    const bool read = m_startRead && sumTimes(end);
    const double spanNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - m_startAt).count();
    if (!read || spanNs <= 0)
        return;
    const double units = spanNs * m_units;
    m_runShare = (end.runNs - m_startTimes.runNs) / units;
    m_waitShare = (end.waitNs - m_startTimes.waitNs) / units;
    m_share = m_runShare + m_waitShare;
}

} // namespace wl
