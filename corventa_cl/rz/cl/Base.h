#pragma once

// OpenCL device discovery: turns the machine's OpenCL devices into the device configurations
// a user chooses from.

#include "rz/cl/ConfigInfo.h"
#include "rz/cl/Exception.h"
#include "rz/cl/Functions.h"
#include "rz/cl/OpenCL.h"
#include "rz/cl/Text.h"

#include <string>
#include <vector>

namespace rz {
namespace cl {

// The entry a ConfigInfo is made from: one device, or the members of a group.
struct DeviceRecord
{
    std::string name;
    std::string vendor;
    std::string type;
    bool supported = true;
    std::string status;
    int platformIndex = 0;                 // position of the platform in the runtime's list
    cl_platform_id platform = nullptr;
    std::vector<cl_device_id> devices;
};

// What a run on one device of a selected configuration needs to create its context.
struct ContextDescriptor
{
    cl_device_id device = nullptr;
    std::vector<cl_context_properties> properties; // CL_CONTEXT_PLATFORM, platform, 0
    int configIndex = -1;
    int platformIndex = 0;
    int deviceIndex = 0; // position of the device within the configuration
    bool flag1 = false;  // the caller's flags, passed through unchanged
    bool flag2 = false;
};

// Every configuration of the machine: the single devices of all platforms, then the groups.
// Throws Exception when an OpenCL call fails.
std::vector<ConfigInfo> listConfigs();

// Fills `configs` with every configuration. For the configuration at `selected` (-1: none),
// fills `descriptors`, when given, with one context descriptor per device. On an exception
// `configs` and `descriptors` are left unchanged.
void enumerateConfigs(std::vector<ConfigInfo>& configs, int selected, bool flag1, bool flag2,
                      std::vector<ContextDescriptor>* descriptors = nullptr);

// "CPU", "iGPU" (GPU sharing memory with the host), "dGPU", "ACC", or empty.
std::string deviceTypeString(cl_device_id device);

// Throws Exception for any result other than CL_SUCCESS.
void checkError(cl_int result, const char* file, int line);

} // namespace cl
} // namespace rz
