// bench_workloads [seconds per run]: every workload five times on the default configuration,
// measured beside what the device can do and beside CPU references, all in the same run:
// - the device's own peak from small kernels of ours: a float multiply-add chain (GFLOPS), an
//   integer chain of adds, rotates and xors (GIOPS) and a float4 copy (GB/s, bytes read and
//   written);
// - per workload: the mean score and its coefficient of variation over five runs, the
//   device's busy share over the measured time and the score over its busy time alone (from
//   the queue's profiling), the achieved rate of the kind the workload counts and its ratio to
//   that peak, and the score in a 640x360 and a 1920x1080 surface;
// - the SHA-256d kernel beside the kernel it replaced, on the same device; OpenSSL's SHA-256
//   with the same two compressions a nonce; the FFT kernels of the ocean alone beside FFTW's
//   same 1024x1024 complex transform;
// - the load average at the start and at the end, and beside each workload's spread the spread
//   of the integer peak kernel timed around each of its runs, so that a run on a busy or
//   drifting machine shows as one.
// A run that fails its check prints FAILED and gives no score. Run under an X server (xvfb-run).

#include "device.h"
#include "workloadrun.h"

#include "tfw/preload.h"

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

constexpr size_t kChainItems = 1 << 18;
constexpr double kChainOps = 256.0 * 4 * 16; // iterations x chains x lanes, a work-item
constexpr size_t kCopyItems = 1 << 22;      // float4s: 64 MB each way

struct Peak
{
    double gflops = 0, giops = 0, gbps = 0;
};

QString readSource(const char* path)
{
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

Peak measurePeak(wl::Device& device)
{
    std::string log;
    device.build(kPeakSource, "-cl-std=CL1.2 -cl-mad-enable", log);
    wl::Kernel fma = device.kernel("fmaChain"), chain = device.kernel("intChain"), copy = device.kernel("copy4");
    wl::Buffer out = device.buffer(kChainItems * sizeof(float));
    wl::Buffer a = device.buffer(kCopyItems * 16), b = device.buffer(kCopyItems * 16);
    const float zero[4] = {};
    device.fill(a, zero, sizeof zero, kCopyItems * 16);
    device.finish();
    Peak peak;
    wl::setArgs(fma, out, 0.999f, 0.001f);
    const double fmaMs = wl::medianMs([&](cl_event*, cl_event* last) { device.run(fma, {kChainItems}, {256}, last); });
    peak.gflops = kChainItems * kChainOps * 2 / (fmaMs / 1e3) / 1e9;
    wl::setArgs(chain, out, cl_uint(0x9e3779b9u));
    const double intMs = wl::medianMs([&](cl_event*, cl_event* last) { device.run(chain, {kChainItems}, {256}, last); });
    peak.giops = kChainItems * kChainOps * 3 / (intMs / 1e3) / 1e9;
    wl::setArgs(copy, a, b);
    const double copyMs = wl::medianMs([&](cl_event*, cl_event* last) { device.run(copy, {kCopyItems}, {256}, last); });
    peak.gbps = 2.0 * kCopyItems * 16 / (copyMs / 1e3) / 1e9;
    return peak;
}

// The integer peak kernel timed around each measured run, in launches of about 10 ms: the
// machine's own drift from run to run, beside the workload's.
class Probe
{
public:
    explicit Probe(std::unique_ptr<wl::Device> device) : m_device(std::move(device))
    {
        std::string log;
        m_device->build(kPeakSource, "-cl-std=CL1.2", log);
        m_kernel = m_device->kernel("intChain");
        m_out = m_device->buffer(kItems * sizeof(cl_uint));
        wl::setArgs(m_kernel, m_out, cl_uint(0x9e3779b9u));
    }
    double giops()
    {
        const double ms =
            wl::medianMs([&](cl_event*, cl_event* last) { m_device->run(m_kernel, {kItems}, {256}, last); }, 9);
        return kItems * kChainOps * 3 / (ms / 1e3) / 1e9;
    }

private:
    static constexpr size_t kItems = 8 * kChainItems;
    std::unique_ptr<wl::Device> m_device;
    wl::Kernel m_kernel;
    wl::Buffer m_out;
};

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
                cl_uint(0), out);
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

// 1024 x 1024 single-precision complex inverse FFTs on every core; ms per transform.
double fftwMs()
{
    const int n = 1024;
    fftwf_init_threads();
    fftwf_plan_with_nthreads(QThread::idealThreadCount());
    fftwf_complex* data = fftwf_alloc_complex(size_t(n) * n);
    const fftwf_plan plan = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
        data[i][0] = float(std::sin(double(i)));
        data[i][1] = 0;
    }
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    while (timer.elapsed() < 1000) {
        fftwf_execute(plan);
        ++count;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / count;
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    fftwf_cleanup_threads();
    return ms;
}

// The values a result item carries beside its score.
struct Extra
{
    double busy = -1, deviceScore = -1, rate = -1;
    std::string rateUnit, rateCounts;
    std::map<std::string, std::pair<double, int>> kernels; // ms and launches
};

Extra readExtra(const tfw::ResultItem& item)
{
    Extra e;
    for (const std::string& s : item.gfx_result.extra_data) {
        const auto eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        if (key == "device_busy")
            e.busy = std::atof(value.c_str());
        else if (key == "device_time_score")
            e.deviceScore = std::atof(value.c_str());
        else if (key == "rate") {
            e.rate = std::atof(value.c_str());
            e.rateUnit = value.substr(std::min(value.size(), value.find(' ') + 1));
        } else if (key == "rate_counts")
            e.rateCounts = value;
        else if (key == "kernel_ms") {
            const auto a = value.rfind(':'), b = value.rfind(':', a - 1);
            if (a != std::string::npos && b != std::string::npos)
                e.kernels[value.substr(0, b)] = {std::atof(value.substr(b + 1, a - b - 1).c_str()),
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

// The kernels of the ocean that make up its FFT: the row passes (the first builds the spectrum
// as it loads its rows, the second keeps the heights), not the shading.
// The coefficient of variation of a sample.
double variation(const std::vector<double>& v)
{
    if (v.size() < 2)
        return 0;
    const double m = mean(v);
    double var = 0;
    for (double x : v)
        var += (x - m) * (x - m) / double(v.size() - 1);
    return std::sqrt(var) / m;
}

bool isFftKernel(const std::string& name)
{
    return name.rfind("fft", 0) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    QProcess tool;
    tool.start(QStringLiteral(WL_DATA_TOOL), {data});
    if (!tool.waitForFinished(300000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "bench_workloads: the data tool failed\n");
        return 1;
    }
    preloadTestLibraries(QStringLiteral(WL_PLUGINS));

    Peak peak;
    std::pair<double, double> sha;
    std::unique_ptr<Probe> probe;
    try {
        auto devices = wl::openConfiguration(0);
        peak = measurePeak(*devices.at(0));
        sha = sha256dKernels(*devices.at(0));
        std::printf("device: %s\n", devices.at(0)->name.c_str());
        probe = std::make_unique<Probe>(std::move(wl::openConfiguration(0).at(0)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_workloads: the peak kernels failed: %s\n", e.what());
        return 1;
    }
    std::printf("device peak: %.1f GFLOPS (float multiply-add, 2 a mad), %.1f GIOPS (32-bit add, rotate, xor), "
                "%.1f GB/s (float4 copy, read + written)\n", peak.gflops, peak.giops, peak.gbps);
    if (sha.second > 0)
        std::printf("SHA-256d kernel: %.2f MHash/s beside the previous kernel's %.2f MHash/s: ratio %.2f\n", sha.first,
                    sha.second, sha.first / sha.second);
    std::printf("\n%-20s %10s %-8s %6s %7s %6s %11s %20s %6s %9s %9s\n", "workload", "mean", "unit", "cv",
                "probe", "busy", "dev. score", "achieved rate", "/peak", "640x360", "1920x1080");

    const char* tests[] = {"cl_bitcoin", "cl_fft", "cl_raytrace_scene", "cl_fluid_64k", "cl_facedetect",
                           "cl_opticalflow_tvl1", "cl_video_proc"};
    int failures = 0;
    std::map<std::string, Extra> lastExtra;
    std::map<std::string, double> meanScore;
    std::vector<std::string> counted;
    for (const char* id : tests) {
        tfw::Descriptor d;
        QString why;
        if (!wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/") + id + ".json", d, &why)) {
            std::fprintf(stderr, "bench_workloads: %s\n", qPrintable(why));
            return 1;
        }
        wlhost::setRawConfig(d, "seconds", seconds);
        std::vector<double> scores, busy, deviceScores, rates, probes;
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
        for (int run = 0; run < 5 && failure.empty(); ++run) {
            double score = 0;
            const double before = probe->giops();
            if (!once(QSize(1280, 720), &score))
                break;
            probes.push_back((before + probe->giops()) / 2);
            scores.push_back(score);
            busy.push_back(extra.busy);
            deviceScores.push_back(extra.deviceScore);
            rates.push_back(extra.rate);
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
        char rate[64] = "-", ratio[16] = "-";
        if (extra.rate > 0) {
            const double r = mean(rates);
            std::snprintf(rate, sizeof rate, "%.2f %s", r, extra.rateUnit.c_str());
            const double p = extra.rateUnit == "GFLOPS" ? peak.gflops : extra.rateUnit == "GIOPS" ? peak.giops
                                                                                                  : peak.gbps;
            if (p > 0)
                std::snprintf(ratio, sizeof ratio, "%.3f", r / p);
            counted.push_back(std::string(id) + ": " + extra.rateCounts);
        }
        std::printf("%-20s %10.3f %-8s %5.2f%% %6.2f%% %5.1f%% %11.3f %20s %6s %9.3f %9.3f\n", id, m, unit.c_str(),
                    100 * cv, 100 * probeCv, 100 * mean(busy), mean(deviceScores), rate, ratio, small, large);
        std::printf("%-20s runs:", "");
        for (size_t r = 0; r < scores.size(); ++r)
            std::printf(" %.3f (probe %.0f)", scores[r], probes[r]);
        std::printf("\n");
        std::fflush(stdout);
        lastExtra[id] = extra;
        meanScore[id] = m;
    }

    std::printf("\nwhat the rates count:\n");
    for (const std::string& line : counted)
        std::printf("  %s\n", line.c_str());

    std::printf("\nCPU references in the same run (%d threads):\n", QThread::idealThreadCount());
    if (meanScore.count("cl_bitcoin")) {
        const double ref = opensslMhash();
        std::printf("  OpenSSL SHA-256d from a midstate (two compressions a nonce): %.2f MHash/s; cl_bitcoin ratio "
                    "%.3f\n", ref, meanScore["cl_bitcoin"] / ref);
    }
    if (lastExtra.count("cl_fft")) {
        // The ocean's FFT kernels alone, per frame, from the device's own timing of the last run.
        const Extra& e = lastExtra["cl_fft"];
        double fftMs = 0, totalMs = 0;
        int frames = 0;
        for (const auto& [name, k] : e.kernels) {
            totalMs += k.first;
            if (isFftKernel(name))
                fftMs += k.first;
        }
        frames = e.deviceScore > 0 && totalMs > 0 ? int(std::lround(e.deviceScore * totalMs / 1e3)) : 0;
        const double ref = fftwMs();
        const double n = 1024.0 * 1024.0, flops = 5 * n * std::log2(n);
        if (frames > 0 && fftMs > 0) {
            const double perFrame = fftMs / frames;
            std::printf("  FFTW 1024x1024 complex inverse FFT: %.3f ms (%.2f GFLOPS at 5 N log2 N); the ocean's FFT "
                        "kernels: %.3f ms a frame (%.2f GFLOPS a transform a frame), %.1f%% of its device time; "
                        "ratio %.3f\n", ref, flops / (ref / 1e3) / 1e9, perFrame, flops / (perFrame / 1e3) / 1e9,
                        100 * fftMs / totalMs, ref / perFrame);
        } else {
            std::printf("  FFTW 1024x1024 complex inverse FFT: %.3f ms; the ocean's FFT kernels were not timed\n", ref);
        }
    }
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return failures ? 1 : 0;
}
