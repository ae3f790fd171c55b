#pragma once

#include <string>
#include <vector>

namespace ng {
class JsonValue;
}

namespace tfw {

// JSON texts "OK", "INCOMPATIBLE", "CANCELLED", "FAILED".
enum ResultStatus : int
{
    OK = 0,
    INCOMPATIBLE = 1,
    CANCELLED = 2,
    FAILED = 3
};

// The OpenCL side of a result.
struct ComputeResult
{
    int configId = -1;
    int platformId = -1;
    int deviceId = -1;
    int iteration_count = -1;
    std::string device_vendor;
    std::string device_name;
    std::string device_type;
    std::string device_driver;

    void toJson(ng::JsonValue& object) const;
};

// The graphics side of a result.
struct GfxResult
{
    double fps = -1;
    int frame_count = -1;
    int egl_config_id = -1;
    std::vector<int> frametimes;
    std::string renderer;
    std::string graphics_version;
    int surface_width = -1;
    int surface_height = -1;
    std::vector<std::string> extra_data;

    void toJson(ng::JsonValue& object) const;
};

// One measured result.
struct ResultItem
{
    int version = 1;
    std::string test_id;
    int result_id = -1;
    ResultStatus status = OK;
    std::string error_string;
    double score = -1;
    std::string unit;
    int load_time = -1;
    int elapsed_time = -1;
    int measured_time = -1;
    GfxResult gfx_result;
    ComputeResult compute_result;

    // Writes the members into object; the compute and graphics parts only when they hold data.
    void toJson(ng::JsonValue& object) const;
    // "OK", "INCOMPATIBLE", "CANCELLED" or "FAILED"; empty for any other code.
    std::string statusString() const;
};

// The results of one test run, in document order.
struct TestResult
{
    std::vector<ResultItem> results;

    // The text of {"results": [...]}; pretty when compact is 0.
    std::string toJsonString(int compact) const;
};

// One TestResult per test of a run, or the best results over all sessions.
using TestResultList = std::vector<TestResult>;

bool operator==(const ComputeResult& a, const ComputeResult& b);
bool operator==(const GfxResult& a, const GfxResult& b);
bool operator==(const ResultItem& a, const ResultItem& b);
bool operator==(const TestResult& a, const TestResult& b);

// Readers: throw std::runtime_error naming the offending field by its path. results is
// emptied first; items read before a failing one stay in it.
void fromJson(const ng::JsonValue& json, TestResult& out);
void fromJson(const ng::JsonValue& json, ResultItem& out);
void fromJson(const ng::JsonValue& json, ComputeResult& out);
void fromJson(const ng::JsonValue& json, GfxResult& out);

// Parses json and reads it into out. Every failure gives false and its text in *error
// (when error is not null).
bool fromJsonString(const std::string& json, TestResult& out, std::string* error);

} // namespace tfw
