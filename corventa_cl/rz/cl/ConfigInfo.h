#pragma once

#include <string>

// One device configuration offered for a benchmark run. Its position in the list that
// rz::cl::listConfigs returns is the configuration index a test receives.
struct ConfigInfo
{
    std::string name;    // "<vendor>: <device name>", or a group name
    std::string type;    // "CPU", "iGPU", "dGPU", "ACC", "mGPU", "CPU-iGPU" or empty
    bool available = true;
    std::string comment; // dictionary key of the reason when not available, else empty
};
