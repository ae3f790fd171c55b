// Discovery against the installed OpenCL runtime (ICD loader with PoCL). The loader reads its
// environment once per process, so each suite runs in its own process with its own
// environment (see CMakeLists.txt); run by hand, a suite skips unless its environment is set.

#include "rz/cl/Base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Compares the whole value, so "pthread pthread" does not pass for "pthread". An unset variable
// counts as no match, which makes the suites skip instead of fail.
bool environmentIs(const char* name, const char* value)
{
    const char* actual = std::getenv(name);
    return actual && std::strcmp(actual, value) == 0;
}

// A device text read straight from the runtime, to derive what the configuration must show.
std::string rawText(cl_device_id device, cl_device_info query)
{
    const rz::cl::Functions* cl = rz::cl::runtimeFunctions();
    size_t size = 0;
    // The usual two-step query of OpenCL: the first call asks only for the size, the second fills
    // a buffer of that size.
    EXPECT_EQ(cl->getDeviceInfo(device, query, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(cl->getDeviceInfo(device, query, size, &text[0], nullptr), CL_SUCCESS);
    // The reported size includes the closing NUL, which must not end up in the string. If there
    // were none, find() would return npos and substr() would keep the whole text.
    return text.substr(0, text.find('\0'));
}

// What the runtime itself says about a device, with its texts already cleaned, as the basis for
// the expected configuration.
struct RealDevice
{
    std::string name;
    std::string vendor;
    bool hostUnified;
};

// Looks at the first platform only and keeps the runtime's device order, which the tests rely on
// when they match devices[i] with configs[i]. The checks are EXPECT because ASSERT can't be used
// in a function that returns a value.
std::vector<RealDevice> realDevices()
{
    const rz::cl::Functions* cl = rz::cl::runtimeFunctions();
    cl_platform_id platform = nullptr;
    EXPECT_EQ(cl->getPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_uint count = 0;
    EXPECT_EQ(cl->getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_device_id> ids(count);
    EXPECT_EQ(cl->getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr),
              CL_SUCCESS);
    std::vector<RealDevice> devices;
    for (cl_device_id id : ids) {
        cl_bool unified = CL_FALSE;
        EXPECT_EQ(cl->getDeviceInfo(id, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof(unified), &unified,
                                    nullptr),
                  CL_SUCCESS);
        // The texts go through cleanText() because the configuration names have their whitespace
        // collapsed; raw texts could differ in spacing alone.
        devices.push_back({rz::cl::cleanText(rawText(id, CL_DEVICE_NAME)),
                           rz::cl::cleanText(rawText(id, CL_DEVICE_VENDOR)), unified != CL_FALSE});
    }
    return devices;
}

// PoCL reports the host processor's maker as the device vendor; its CPU device runs on Intel
// and AMD processors alike.
void expectCpuConfiguration(const ConfigInfo& config, const RealDevice& device)
{
    EXPECT_EQ(config.name, device.vendor + ": " + device.name);
    EXPECT_EQ(config.type, "CPU");
    EXPECT_TRUE(config.available) << config.comment;
    EXPECT_EQ(config.comment, "");
    // Set where the test runs with a processor of another maker put in its place.
    const char* vendor = std::getenv("CORVENTA_EXPECT_CPU_VENDOR");
    // A variable that is set but empty counts as unset, so the vendor is compared only where a
    // value is given.
    if (vendor && *vendor) {
        EXPECT_EQ(device.vendor, vendor);
    }
}

// Covers the binding of the real library: the bound table is complete and active, a failed binding
// leaves a table incomplete, and a temporary replacement gives way to the bound table again.
TEST(Runtime, LoadsTheInstalledLoader)
{
    EXPECT_TRUE(rz::cl::canLoadRuntime());
    const rz::cl::Functions* bound = rz::cl::runtimeFunctions();
    // Must stop the test on null, since the next line dereferences the pointer.
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(bound->complete());
    EXPECT_EQ(rz::cl::activeFunctions(), bound);

    rz::cl::Functions table;
    EXPECT_FALSE(rz::cl::bindLibrary("libcorventa-missing-opencl.so.1", table));
    EXPECT_FALSE(table.complete());
    EXPECT_FALSE(rz::cl::bindLibrary("libdl.so.2", table)); // loads, but exports no OpenCL
    EXPECT_FALSE(table.complete());

    {
        // An empty table is enough here, as only its address is compared and nothing is called
        // through it.
        const rz::cl::Functions replacement;
        rz::cl::ScopedFunctions scope(replacement);
        EXPECT_EQ(rz::cl::activeFunctions(), &replacement);
    }
    EXPECT_EQ(rz::cl::activeFunctions(), bound);
}

// With one device there is nothing to group, so the list must hold just the device's own entry,
// whatever it says about shared memory.
TEST(PoclSingle, TheCpuDeviceBecomesOneConfiguration)
{
    if (!environmentIs("POCL_DEVICES", "pthread"))
        GTEST_SKIP() << "needs POCL_DEVICES=pthread";
    const std::vector<RealDevice> devices = realDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name.rfind("pthread", 0), 0u) << devices[0].name;
    EXPECT_FALSE(devices[0].vendor.empty());

    const std::vector<ConfigInfo> configs = rz::cl::listConfigs();
    ASSERT_EQ(configs.size(), 1u);
    expectCpuConfiguration(configs[0], devices[0]);
}

TEST(PoclPair, TwoIdenticalDevicesAreGrouped)
{
    if (!environmentIs("POCL_DEVICES", "pthread pthread"))
        GTEST_SKIP() << "needs POCL_DEVICES=\"pthread pthread\"";
    const std::vector<RealDevice> devices = realDevices();
    ASSERT_EQ(devices.size(), 2u);
    // Equal names are what the "(x2)" group rests on, so the test stops here if the runtime names
    // its two devices differently.
    ASSERT_EQ(devices[0].name, devices[1].name);

    const std::vector<ConfigInfo> configs = rz::cl::listConfigs();
    // The shared-memory group appears only if both devices report unified memory. The list then
    // has four entries, two devices and two groups, and otherwise three.
    const bool shared = devices[0].hostUnified && devices[1].hostUnified;
    ASSERT_EQ(configs.size(), shared ? 4u : 3u);
    expectCpuConfiguration(configs[0], devices[0]);
    expectCpuConfiguration(configs[1], devices[1]);
    EXPECT_EQ(configs[2].name, devices[0].vendor + ": " + devices[0].name + " (x2)");
    EXPECT_EQ(configs[2].type, "mGPU");
    EXPECT_EQ(configs[2].available, configs[0].available);
    if (shared) {
        EXPECT_EQ(configs[3].name,
                  devices[1].vendor + ": " + devices[0].name + " + " + devices[1].name);
        EXPECT_EQ(configs[3].type, "CPU-iGPU");
        // The shared-memory group follows its last member, here the second device.
        EXPECT_EQ(configs[3].available, configs[1].available);
    }
}

// The runtime loads and has a platform, but its device query answers CL_DEVICE_NOT_FOUND. That
// must be logged and end in an empty list.
TEST(PoclNoDevices, APlatformWithoutDevicesGivesNoConfiguration)
{
    if (!environmentIs("POCL_DEVICES", "cpu"))
        GTEST_SKIP() << "needs POCL_DEVICES=cpu";
    testing::internal::CaptureStdout();
    std::vector<ConfigInfo> configs;
    EXPECT_NO_THROW(configs = rz::cl::listConfigs());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(configs.empty());
    // Searches for the message instead of comparing the whole output, so other text on standard
    // output does not matter.
    EXPECT_NE(out.find("[ERROR]: OpenCL error CL_DEVICE_NOT_FOUND [-1]\nfile: unknown, line: 0\n"),
              std::string::npos)
        << out;
}

TEST(NoPlatforms, AnEmptyVendorFolderGivesNoConfiguration)
{
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    if (!vendors || std::strstr(vendors, "empty") == nullptr)
        GTEST_SKIP() << "needs OCL_ICD_VENDORS pointing at an empty folder";
    // The loader library can be loaded even though the folder gives it no platform, so an empty
    // list does not mean a missing runtime.
    EXPECT_TRUE(rz::cl::canLoadRuntime());
    testing::internal::CaptureStdout();
    std::vector<ConfigInfo> configs;
    EXPECT_NO_THROW(configs = rz::cl::listConfigs());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(configs.empty());
    // Only the general wording is checked, which leaves open the code the loader answers with.
    EXPECT_NE(out.find("OpenCL error"), std::string::npos) << out;
}

} // namespace
