// bench_workloads [seconds per run] [test id...]: every workload (or those named) five times on the default configuration,
// measured beside what the device can do and beside CPU references, all in the same run:
// - the device's own peak from small kernels of ours: a float multiply-add chain (GFLOPS), an
//   integer chain of adds, rotates and xors (GIOPS) and a float4 copy (GB/s, bytes read and
//   written), timed at the start and, of the kind a workload's rate counts, just before and
//   after each of its runs;
// - per workload: the mean score and its coefficient of variation over five runs beside the
//   spread of the peak kernel timed around them, the device's busy share over the measured time
//   and the score over its busy time alone (from the queue's profiling), the share of the
//   measured time the device's threads had work, the achieved rate of the kind the workload
//   counts and its ratio to the peak timed around the same run (none for a workload's own
//   operations, such as classifier evaluations), and the score in a 640x360 and a 1920x1080
//   surface; a line "threads busy <test id> <share> run <on a core> wait <for a core>" each,
//   and "contended" after a run whose threads waited for a core more than kContendedWait of
//   the time (its score tells of the machine, not the device);
// - the SHA-256d kernel beside the kernel it replaced, on the same device; OpenSSL's SHA-256
//   with the same two compressions a nonce after each run of cl_bitcoin; FFTW's 1024x1024
//   complex transform after each run of cl_fft, beside the ocean's FFT kernels;
// - the load average at the start and at the end.
// A run that fails its check prints FAILED and gives no score. Run under an X server (xvfb-run).
//
// bench_workloads --side-by-side BEFORE_BUILD [seconds] [rounds] [test id...]: another build's workloadrun
// (BEFORE_BUILD, e.g. the starting commit's build tree, used read-only) and this build's, in
// turns for each workload at the machine's thread count and at 1 thread: each one's score and
// the share its device's threads had work, timed from outside the process for both, beside
// this build's own figure, and each one's 1 -> N thread scaling.

#include "device.h"
#include "threadsbusy.h"
#include "workloadrun.h"

#include "tfw/preload.h"

#include <ng/numbertext.h>

#include <fftw3.h>
#define OPENSSL_SUPPRESS_DEPRECATED // the low-level SHA-256 calls: a midstate, as the kernel has
#include <openssl/sha.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    return f.readAll().simplified().split(' ').mid(0, 3).join(' ').toStdString();
}

// The device's peak, from kernels that do nothing but the operation they count.
// Each work-item runs four independent chains of 16-lane vectors, wide enough for the widest
// vector units; a chain's every step depends on the one before, so nothing is left out.
const char* const kPeakSource = R"CL(
__kernel void fmaChain(__global float* out, float a, float b)
{
    float16 x0 = (float16)((float)get_global_id(0) * 1e-9f), x1 = x0 + 0.25f, x2 = x0 + 0.5f, x3 = x0 + 0.75f;
    for (int i = 0; i < 256; ++i) {
        x0 = mad(x0, a, b); x1 = mad(x1, a, b); x2 = mad(x2, a, b); x3 = mad(x3, a, b);
    }
    const float16 s16 = x0 + x1 + x2 + x3;
    const float8 s = s16.lo + s16.hi;
    out[get_global_id(0)] = s.s0 + s.s1 + s.s2 + s.s3 + s.s4 + s.s5 + s.s6 + s.s7;
}
__kernel void intChain(__global uint* out, uint y)
{
    uint16 x0 = (uint16)((uint)get_global_id(0)), x1 = x0 + 1u, x2 = x0 + 2u, x3 = x0 + 3u;
    const uint16 v = (uint16)(y);
    for (int i = 0; i < 256; ++i) {
        x0 = rotate(x0 + v, (uint16)7u) ^ v; x1 = rotate(x1 + v, (uint16)7u) ^ v;
        x2 = rotate(x2 + v, (uint16)7u) ^ v; x3 = rotate(x3 + v, (uint16)7u) ^ v;
    }
    const uint16 s16 = x0 ^ x1 ^ x2 ^ x3;
    const uint8 s = s16.lo ^ s16.hi;
    out[get_global_id(0)] = s.s0 ^ s.s1 ^ s.s2 ^ s.s3 ^ s.s4 ^ s.s5 ^ s.s6 ^ s.s7;
}
__kernel void copy4(__global const float4* in, __global float4* out)
{
    out[get_global_id(0)] = in[get_global_id(0)];
}
)CL";

constexpr double kChainOps = 256.0 * 4 * 16; // iterations x chains x lanes, a work-item
constexpr size_t kCopyItems = 1 << 22;      // float4s: 64 MB each way, far beyond the caches
// The chains' launches are sized to about this long: long beside a launch's own cost, short
// enough that timing one kind around every run adds little to the bench.
constexpr double kLaunchMs = 10.0;
constexpr size_t kMaxChainItems = size_t(1) << 24;

// The kinds of rate a workload achieves, and the peak kernel of each; a workload's own
// operations (classifier evaluations) have none.
enum class Kind { Flops, Iops, Bytes, Own };

Kind kindOf(const std::string& unit)
{
    return unit == "GFLOPS" ? Kind::Flops : unit == "GB/s" ? Kind::Bytes : unit == "GIOPS" ? Kind::Iops : Kind::Own;
}

// The device's peak of each kind, on a device of its own (so that its program stays built).
class Peaks
{
public:
    explicit Peaks(std::unique_ptr<wl::Device> device) : m_device(std::move(device))
    {
        std::string log;
        m_device->build(kPeakSource, "-cl-std=CL1.2 -cl-mad-enable", log);
        m_fma = m_device->kernel("fmaChain");
        m_chain = m_device->kernel("intChain");
        m_copy = m_device->kernel("copy4");
        m_out = m_device->buffer(kMaxChainItems * sizeof(float));
        m_a = m_device->buffer(kCopyItems * 16);
        m_b = m_device->buffer(kCopyItems * 16);
        const float zero[4] = {};
        m_device->fill(m_a, zero, sizeof zero, kCopyItems * 16);
        m_device->finish();
        wl::setArgs(m_fma, m_out, 0.999f, 0.001f);
        wl::setArgs(m_chain, m_out, cl_uint(0x9e3779b9u));
        wl::setArgs(m_copy, m_a, m_b);
        m_fmaItems = sized(m_fma);
        m_chainItems = sized(m_chain);
    }

    // GFLOPS, GIOPS or GB/s: the median launch of `trials`.
    double rate(Kind kind, int trials = 5)
    {
        switch (kind) {
        case Kind::Flops:
            return m_fmaItems * kChainOps * 2 / (ms(m_fma, m_fmaItems, trials) / 1e3) / 1e9;
        case Kind::Iops:
            return m_chainItems * kChainOps * 3 / (ms(m_chain, m_chainItems, trials) / 1e3) / 1e9;
        case Kind::Bytes:
            return 2.0 * kCopyItems * 16 / (ms(m_copy, kCopyItems, trials) / 1e3) / 1e9;
        case Kind::Own:
            break;
        }
        return 0;
    }
    const wl::Device& device() const { return *m_device; }

private:
    double ms(cl_kernel kernel, size_t items, int trials)
    {
        return wl::medianMs([&](cl_event*, cl_event* last) { m_device->run(kernel, {items}, {256}, last); }, trials);
    }
    // Work-items that make a launch of `kernel` last about kLaunchMs.
    size_t sized(cl_kernel kernel)
    {
        size_t items = 4096;
        for (;;) {
            const double t = ms(kernel, items, 3);
            if (t >= kLaunchMs || items >= kMaxChainItems)
                return items;
            const double scale = std::clamp(kLaunchMs / std::max(t, 1e-3), 2.0, 64.0);
            items = std::min(kMaxChainItems, size_t(double(items) * scale) / 256 * 256);
        }
    }

    std::unique_ptr<wl::Device> m_device;
    wl::Kernel m_fma, m_chain, m_copy;
    wl::Buffer m_out, m_a, m_b;
    size_t m_fmaItems = 0, m_chainItems = 0;
};

QString readSource(const char* path)
{
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The SHA-256d kernel beside the one it replaced, on the same device and nonces; MHash/s each.
std::pair<double, double> sha256dKernels(wl::Device& device)
{
    const QString now = readSource(WL_SHA256D_KERNEL), before = readSource(WL_SHA256D_BEFORE);
    if (now.isEmpty() || before.isEmpty())
        return {0, 0};
    const cl_uint mid[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const size_t count = 1 << 20;
    std::string log;
    wl::Device& d = device;
    d.build(now.toStdString(), "-cl-std=CL1.2", log);
    wl::Kernel k = d.kernel("sha256d");
    wl::Buffer out = d.buffer(count * 4);
    wl::setArgs(k, mid[0], mid[1], mid[2], mid[3], mid[4], mid[5], mid[6], mid[7], cl_uint(1), cl_uint(2), cl_uint(3),
                cl_uint(0), out, cl_uint(0));
    const double nowMs = wl::medianMs([&](cl_event*, cl_event* last) { d.run(k, {count}, {256}, last); });
    d.build(before.toStdString(), "-cl-std=CL1.2", log);
    wl::Kernel old = d.kernel("sha256d");
    wl::Buffer midBuffer = d.buffer(sizeof mid, CL_MEM_READ_ONLY, mid);
    wl::setArgs(old, midBuffer, cl_uint(1), cl_uint(2), cl_uint(3), cl_uint(0), out);
    // The work-group size the previous kernel ran with: the device's own choice.
    const double beforeMs = wl::medianMs([&](cl_event*, cl_event* last) { d.run(old, {count}, {}, last); });
    return {count / 1e3 / nowMs, count / 1e3 / beforeMs};
}

// Double SHA-256 of 80-byte headers on every core for about a second, from the midstate of
// the header's first 64 bytes as the kernel does: two compressions a nonce. MHash/s.
double opensslMhash()
{
    const int threads = QThread::idealThreadCount();
    std::atomic<long long> hashes{0};
    std::atomic<unsigned> sink{0}; // keeps the hashes from being optimised away
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            unsigned char header[80] = {1};
            SHA256_CTX mid;
            SHA256_Init(&mid);
            SHA256_Update(&mid, header, 64);
            unsigned char first[32], second[32];
            long long done = 0;
            for (uint32_t nonce = uint32_t(t) << 24; !stop; ++nonce) {
                std::memcpy(header + 76, &nonce, 4);
                SHA256_CTX ctx = mid;
                SHA256_Update(&ctx, header + 64, 16);
                SHA256_Final(first, &ctx);
                SHA256_Init(&ctx);
                SHA256_Update(&ctx, first, sizeof first);
                SHA256_Final(second, &ctx);
                ++done;
            }
            hashes += done;
            sink += second[0];
        });
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(1000);
    stop = true;
    for (auto& w : workers)
        w.join();
    return double(hashes) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
}

// 1024 x 1024 single-precision complex inverse FFTs on every core, planned once and timed in
// turns with the ocean's runs; ms per transform.
class Fftw
{
public:
    static constexpr int kN = 1024;
    Fftw()
    {
        fftwf_init_threads();
        fftwf_plan_with_nthreads(QThread::idealThreadCount());
        m_data = fftwf_alloc_complex(size_t(kN) * kN);
        m_plan = fftwf_plan_dft_2d(kN, kN, m_data, m_data, FFTW_BACKWARD, FFTW_MEASURE);
    }
    ~Fftw()
    {
        fftwf_destroy_plan(m_plan);
        fftwf_free(m_data);
        fftwf_cleanup_threads();
    }
    Fftw(const Fftw&) = delete;
    Fftw& operator=(const Fftw&) = delete;

    double ms()
    {
        for (size_t i = 0; i < size_t(kN) * kN; ++i) {
            m_data[i][0] = float(std::sin(double(i)));
            m_data[i][1] = 0;
        }
        QElapsedTimer timer;
        timer.start();
        int count = 0;
        while (timer.elapsed() < 1000) {
            fftwf_execute(m_plan);
            ++count;
        }
        return double(timer.nsecsElapsed()) / 1e6 / count;
    }

private:
    fftwf_complex* m_data = nullptr;
    fftwf_plan m_plan = nullptr;
};

// A run whose device threads waited for a core longer than this share of the measured time ran
// beside other work.
constexpr double kContendedWait = 0.05;

// The values a result item carries beside its score.
struct Extra
{
    double busy = -1, threads = -1, threadsRun = -1, threadsWait = -1, deviceScore = -1, rate = -1;
    std::string rateUnit, rateCounts;
    std::map<std::string, std::pair<double, int>> kernels; // ms and launches
};

// The number that leads a value ("0.9983", "12.5 GB/s"); -1 when there is none.
double leadingNumber(const std::string& value)
{
    double v = -1;
    return ng::readNumber(value.substr(0, value.find(' ')), v) ? v : -1;
}

Extra readExtra(const tfw::ResultItem& item)
{
    Extra e;
    for (const std::string& s : item.gfx_result.extra_data) {
        const auto eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        if (key == "device_busy")
            e.busy = leadingNumber(value);
        else if (key == "threads_busy")
            e.threads = leadingNumber(value);
        else if (key == "threads_run")
            e.threadsRun = leadingNumber(value);
        else if (key == "threads_wait")
            e.threadsWait = leadingNumber(value);
        else if (key == "device_time_score")
            e.deviceScore = leadingNumber(value);
        else if (key == "rate") {
            e.rate = leadingNumber(value);
            e.rateUnit = value.substr(std::min(value.size(), value.find(' ') + 1));
        } else if (key == "rate_counts")
            e.rateCounts = value;
        else if (key == "kernel_ms") {
            const auto a = value.rfind(':'), b = value.rfind(':', a - 1);
            if (a != std::string::npos && b != std::string::npos)
                e.kernels[value.substr(0, b)] = {leadingNumber(value.substr(b + 1, a - b - 1)),
                                                 std::atoi(value.substr(a + 1).c_str())};
        }
    }
    return e;
}

double mean(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m += x / double(v.size());
    return m;
}

// The coefficient of variation of a sample.
double variation(const std::vector<double>& v)
{
    if (v.size() < 2)
        return 0;
    const double m = mean(v);
    if (m == 0)
        return 0;
    double var = 0;
    for (double x : v)
        var += (x - m) * (x - m) / double(v.size() - 1);
    return std::sqrt(var) / m;
}

// The ocean's FFT kernels alone, ms a frame, from the device's own timing of a run: the row
// passes (the first builds the spectrum as it loads its rows, the second keeps the heights),
// not the shading. Also their share of the device time. 0 when the run did not time them.
std::pair<double, double> oceanFftMs(const Extra& e)
{
    double fftMs = 0, totalMs = 0;
    for (const auto& [name, k] : e.kernels) {
        totalMs += k.first;
        if (name.rfind("fft", 0) == 0)
            fftMs += k.first;
    }
    const int frames = e.deviceScore > 0 && totalMs > 0 ? int(std::lround(e.deviceScore * totalMs / 1e3)) : 0;
    if (frames <= 0 || fftMs <= 0)
        return {0, 0};
    return {fftMs / frames, fftMs / totalMs};
}

const char* const kTests[] = {"cl_bitcoin",    "cl_fft",         "cl_raytrace_scene", "cl_fluid_64k",
                              "cl_facedetect", "cl_opticalflow_tvl1", "cl_video_proc"};

// --- Side by side: two builds' workloadrun in turns, their threads timed from outside ---
//
// A build whose workloads do not report their threads' share is measured from outside, and so
// is the other, the same way: its process's threads are sampled while it runs. PoCL's worker
// threads are made by the thread that first opens the device (the runner thread of
// workloadrun), so they carry its name and start after it: of those, as many as the device has
// threads, the longest-lived (the runner may make others for a while). The measured run is the
// window of the result's measured time in which they had the most work; its middle 80% is
// taken, clear of the warm-up before it and of the checks after it.

struct Sample
{
    double atNs = 0;
    std::map<long, double> work; // time with work of each thread named as the runner, after it
};

struct OutsideRun
{
    tfw::ResultItem item;
    bool ok = false;
    std::string failure;
    double threads = -1; // from outside
};

std::string threadText(long pid, long tid, const char* file)
{
    QFile f(QStringLiteral("/proc/%1/task/%2/%3").arg(pid).arg(tid).arg(QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.read(4096).toStdString() : std::string();
}

// The time with work of the threads named as the first-started thread of that name (the
// runner) that started after it.
Sample sampleThreads(long pid, const std::string& runnerName, double atNs)
{
    struct Seen
    {
        unsigned long long start;
        long tid;
        double work;
    };
    std::vector<Seen> named;
    for (const wl::ThreadTimes& t : wl::readThreadTimes(pid)) {
        std::string comm = threadText(pid, t.tid, "comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != runnerName)
            continue;
        // Field 22 of stat, counted after the name's closing parenthesis: the start time.
        const std::string stat = threadText(pid, t.tid, "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        const QStringList fields = QString::fromStdString(stat.substr(close + 2)).split(' ');
        if (fields.size() < 20)
            continue;
        named.push_back({fields[19].toULongLong(), t.tid, t.hadWorkNs()});
    }
    Sample s;
    s.atNs = atNs;
    std::sort(named.begin(), named.end(), [](const Seen& a, const Seen& b) {
        return a.start != b.start ? a.start < b.start : a.tid < b.tid;
    });
    for (size_t i = 1; i < named.size(); ++i)
        s.work[named[i].tid] = named[i].work;
    return s;
}

OutsideRun runOutside(const QString& build, const QString& data, const char* id, double seconds, int threads)
{
    OutsideRun out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("POCL_DEVICES"), QStringLiteral("pthread"));
    env.insert(QStringLiteral("POCL_MAX_PTHREAD_COUNT"), QString::number(threads));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(build + QStringLiteral("/tools/workloadrun/workloadrun"),
            {QStringLiteral("--plugins"), build + QStringLiteral("/plugins"), QStringLiteral("--descriptors"),
             build + QStringLiteral("/bin/descriptors"), QStringLiteral("--data"), data, QStringLiteral("--seconds"),
             QString::number(seconds), QString::fromLatin1(id)});
    if (!p.waitForStarted(10000)) {
        out.failure = "workloadrun did not start";
        return out;
    }
    const long pid = long(p.processId());
    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    while (!p.waitForFinished(10))
        samples.push_back(sampleThreads(pid, "Runner", double(clock.nsecsElapsed())));
    const QByteArray text = p.readAllStandardOutput();
    const int brace = text.indexOf('{');
    std::string why;
    tfw::TestResult result;
    if (brace < 0 || !tfw::fromJsonString(text.mid(brace).toStdString(), result, &why) || result.results.empty()) {
        out.failure = "no result (" + why + ")";
        return out;
    }
    out.item = result.results[0];
    if (out.item.status != tfw::OK) {
        out.failure = out.item.error_string;
        return out;
    }
    out.ok = true;
    // The device's threads: the `threads` of them that lived longest (they live from the
    // device's opening to the end; threads the runner makes for its own work come and go),
    // of as long-lived ones those with the most work.
    std::map<long, std::pair<int, double>> seen; // samples, most work
    for (const Sample& s : samples)
        for (const auto& [tid, ns] : s.work) {
            ++seen[tid].first;
            seen[tid].second = std::max(seen[tid].second, ns);
        }
    std::vector<std::pair<std::pair<int, double>, long>> ranked;
    for (const auto& [tid, life] : seen)
        ranked.push_back({life, tid});
    std::sort(ranked.rbegin(), ranked.rend());
    if (ranked.size() < size_t(threads))
        return out;
    ranked.resize(size_t(threads));
    // Their total at the samples that saw them all, then the window of the measured time with
    // the most work in it.
    std::vector<std::pair<double, double>> steady; // time, work
    for (const Sample& s : samples) {
        double work = 0;
        bool all = true;
        for (const auto& r : ranked) {
            const auto it = s.work.find(r.second);
            all = all && it != s.work.end();
            work += all ? it->second : 0.0;
        }
        if (all)
            steady.emplace_back(s.atNs, work);
    }
    const double spanNs = out.item.measured_time * 1e6;
    double best = -1;
    size_t from = 0;
    for (size_t i = 0, j = 0; i < steady.size(); ++i) {
        while (j < steady.size() && steady[j].first - steady[i].first < spanNs)
            ++j;
        if (j == steady.size())
            break;
        if (steady[j].second - steady[i].second > best) {
            best = steady[j].second - steady[i].second;
            from = i;
        }
    }
    if (best < 0)
        return out;
    const auto at = [&](double ns) {
        size_t k = from;
        while (k + 1 < steady.size() && steady[k].first < ns)
            ++k;
        return steady[k];
    };
    const auto a = at(steady[from].first + 0.1 * spanNs), b = at(steady[from].first + 0.9 * spanNs);
    if (b.first > a.first)
        out.threads = (b.second - a.second) / ((b.first - a.first) * threads);
    return out;
}

bool makeData(const QString& tool, const QString& folder)
{
    QProcess p;
    p.start(tool, {folder});
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int sideBySide(const QString& before, double seconds, int rounds, std::vector<std::string> tests)
{
    if (tests.empty())
        tests.assign(std::begin(kTests), std::end(kTests));
    const QString after = QStringLiteral(WL_BUILD_DIR);
    QTemporaryDir tmp;
    const QString beforeData = tmp.filePath("before"), afterData = tmp.filePath("after");
    if (!makeData(before + QStringLiteral("/tools/workloaddata/workloaddata"), beforeData)
        || !makeData(QStringLiteral(WL_DATA_TOOL), afterData)) {
        std::fprintf(stderr, "bench_workloads: a data tool failed\n");
        return 1;
    }
    const int many = QThread::idealThreadCount();
    std::printf("side by side: before %s, after %s; %.0f s a run, %d round(s), %d and 1 threads, in turns\n",
                qPrintable(before), qPrintable(after), seconds, rounds, many);
    std::printf("load average at the start: %s\n\n", loadAverage().c_str());
    std::printf("%-20s %7s %6s %12s %12s %10s %10s %9s %6s\n", "workload", "threads", "round", "score before",
                "score after", "busy before", "busy after", "(inside)", "ratio");
    struct Sums
    {
        std::vector<double> score[2], threads[2], inside;
    };
    std::map<std::pair<std::string, int>, Sums> sums;
    int failures = 0;
    for (const std::string& test : tests) {
        const char* id = test.c_str();
        for (int round = 0; round < rounds; ++round) {
            for (int threads : {many, 1}) {
                OutsideRun runs[2];
                for (int side = 0; side < 2; ++side)
                    runs[side] = runOutside(side ? after : before, side ? afterData : beforeData, id, seconds, threads);
                Sums& s = sums[{id, threads}];
                const Extra inside = readExtra(runs[1].item);
                std::printf("%-20s %7d %6d", id, threads, round + 1);
                for (int side = 0; side < 2; ++side) {
                    if (!runs[side].ok) {
                        std::printf(" %12s", "FAILED");
                        ++failures;
                        continue;
                    }
                    std::printf(" %12.3f", runs[side].item.score);
                    s.score[side].push_back(runs[side].item.score);
                }
                for (int side = 0; side < 2; ++side) {
                    if (runs[side].threads >= 0) {
                        std::printf(" %10.3f", runs[side].threads);
                        s.threads[side].push_back(runs[side].threads);
                    } else {
                        std::printf(" %10s", "-");
                    }
                }
                if (inside.threads >= 0) {
                    std::printf(" %9.3f", inside.threads);
                    s.inside.push_back(inside.threads);
                } else {
                    std::printf(" %9s", "-");
                }
                if (runs[0].ok && runs[1].ok)
                    std::printf(" %6.3f", runs[1].item.score / runs[0].item.score);
                for (int side = 0; side < 2; ++side)
                    if (!runs[side].ok)
                        std::printf("  %s: %s", side ? "after" : "before", runs[side].failure.c_str());
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nmeans: threads busy at %d threads, score at %d threads and the 1 -> %d thread scaling\n", many,
                many, many);
    std::printf("%-20s %11s %11s %9s %12s %12s %7s %9s %9s\n", "workload", "busy before", "busy after", "(inside)",
                "score before", "score after", "ratio", "x before", "x after");
    const auto meanOr = [](const std::vector<double>& v) { return v.empty() ? -1.0 : mean(v); };
    for (const std::string& id : tests) {
        const Sums& m = sums[{id, many}];
        const Sums& one = sums[{id, 1}];
        const double sb = meanOr(m.score[0]), sa = meanOr(m.score[1]);
        const double xb = sb / meanOr(one.score[0]), xa = sa / meanOr(one.score[1]);
        std::printf("%-20s %11.3f %11.3f %9.3f %12.3f %12.3f %7.3f %9.2f %9.2f\n", id.c_str(), meanOr(m.threads[0]),
                    meanOr(m.threads[1]), meanOr(m.inside), sb, sa, sa / sb, xb, xa);
    }
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--side-by-side") == 0)
        return sideBySide(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atof(argv[3]) : 10.0,
                          argc > 4 ? std::max(1, std::atoi(argv[4])) : 1,
                          std::vector<std::string>(argv + std::min(argc, 5), argv + argc));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::vector<std::string> tests(argv + std::min(argc, 2), argv + argc);
    if (tests.empty())
        tests.assign(std::begin(kTests), std::end(kTests));
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    if (!makeData(QStringLiteral(WL_DATA_TOOL), data)) {
        std::fprintf(stderr, "bench_workloads: the data tool failed\n");
        return 1;
    }
    preloadTestLibraries(QStringLiteral(WL_PLUGINS));

    std::pair<double, double> sha;
    std::unique_ptr<Peaks> peaks;
    double startPeak[3] = {};
    try {
        auto devices = wl::openConfiguration(0);
        sha = sha256dKernels(*devices.at(0));
        std::printf("device: %s\n", devices.at(0)->name.c_str());
        peaks = std::make_unique<Peaks>(std::move(wl::openConfiguration(0).at(0)));
        for (Kind k : {Kind::Flops, Kind::Iops, Kind::Bytes})
            startPeak[int(k)] = peaks->rate(k, 9);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_workloads: the peak kernels failed: %s\n", e.what());
        return 1;
    }
    std::printf("device peak at the start: %.1f GFLOPS (float multiply-add, 2 a mad), %.1f GIOPS (32-bit add, "
                "rotate, xor), %.1f GB/s (float4 copy, read + written); each run's rate is divided by the peak of "
                "its kind timed just before and after it\n",
                startPeak[int(Kind::Flops)], startPeak[int(Kind::Iops)], startPeak[int(Kind::Bytes)]);
    if (sha.second > 0)
        std::printf("SHA-256d kernel: %.2f MHash/s beside the previous kernel's %.2f MHash/s: ratio %.2f\n", sha.first,
                    sha.second, sha.first / sha.second);
    std::printf("\n%-20s %10s %-8s %6s %7s %6s %7s %11s %20s %7s %9s %9s\n", "workload", "mean", "unit", "cv",
                "probe", "busy", "threads", "dev. score", "achieved rate", "/probe", "640x360", "1920x1080");

    // The CPU references, in turns with the runs of the workload they stand beside.
    std::unique_ptr<Fftw> fftw;
    std::vector<std::string> counted, references, threadLines;
    int failures = 0;
    for (const std::string& test : tests) {
        const char* id = test.c_str();
        tfw::Descriptor d;
        QString why;
        if (!wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/") + id + ".json", d, &why)) {
            std::fprintf(stderr, "bench_workloads: %s\n", qPrintable(why));
            return 1;
        }
        wlhost::setRawConfig(d, "seconds", seconds);
        std::vector<double> scores, busy, threads, threadsRun, threadsWait, deviceScores, rates, ratios, probes, refs,
            refRatios;
        std::vector<bool> contended;
        std::string unit, failure;
        Extra extra;
        const auto once = [&](QSize size, double* score) {
            const tfw::Descriptor c = wlhost::completeDescriptor(d, data, tmp.path(), 0, size);
            const wlhost::RunOutcome out = wlhost::runTest(c, {size, -1});
            if (out.result.results.empty() || out.result.results[0].status != tfw::OK) {
                failure = out.result.results.empty() ? out.problem.toStdString() : out.result.results[0].error_string;
                return false;
            }
            const tfw::ResultItem& item = out.result.results[0];
            *score = item.score;
            unit = item.unit;
            extra = readExtra(item);
            return true;
        };
        // The first run tells the rate's kind; until then the integer chain stands in.
        Kind kind = Kind::Iops;
        std::pair<double, double> fft;
        for (int run = 0; run < 5 && failure.empty(); ++run) {
            double score = 0;
            const double before = kind == Kind::Own ? 0.0 : peaks->rate(kind, 7);
            if (!once(QSize(1280, 720), &score))
                break;
            if (extra.rate > 0 && kindOf(extra.rateUnit) != kind) {
                kind = kindOf(extra.rateUnit);
                probes.push_back(peaks->rate(kind, 7));
            } else {
                probes.push_back((before + peaks->rate(kind, 7)) / 2);
            }
            scores.push_back(score);
            busy.push_back(extra.busy);
            // A run whose device threads were not found (a machine busy beside it) has no share.
            if (extra.threads >= 0)
                threads.push_back(extra.threads);
            if (extra.threadsRun >= 0 && extra.threadsWait >= 0) {
                threadsRun.push_back(extra.threadsRun);
                threadsWait.push_back(extra.threadsWait);
            }
            contended.push_back(extra.threadsWait > kContendedWait);
            deviceScores.push_back(extra.deviceScore);
            if (extra.rate > 0) {
                rates.push_back(extra.rate);
                if (kind != Kind::Own)
                    ratios.push_back(extra.rate / probes.back());
            }
            if (std::strcmp(id, "cl_bitcoin") == 0) {
                refs.push_back(opensslMhash());
                refRatios.push_back(score / refs.back());
            } else if (std::strcmp(id, "cl_fft") == 0) {
                if (!fftw)
                    fftw = std::make_unique<Fftw>();
                fft = oceanFftMs(extra);
                if (fft.first > 0) {
                    refs.push_back(fftw->ms());
                    refRatios.push_back(refs.back() / fft.first);
                }
            }
        }
        double small = 0, large = 0;
        if (failure.empty())
            once(QSize(640, 360), &small) && once(QSize(1920, 1080), &large);
        if (!failure.empty()) {
            std::printf("%-20s %10s   %s\n", id, "FAILED", failure.c_str());
            ++failures;
            continue;
        }
        const double m = mean(scores), cv = variation(scores), probeCv = variation(probes);
        char rate[64] = "-", ratio[16] = "-", threadShare[16] = "-";
        if (extra.rate > 0) {
            std::snprintf(rate, sizeof rate, "%.2f %s", mean(rates), extra.rateUnit.c_str());
            if (!ratios.empty())
                std::snprintf(ratio, sizeof ratio, "%.3f", mean(ratios));
            counted.push_back(std::string(id) + ": " + extra.rateCounts);
        }
        if (!threads.empty()) {
            std::snprintf(threadShare, sizeof threadShare, "%.3f", mean(threads));
            std::string line = "threads busy " + std::string(id) + " " + threadShare;
            if (threads.size() < scores.size())
                line += " (" + std::to_string(threads.size()) + " of " + std::to_string(scores.size()) + " runs)";
            if (!threadsRun.empty()) {
                char shares[64];
                std::snprintf(shares, sizeof shares, " run %.3f wait %.3f", mean(threadsRun), mean(threadsWait));
                line += shares;
                const auto many = std::count(contended.begin(), contended.end(), true);
                if (many > 0)
                    line += " contended (" + std::to_string(many) + " of " + std::to_string(contended.size()) + " runs)";
            }
            threadLines.push_back(line);
        }
        std::printf("%-20s %10.3f %-8s %5.2f%% %6.2f%% %5.1f%% %7s %11.3f %20s %7s %9.3f %9.3f\n", id, m,
                    unit.c_str(), 100 * cv, 100 * probeCv, 100 * mean(busy), threadShare, mean(deviceScores), rate,
                    ratio, small, large);
        std::printf("%-20s runs:", "");
        for (size_t r = 0; r < scores.size(); ++r)
            std::printf(" %.3f (probe %.0f%s)", scores[r], probes[r], contended[r] ? ", contended" : "");
        std::printf("\n");
        std::fflush(stdout);
        if (!refs.empty() && std::strcmp(id, "cl_bitcoin") == 0) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "OpenSSL SHA-256d from a midstate (two compressions a nonce), after each run: %.2f MHash/s "
                          "(cv %.2f%%); cl_bitcoin ratio %.3f",
                          mean(refs), 100 * variation(refs), mean(refRatios));
            references.push_back(text);
        } else if (!refs.empty()) {
            const double n = double(Fftw::kN) * Fftw::kN, flops = 5 * n * std::log2(n);
            char text[384];
            std::snprintf(text, sizeof text,
                          "FFTW 1024x1024 complex inverse FFT, after each run: %.3f ms (%.2f GFLOPS at 5 N log2 N, cv "
                          "%.2f%%); the ocean's FFT kernels: %.3f ms a frame in the last run (%.2f GFLOPS a transform "
                          "a frame), %.1f%% of its device time; ratio %.3f",
                          mean(refs), flops / (mean(refs) / 1e3) / 1e9, 100 * variation(refs), fft.first,
                          flops / (fft.first / 1e3) / 1e9, 100 * fft.second, mean(refRatios));
            references.push_back(text);
        }
    }

    std::printf("\n");
    for (const std::string& line : threadLines)
        std::printf("%s\n", line.c_str());
    std::printf("\nwhat the rates count:\n");
    for (const std::string& line : counted)
        std::printf("  %s\n", line.c_str());
    std::printf("\nCPU references in the same run, in turns with the workload's runs (%d threads):\n",
                QThread::idealThreadCount());
    for (const std::string& line : references)
        std::printf("  %s\n", line.c_str());
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return failures ? 1 : 0;
}
