#pragma once

// A model of an OpenCL machine behind the function table, for tests: platforms with their
// texts, devices with their properties, and the failures real drivers show. Install it with
// rz::cl::fake::Runtime; while it lives, discovery (and any code calling through
// rz::cl::activeFunctions) sees this machine. One fake runtime at a time.

#include "rz/cl/Functions.h"

#include <map>
#include <string>
#include <vector>

namespace rz {
namespace cl {
namespace fake {

struct Device
{
    // The raw answer of each query, as the runtime would copy it out.
    std::map<cl_device_info, std::vector<unsigned char>> properties;
    // Queries that answer with an error code instead.
    std::map<cl_device_info, cl_int> failures;

    // A text property; `terminated` false leaves out the NUL, as some drivers do.
    Device& text(cl_device_info query, const std::string& value, bool terminated = true);
    Device& boolean(cl_device_info query, bool value);      // cl_bool
    Device& uint(cl_device_info query, cl_uint value);      // cl_uint and enumerations
    Device& ulong(cl_device_info query, cl_ulong value);    // cl_ulong and bit fields
    Device& size(cl_device_info query, size_t value);       // size_t
    Device& sizes(cl_device_info query, const std::vector<size_t>& values);
    Device& fail(cl_device_info query, cl_int result);
};

struct Platform
{
    std::map<cl_platform_info, std::string> texts;
    std::map<cl_platform_info, cl_int> failures;
    std::vector<Device> devices;
    cl_int deviceCountResult = CL_SUCCESS; // e.g. CL_DEVICE_NOT_FOUND for a platform without devices
};

struct Machine
{
    std::vector<Platform> platforms;
    cl_int platformCountResult = CL_SUCCESS; // e.g. -1001 from a loader without platforms

    cl_platform_id platformId(size_t platform) const;
    cl_device_id deviceId(size_t platform, size_t device) const;
};

// Makes `machine` the OpenCL runtime while it lives. The machine must outlive it and must not
// change shape (the ids point into it).
class Runtime
{
public:
    explicit Runtime(const Machine& machine);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    const Functions& functions() const { return m_table; }

private:
    Functions m_table;
    ScopedFunctions m_scope{m_table}; // installs the table the constructor fills
};

// A device with name, vendor, version, type and host-unified memory set.
Device device(cl_device_type type, const std::string& name, const std::string& vendor,
              const std::string& version, bool hostUnified);
Device cpu(const std::string& name, const std::string& vendor = "VendorA",
           const std::string& version = "OpenCL 1.2 Driver", bool hostUnified = true);
Device gpu(const std::string& name, bool hostUnified, const std::string& vendor = "VendorA",
           const std::string& version = "OpenCL 1.2 Driver");

} // namespace fake
} // namespace cl
} // namespace rz
