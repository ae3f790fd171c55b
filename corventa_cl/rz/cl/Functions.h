#pragma once

#include "rz/cl/OpenCL.h"

namespace rz {
namespace cl {

// The OpenCL entry points the client queries, as one replaceable table. Discovery calls
// through the active table: the runtime binding, or a table a test installs to model another
// machine.
struct Functions
{
    using GetPlatformIDs = cl_int(CL_API_CALL*)(cl_uint numEntries, cl_platform_id* platforms,
                                                 cl_uint* numPlatforms);
    using GetPlatformInfo = cl_int(CL_API_CALL*)(cl_platform_id platform, cl_platform_info name,
                                                  size_t valueSize, void* value,
                                                  size_t* valueSizeRet);
    using GetDeviceIDs = cl_int(CL_API_CALL*)(cl_platform_id platform, cl_device_type type,
                                               cl_uint numEntries, cl_device_id* devices,
                                               cl_uint* numDevices);
    using GetDeviceInfo = cl_int(CL_API_CALL*)(cl_device_id device, cl_device_info name,
                                                size_t valueSize, void* value,
                                                size_t* valueSizeRet);

    GetPlatformIDs getPlatformIDs = nullptr;
    GetPlatformInfo getPlatformInfo = nullptr;
    GetDeviceIDs getDeviceIDs = nullptr;
    GetDeviceInfo getDeviceInfo = nullptr;

    bool complete() const
    {
        return getPlatformIDs && getPlatformInfo && getDeviceIDs && getDeviceInfo;
    }
};

// The file name of the OpenCL ICD loader.
constexpr const char* runtimeLibraryName = "libOpenCL.so.1";

// Loads the named library and resolves all four entry points from it. On success the library
// stays loaded for the life of the process; on failure `out` is left unchanged.
bool bindLibrary(const char* fileName, Functions& out);

// The binding of the OpenCL runtime, made once on first use; null when the runtime cannot be
// loaded.
const Functions* runtimeFunctions();

// Whether the OpenCL runtime can be loaded (and stays loaded): the program's start condition.
bool canLoadRuntime();

// The table discovery calls through: the installed replacement, else the runtime binding;
// null when neither exists.
const Functions* activeFunctions();

// Installs a replacement table (not owned; it must outlive its use), or with null returns to
// the runtime binding.
void setFunctions(const Functions* replacement);

// Installs a replacement for the lifetime of the object and then restores the previous one.
class ScopedFunctions
{
public:
    explicit ScopedFunctions(const Functions& replacement);
    ~ScopedFunctions();
    ScopedFunctions(const ScopedFunctions&) = delete;
    ScopedFunctions& operator=(const ScopedFunctions&) = delete;

private:
    const Functions* m_previous;
};

} // namespace cl
} // namespace rz
