// Synchronises about 200 MB from the local data server over loopback, in stream and in
// per-file mode, and measures the same transfer through curl | gzip -dc | md5sum in the same
// run. Prints MB/s of uncompressed content and the ratio ours / reference.
//
//   syncdir_bench [MEGABYTES] [REPEATS]

#include "dataserver.h"
#include "syncroot.h"

#include "syncdir/syncdir.h"

#include <ng/log.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Files of words from a small vocabulary with random bytes mixed in: gzip shrinks them to
// roughly a third, like the text and data sets the client mirrors.
void generate(const fs::path& dir, int64_t totalBytes, int fileCount)
{
    // The fixed seed yields the same words and bytes every time, so figures from separate runs are
    // for the same content.
    std::mt19937_64 gen(42);
    const std::vector<std::string> words = {"kernel ", "device ", "0.125 ", "result ", "frame ",
                                            "buffer\n", "score ", "opencl ", "42 ", "sample "};
    std::vector<char> block(1 << 20);
    // Whole bytes per file: 200 MB over 40 files is 5,242,880 each, while 1 MB gives 26,214 each
    // and drops the last 16 bytes.
    const int64_t perFile = totalBytes / fileCount;
    for (int f = 0; f < fileCount; ++f) {
        const fs::path p = dir / ("set" + std::to_string(f % 4)) / ("part" + std::to_string(f) + ".bin");
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        for (int64_t left = perFile; left > 0;) {
            std::size_t n = 0;
            while (n < block.size()) {
                // One draw settles both choices from separate bits: the low three select a random
                // byte one time in eight, and the bits from 8 up supply that byte or pick the
                // word.
                const uint64_t r = gen();
                if ((r & 7) == 0) {
                    block[n++] = char(r >> 8);
                } else {
                    const std::string& w = words[(r >> 8) % words.size()];
                    // A word that reaches the end of the block is cut there, so the block is
                    // filled exactly and never overrun.
                    for (char c : w)
                        if (n < block.size())
                            block[n++] = c;
                }
            }
            const auto w = std::min<int64_t>(left, int64_t(block.size()));
            out.write(block.data(), w);
            left -= w;
        }
    }
}

// Linux gives this high-water mark in kilobytes and it never falls, so a later reading covers
// everything before it. Child processes, such as the reference's curl, are not counted.
long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Seconds for one full transfer, with creating the client, reading the manifest and the check
// inside the time. A failed connect or sync throws, so a broken run cannot count as a fast one.
double ours(const std::string& url, const fs::path& target)
{
    // Removed before the clock starts, so files left by the previous run cannot spare this one any
    // work.
    fs::remove_all(target);
    const auto t0 = Clock::now();
    std::unique_ptr<syncdir::SyncDir> d(
        syncdir::SyncDir::create(url, "file://" + target.string() + "/"));
    if (!d || d->connect().code != 0)
        throw std::runtime_error("cannot read the manifest");
    d->check();
    const auto r = d->sync();
    const auto t1 = Clock::now();
    if (r.code != 0)
        throw std::runtime_error("sync failed: " + r.message);
    return seconds(t0, t1);
}

// Runs the pipeline as a bash script so that a failing stage fails the measurement.
double reference(const fs::path& script, const std::string& command)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before bash reads it.
    std::ofstream(script) << "set -e -o pipefail\n" << command << "\n";
    const std::string run = "bash " + script.string();
    const auto t0 = Clock::now();
    if (std::system(run.c_str()) != 0)
        throw std::runtime_error("reference failed: " + command);
    return seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    // Only warnings: the per-file lines would drown the figures.
    for (auto* sink : ng::log::defaultLogger()->sinks)
        sink->level = ng::log::WARN;
    // mkdtemp overwrites the six X's in place, so tmpl holds the real folder name only after the
    // call.
    std::string tmpl = (fs::temp_directory_path() / "syncdir-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path dir = tmpl;
    int status = 0;
    try {
        const int64_t bytes = megabytes << 20;
        generate(dir / "src", bytes, 40);
        std::cout << "syncdir_bench: " << megabytes << " MB in 40 files, " << repeats
                  << " runs each, best run counts" << std::endl;
        // Read after generate, so the memory used for making the files is already in the baseline.
        const long rssBefore = peakRssKb();

        struct Mode
        {
            const char* name;
            bool stream;
        } modes[] = {{"stream", true}, {"per file", false}};
        for (const auto& mode : modes) {
            syncroot::Options options;
            options.stream = mode.stream;
            const fs::path root = dir / (mode.stream ? "root-stream" : "root-files");
            const auto summary = syncroot::build({{"", (dir / "src").string()}}, root.string(), options);
            dataserver::DataServer server(root.string());
            const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

            // The reference reads the same compressed bytes and inflates and digests them.
            std::string command;
            if (mode.stream) {
                command = "curl -s " + base + "/data.bin | gzip -dc | md5sum >/dev/null";
            } else {
                // The names are gathered here, outside the timed part, and each loses its last
                // extension. The loop then starts one curl, gzip and md5sum per file, one after
                // another; curl passes the body on still compressed because --compressed is not
                // given.
                command = "for f in";
                for (const auto& e : fs::recursive_directory_iterator(root / "content"))
                    if (e.is_regular_file())
                        command += " " + fs::relative(e.path(), root / "content")
                                             .replace_extension("").generic_string();
                command += "; do curl -s -H 'Accept-Encoding: gzip' " + base +
                           "/content/$f | gzip -dc | md5sum >/dev/null; done";
            }

            double best = 1e30, bestRef = 1e30;
            for (int i = 0; i < repeats; ++i) {
                // Ours and the reference take turns, so a slow spell of the machine can touch
                // both, and each keeps its own best time.
                best = std::min(best, ours(server.manifestUrl(), dir / "target"));
                bestRef = std::min(bestRef, reference(dir / "reference.sh", command));
            }
            const double mb = double(summary.bytes) / (1 << 20);
            // Both rates share the same size, so the ratio equals bestRef / best: 200 MB in 1 s
            // against 2 s gives 200 and 100 MB/s, ratio 2.00.
            const double oursRate = mb / best, refRate = mb / bestRef;
            std::printf("%-9s ours %8.1f MB/s   curl|gzip -dc|md5sum %8.1f MB/s   ratio %.2f\n",
                        mode.name, oursRate, refRate, oursRate / refRate);
            std::fflush(stdout);
            fs::remove_all(root);
        }
        std::printf("peak RSS %ld KB before the transfers, %ld KB after (%lld MB transferred per run)\n",
                    rssBefore, peakRssKb(), static_cast<long long>(megabytes));
    } catch (const std::exception& e) {
        std::cerr << "syncdir_bench: " << e.what() << "\n";
        status = 1;
    }
    // Placed after the try block, so the folder is removed when a run has thrown as well as on
    // success.
    fs::remove_all(dir);
    return status;
}
