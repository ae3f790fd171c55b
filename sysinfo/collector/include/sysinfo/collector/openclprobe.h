#pragma once

#include <cstdint>
#include <string>

#include "rz/cl/OpenCL.h"

class SystemInfo;

// The four OpenCL query entry points the probe uses, all from one library.
struct OpenClEntryPoints
{
    using GetPlatformIDs = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    using GetDeviceIDs = cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*,
                                    cl_uint*);
    using GetPlatformInfo = cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*);
    using GetDeviceInfo = cl_int (*)(cl_device_id, cl_device_info, size_t, void*, size_t*);

    GetPlatformIDs clGetPlatformIDs = nullptr;
    GetDeviceIDs clGetDeviceIDs = nullptr;
    GetPlatformInfo clGetPlatformInfo = nullptr;
    GetDeviceInfo clGetDeviceInfo = nullptr;

    // A text property, read within the size the runtime reports, cleaned of surrounding white
    // space and with inner runs made one blank; empty on any failure.
    std::string platformInfoString(cl_platform_id platform, cl_platform_info query) const;
    std::string deviceInfoString(cl_device_id device, cl_device_info query) const;
    // One numeric device property (4 or 8 bytes); 0 when the query fails.
    uint32_t deviceInfoUint(cl_device_id device, cl_device_info query) const;
    uint64_t deviceInfoSize(cl_device_id device, cl_device_info query) const;
    uint64_t deviceInfoUlong(cl_device_id device, cl_device_info query) const;
};

// The OpenCL runtime's library, bound by name.
constexpr const char kOpenClLibrary[] = "libOpenCL.so.1";

// Loads the library by name (it stays loaded for the life of the process) and takes the four
// entry points from that library only, never from another loaded module that exports the same
// names. 0 when all four were found, 1 otherwise (the table is then cleared).
int loadOpenClEntryPoints(OpenClEntryPoints& table, const char* library = kOpenClLibrary);

// Loads the entry points and writes "api/cl/available" and, with a runtime, every platform and
// device. Never throws.
void probeOpenCl(OpenClEntryPoints& table, SystemInfo& info, const char* library = kOpenClLibrary);

// The platform and device keys of a loaded table (the probe after "api/cl/available" = "YES").
// Never throws: a failure that is not the runtime's own (no memory) ends the writing.
void writeOpenClPlatforms(const OpenClEntryPoints& table, SystemInfo& info);

// The text of a bit field: the names of the set flags, separated by single blanks.
std::string clFlagNames(uint64_t bits, const char* const* names, const uint64_t* flags,
                        size_t count);
