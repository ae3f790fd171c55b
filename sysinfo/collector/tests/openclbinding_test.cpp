// A module of the process (this test program, as a test plug-in could) exports the OpenCL entry
// point names itself; the probe must still take them from the runtime library it loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <sysinfo/collector/openclprobe.h>

extern "C" {
// The four fakes need default visibility so that a dynamic symbol lookup can find them. The test
// compares their addresses and does not depend on their replies.
__attribute__((visibility("default"))) cl_int clGetPlatformIDs(cl_uint, cl_platform_id*, cl_uint*)
{
    return CL_INVALID_VALUE;
}
__attribute__((visibility("default"))) cl_int clGetDeviceIDs(cl_platform_id, cl_device_type,
                                                             cl_uint, cl_device_id*, cl_uint*)
{
    return CL_INVALID_VALUE;
}
__attribute__((visibility("default"))) cl_int clGetPlatformInfo(cl_platform_id, cl_platform_info,
                                                                size_t, void*, size_t*)
{
    return CL_INVALID_VALUE;
}
__attribute__((visibility("default"))) cl_int clGetDeviceInfo(cl_device_id, cl_device_info,
                                                              size_t, void*, size_t*)
{
    return CL_INVALID_VALUE;
}
}

namespace {

std::string moduleOf(void* symbol)
{
    Dl_info where{};
    // A failed lookup gives an empty string, which cannot contain "libOpenCL", so the caller's
    // expectation fails cleanly.
    return dladdr(symbol, &where) && where.dli_fname ? where.dli_fname : "";
}

TEST(OpenClBinding, EntryPointsComeFromTheLoadedRuntimeOnly)
{
    // Precondition: a process-wide lookup must find this program's function first. Otherwise a
    // loader that searched globally would pass unnoticed.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "clGetPlatformIDs"), reinterpret_cast<void*>(&clGetPlatformIDs));
    OpenClEntryPoints table;
    // Zero means success. This needs an OpenCL runtime on the machine, and the assert stops the
    // test before an unfilled table is compared.
    ASSERT_EQ(loadOpenClEntryPoints(table), 0);
    // Same order as fakes below, since index k pairs the two.
    const void* loaded[] = {reinterpret_cast<void*>(table.clGetPlatformIDs),
                            reinterpret_cast<void*>(table.clGetDeviceIDs),
                            reinterpret_cast<void*>(table.clGetPlatformInfo),
                            reinterpret_cast<void*>(table.clGetDeviceInfo)};
    const void* fakes[] = {reinterpret_cast<void*>(&clGetPlatformIDs),
                           reinterpret_cast<void*>(&clGetDeviceIDs),
                           reinterpret_cast<void*>(&clGetPlatformInfo),
                           reinterpret_cast<void*>(&clGetDeviceInfo)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NE(loaded[k], fakes[k]) << k;
        // Being different from the fake is not enough: a null pointer or a function from a third
        // module would differ too.
        EXPECT_NE(moduleOf(const_cast<void*>(loaded[k])).find("libOpenCL"), std::string::npos)
            << moduleOf(const_cast<void*>(loaded[k]));
    }
}

}  // namespace
