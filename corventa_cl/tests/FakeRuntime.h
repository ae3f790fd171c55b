#pragma once

// A machine model behind the OpenCL function table: platforms, their devices and the answers
// of the runtime, including the failures real drivers show.

#include "rz/cl/Functions.h"

#include <map>
#include <string>
#include <vector>

struct FakeDevice
{
    std::string name;
    std::string vendor;
    std::string version;
    cl_device_type type = CL_DEVICE_TYPE_GPU;
    cl_bool hostUnified = CL_FALSE;
    bool unterminated = false;             // texts come without their NUL
    std::map<cl_device_info, cl_int> fail; // queries that answer with an error
};

struct FakePlatform
{
    std::vector<FakeDevice> devices;
    cl_int deviceCountResult = CL_SUCCESS; // e.g. CL_DEVICE_NOT_FOUND
};

struct FakeMachine
{
    std::vector<FakePlatform> platforms;
    cl_int platformCountResult = CL_SUCCESS; // e.g. -1001 from a loader without platforms

    cl_platform_id platformId(size_t p) const;
    cl_device_id deviceId(size_t p, size_t d) const;
};

// Makes `machine` the OpenCL runtime while it lives.
class FakeRuntime
{
public:
    explicit FakeRuntime(const FakeMachine& machine);
    ~FakeRuntime();
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

private:
    rz::cl::Functions m_table;
    rz::cl::ScopedFunctions m_scope{m_table}; // installs the table filled by the constructor
};

FakeDevice cpu(const std::string& name, const std::string& vendor = "VendorA",
               const std::string& version = "OpenCL 1.2 Driver", cl_bool unified = CL_TRUE);
FakeDevice gpu(const std::string& name, cl_bool unified, const std::string& vendor = "VendorA",
               const std::string& version = "OpenCL 1.2 Driver");
