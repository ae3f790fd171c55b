#pragma once

#include "tfw/version.h"

#include <string>
#include <vector>

namespace ng {
class JsonValue;
}

namespace tfw {

// Compute API of a test; the JSON texts are "UNSET", "CL", "CS", "RS".
enum ComputeApi : int
{
    UNSET = 0,
    CL = 1,
    CS = 2,
    RS = 3
};

struct GraphicsConfig
{
    int red_size = 5;
    int green_size = 6;
    int blue_size = 5;
    int depth_size = 16;
    int alpha_size = -1;
    int stencil_size = -1;
    int samples = -1;
    bool exact = false;
};

struct GraphicsSettings
{
    std::vector<Version> versions;
    GraphicsConfig config;
    bool fullscreen = false;
};

struct ComputeSettings
{
    ComputeApi type = UNSET;
    int config_index = 0; // index of the chosen device configuration, set by the run page
    int iter_count = -1;
    bool dump = false;
    bool warmup = true;
    bool fastmath = true;
    bool verify = false;
    float verifyEps = 0.0f;
};

struct Environment
{
    int width = 0;
    int height = 0;
    std::string read_path;
    std::string write_path;
    GraphicsSettings graphics;
    ComputeSettings compute;
    std::string locale;
};

// Everything a test needs to run, as the benchmark service sends it, completed by the run page.
struct Descriptor
{
    int version = 1;
    std::string test_id;
    std::string factory_method; // the factory is "create_test_" + factory_method
    Environment env;
    std::string raw_config;     // JSON text of the test's own configuration
    std::string data_prefix;
    std::vector<std::string> preload_libs;

    // The JSON text a test receives in configure; pretty when compact is 0.
    std::string toJsonString(int compact) const;
};

bool operator==(const GraphicsConfig& a, const GraphicsConfig& b);
bool operator==(const GraphicsSettings& a, const GraphicsSettings& b);
bool operator==(const ComputeSettings& a, const ComputeSettings& b);
bool operator==(const Environment& a, const Environment& b);
bool operator==(const Descriptor& a, const Descriptor& b);

// Reads into the record in place: members absent from the document keep their values, "env"
// replaces the whole environment. Parse each descriptor into a fresh record unless the old
// values are wanted. Throws std::runtime_error naming the offending field.
void fromJson(const ng::JsonValue& json, Descriptor& out);

// Parses json and reads it into out. Every failure gives false and its text in *error
// (when error is not null); out may then hold what was read before the failure.
bool fromJsonString(const std::string& json, Descriptor& out, std::string* error);

} // namespace tfw
