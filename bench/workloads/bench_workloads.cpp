// bench_workloads [seconds per run]: every workload five times on the default configuration,
// its mean score and coefficient of variation, and beside it a CPU reference measured in the
// same run where a well-kept library does the same job: OpenSSL's SHA-256 for the block
// header hashes, FFTW for the ocean's 2D FFT. A run that fails its check prints FAILED and
// gives no score. Run under an X server (xvfb-run).

#include "workloadrun.h"

#include "tfw/preload.h"

#include <fftw3.h>
#include <openssl/evp.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Double SHA-256 of 80-byte headers on every core for about a second; MHash/s.
double opensslMhash()
{
    const int threads = QThread::idealThreadCount();
    std::atomic<long long> hashes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // One context per thread with the digest fetched once, as a miner would hold them.
            EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            unsigned char header[80] = {1};
            unsigned char first[32], second[32];
            long long done = 0;
            for (uint32_t nonce = uint32_t(t) << 24; !stop; ++nonce) {
                std::memcpy(header + 76, &nonce, 4);
                EVP_DigestInit_ex(ctx, sha256, nullptr);
                EVP_DigestUpdate(ctx, header, sizeof header);
                EVP_DigestFinal_ex(ctx, first, nullptr);
                EVP_DigestInit_ex(ctx, sha256, nullptr);
                EVP_DigestUpdate(ctx, first, sizeof first);
                EVP_DigestFinal_ex(ctx, second, nullptr);
                ++done;
            }
            EVP_MD_CTX_free(ctx);
            EVP_MD_free(sha256);
            hashes += done;
        });
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(1000);
    stop = true;
    for (auto& w : workers)
        w.join();
    return double(hashes) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
}

// 1024 x 1024 single-precision complex inverse FFTs on every core; transforms per second.
double fftwRate()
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
    const double rate = count / (double(timer.nsecsElapsed()) / 1e9);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    fftwf_cleanup_threads();
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    QProcess tool;
    tool.start(QStringLiteral(WL_DATA_TOOL), {data});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "bench_workloads: the data tool failed\n");
        return 1;
    }
    preloadTestLibraries(QStringLiteral(WL_PLUGINS));

    const char* tests[] = {"cl_bitcoin", "cl_fft", "cl_raytrace_scene", "cl_fluid_64k", "cl_facedetect",
                           "cl_opticalflow_tvl1", "cl_video_proc"};
    std::printf("%-22s %12s %-8s %7s   %s\n", "workload", "mean", "unit", "cv", "reference in the same run");
    int failures = 0;
    for (const char* id : tests) {
        tfw::Descriptor d;
        QString why;
        if (!wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/") + id + ".json", d, &why)) {
            std::fprintf(stderr, "bench_workloads: %s\n", qPrintable(why));
            return 1;
        }
        wlhost::setRawConfig(d, "seconds", seconds);
        d = wlhost::completeDescriptor(d, data, tmp.path(), 0, QSize(1280, 720));
        std::vector<double> scores;
        std::string unit, failure;
        for (int run = 0; run < 5 && failure.empty(); ++run) {
            const wlhost::RunOutcome out = wlhost::runTest(d, {QSize(1280, 720), -1});
            if (out.result.results.empty() || out.result.results[0].status != tfw::OK) {
                failure = out.result.results.empty() ? out.problem.toStdString() : out.result.results[0].error_string;
                break;
            }
            scores.push_back(out.result.results[0].score);
            unit = out.result.results[0].unit;
        }
        if (!failure.empty()) {
            std::printf("%-22s %12s %-8s %7s   %s\n", id, "FAILED", "", "", failure.c_str());
            ++failures;
            continue;
        }
        double mean = 0, var = 0;
        for (double s : scores)
            mean += s / double(scores.size());
        for (double s : scores)
            var += (s - mean) * (s - mean) / double(scores.size() - 1);
        const double cv = std::sqrt(var) / mean;
        std::string reference = "-";
        char text[200];
        if (std::strcmp(id, "cl_bitcoin") == 0) {
            const double ref = opensslMhash();
            std::snprintf(text, sizeof text, "OpenSSL SHA-256d on %d threads: %.3f MHash/s, ratio %.3f",
                          QThread::idealThreadCount(), ref, mean / ref);
            reference = text;
        } else if (std::strcmp(id, "cl_fft") == 0) {
            const double ref = fftwRate();
            std::snprintf(text, sizeof text, "FFTW 1024x1024 complex FFTs on %d threads: %.2f /s, ratio %.3f",
                          QThread::idealThreadCount(), ref, mean / ref);
            reference = text;
        }
        std::printf("%-22s %12.3f %-8s %6.2f%%   %s\n", id, mean, unit.c_str(), 100 * cv, reference.c_str());
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
