// Parse and compact-write speed of ng::deserialize / ng::serialize beside nlohmann::json,
// RapidJSON and QJsonDocument on the same documents in the same run. Prints MB/s of each and
// the ratio ours/theirs. The documents come from NG_BENCH_DATA (a directory) or the shared
// benchmark data beside the repository.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <string>
#include <vector>

#include "ng/deserialize.h"
#include "ng/serialize.h"

namespace {

// Each name serves three times: as the file name below the data directory, as the key in
// documents() and as the middle part of a benchmark's name.
const char* const kFiles[] = {"canada.json", "citm_catalog.json", "twitter.json"};
// Each name needs an entry in both function maps of main, because the lookup with at() throws for
// a missing key.
const char* const kLibraries[] = {"ng", "nlohmann", "rapidjson", "qt"};

std::string dataDir()
{
    const char* env = std::getenv("NG_BENCH_DATA");
    // A variable that is set but empty counts as unset, so the directory compiled in is used then
    // too.
    return env && *env ? env : NG_BENCH_DATA_DIR;
}

// A file that can't be opened gives an empty string, just as an empty file does; main stops on
// either. Binary mode keeps the size equal to the bytes on disk, and the speeds are computed from
// that size.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The registered benchmarks hold references to these strings while they run. The map is static and
// its elements don't move when others are added, so the references stay valid as long as no entry
// is erased.
std::map<std::string, std::string>& documents()
{
    static std::map<std::string, std::string> docs;
    return docs;
}

void parseNg(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        // The value is declared inside the loop, so building and destroying it belong to the
        // measured time, as in the other parse functions.
        ng::JsonValue v;
        ng::JsonError error;
        ng::deserialize(v, text.c_str(), &error);
        if (error.failed)
            state.SkipWithError(error.message.c_str());
        benchmark::DoNotOptimize(v);
    }
}

void parseNlohmann(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        // Without a check here: parse() reports malformed text by throwing.
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
}

void parseRapid(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.c_str());
        if (d.HasParseError())
            state.SkipWithError("rapidjson parse error");
        benchmark::DoNotOptimize(d);
    }
}

void parseQt(benchmark::State& state, const std::string& text)
{
    // Wraps the string's bytes without copying them, so text has to outlive bytes.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        QJsonParseError error;
        QJsonDocument d = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            state.SkipWithError("QJsonDocument parse error");
        benchmark::DoNotOptimize(d);
    }
}

// Writing is measured against the input size, so every library's MB/s has the same base.
void writeNg(benchmark::State& state, const std::string& text)
{
    ng::JsonValue v;
    // Parsed once before the loop, so that the writing alone is timed; the other write functions
    // do the same.
    ng::deserialize(v, text.c_str(), nullptr);
    std::string out;
    for (auto _ : state) {
        ng::serialize(v, out, 1);
        benchmark::DoNotOptimize(out.data());
    }
}

void writeNlohmann(benchmark::State& state, const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text);
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out.data());
    }
}

void writeRapid(benchmark::State& state, const std::string& text)
{
    rapidjson::Document d;
    d.Parse(text.c_str());
    for (auto _ : state) {
        // A StringBuffer appends, so a buffer kept across iterations would grow with each document
        // written.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
}

void writeQt(benchmark::State& state, const std::string& text)
{
    const QJsonDocument d = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
    for (auto _ : state) {
        // toJson() indents by default; Compact leaves the extra whitespace out, as dump() without
        // arguments does.
        QByteArray out = d.toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(out.data());
    }
}

using Fn = void (*)(benchmark::State&, const std::string&);

// Keeps each run's bytes per second for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // Repeated runs also arrive as aggregates such as mean and standard deviation; of
            // these the median alone is kept.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            // The library derives this counter from the SetBytesProcessed() call in main's lambda.
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            // The function name is the registered one, without the suffixes for repetitions or
            // aggregates, so the key is for example "parse/canada.json/ng", as speed() is asked
            // for it.
            const std::string& name = run.run_name.function_name;
            if (median)
                medians[name] = it->second.value / 1e6;
            else
                single[name] = it->second.value / 1e6;
        }
    }
    // "op/file/library" -> MB/s: the median over the repetitions, else the one run.
    double speed(const std::string& name) const
    {
        auto m = medians.find(name);
        if (m != medians.end())
            return m->second;
        auto s = single.find(name);
        // 0 stands for "not measured", for instance when a filter left the benchmark out or its
        // run failed.
        return s == single.end() ? 0.0 : s->second;
    }

private:
    std::map<std::string, double> medians, single;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = dataDir();
    for (const char* file : kFiles) {
        std::string text = readFile(dir + "/" + file);
        if (text.empty()) {
            std::fprintf(stderr, "bench_ng_json: cannot read %s/%s\n", dir.c_str(), file);
            return 1;
        }
        documents()[file] = std::move(text);
    }

    const std::map<std::string, Fn> parse = {
        {"ng", parseNg}, {"nlohmann", parseNlohmann}, {"rapidjson", parseRapid}, {"qt", parseQt}};
    const std::map<std::string, Fn> write = {
        {"ng", writeNg}, {"nlohmann", writeNlohmann}, {"rapidjson", writeRapid}, {"qt", writeQt}};
    for (const char* op : {"parse", "write"}) {
        const auto& fns = std::string(op) == "parse" ? parse : write;
        for (const char* file : kFiles) {
            const std::string& text = documents()[file];
            for (const char* lib : kLibraries) {
                const Fn fn = fns.at(lib);
                // The lambda copies fn, a local of this loop, but refers to text, which lives in
                // documents().
                benchmark::RegisterBenchmark(
                    (std::string(op) + "/" + file + "/" + lib).c_str(),
                    [fn, &text](benchmark::State& state) {
                        fn(state, text);
                        // Set after the loop has ended, when iterations() is final. A text of
                        // 2,000,000 bytes handled 10 times in 0.1 s gives 200 MB/s.
                        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                static_cast<int64_t>(text.size()));
                    })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }

    // By default every measurement is repeated in random order and the medians are compared, so
    // a busy machine skews all libraries alike.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    // Tests for a prefix, so the flag is recognised with any value. If it is given, none of the
    // four defaults below is added.
    for (int i = 1; i < argc; ++i)
        repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    // Writable arrays, because the argument vector holds char* and a string literal doesn't
    // convert to that.
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    if (!repetitionsGiven) {
        // Placed right after the program name and before the user's own flags: the later of two
        // equal flags wins, so a minimum time given by the user still holds.
        args.insert(args.begin() + 1, {repetitions, interleave, aggregates, minTime});
    }
    // Counted before the closing null pointer is added, as argc doesn't include it either.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    // Has to finish before the table below, which reads the speeds the reporter collected.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-6s %-18s %10s %10s %10s %10s   %-9s %-9s %-9s\n", "op", "file", "ng MB/s",
                "nlohmann", "rapidjson", "qt", "ng/nloh", "ng/rapid", "ng/qt");
    for (const char* op : {"parse", "write"}) {
        for (const char* file : kFiles) {
            auto get = [&](const char* lib) {
                // Must build the name exactly as the registration above does, or the speed comes
                // back as 0.
                return reporter.speed(std::string(op) + "/" + file + "/" + lib);
            };
            const double ours = get("ng");
            if (ours <= 0)
                continue; // not measured in this run
            auto cell = [](double v, const char* format) {
                char buf[32];
                if (v > 0)
                    std::snprintf(buf, sizeof buf, format, v);
                else
                    std::snprintf(buf, sizeof buf, "-");
                return std::string(buf);
            };
            // Above 1 means ng is faster: 600 MB/s beside 400 MB/s gives 1.50. A library without a
            // measurement gives 0, which avoids a division by zero and is printed as "-" by cell.
            auto ratio = [&](const char* lib) { return get(lib) > 0 ? ours / get(lib) : 0.0; };
            std::printf("%-6s %-18s %10s %10s %10s %10s   %-9s %-9s %-9s\n", op, file,
                        cell(ours, "%.1f").c_str(), cell(get("nlohmann"), "%.1f").c_str(),
                        cell(get("rapidjson"), "%.1f").c_str(), cell(get("qt"), "%.1f").c_str(),
                        cell(ratio("nlohmann"), "%.2f").c_str(),
                        cell(ratio("rapidjson"), "%.2f").c_str(), cell(ratio("qt"), "%.2f").c_str());
        }
    }
    benchmark::Shutdown();
    return 0;
}
