/*
 * Drives the OpenCL probe through a table of function pointers, so that most tests run against an
 * in-memory runtime instead of a real one. A test fills g_platforms, passes fakeTable() to
 * writeOpenClPlatforms and checks the keys written to a SystemInfo. The fake functions read
 * g_platforms at call time, so it must be set before the probe runs. The last tests cover a
 * missing library, a library without the entry points and the runtime installed on the machine.
 */
#include <gtest/gtest.h>

#include <CL/cl_ext.h>

#include <cstring>
#include <map>
#include <vector>

#include <sysinfo/collector/openclprobe.h>
#include <sysinfo/systeminfo.h>

#include "conformance/keyconformance.h"

namespace {

// A fake runtime: platforms with devices, each device a table of property bytes.
struct FakeDevice {
    // Raw reply bytes by query; std::string serves as a byte buffer and may hold zeros. A query
    // without an entry fails with CL_INVALID_VALUE.
    std::map<cl_device_info, std::string> properties;
};
struct FakePlatform {
    std::map<cl_platform_info, std::string> texts;
    // Makes listing the devices fail while the platform's texts stay readable.
    bool listFails = false;
    std::vector<FakeDevice> devices;
};
// Global because the entry points are plain function pointers and cannot carry state. Tests assign
// the whole vector, which discards what an earlier test left.
std::vector<FakePlatform> g_platforms;

// Handles are numbers in disguise and are never dereferenced. The added 1 keeps the first
// platform's handle from being null.
cl_platform_id platformId(size_t i) { return reinterpret_cast<cl_platform_id>(i + 1); }
size_t platformIndex(cl_platform_id p) { return reinterpret_cast<size_t>(p) - 1; }
// Packs both indexes into one handle: platform 1, device 2 gives 202, which fakeDeviceInfo splits
// again. This holds for fewer than 100 devices per platform.
cl_device_id deviceId(size_t p, size_t d) { return reinterpret_cast<cl_device_id>((p + 1) * 100 + d); }

// Follows the OpenCL two-call pattern: a call with a null value asks for the size, a second one
// fetches the bytes.
cl_int copyOut(const std::string& bytes, size_t size, void* value, size_t* ret)
{
    // The full size is reported even when the buffer turns out to be too small.
    if (ret)
        *ret = bytes.size();
    if (value) {
        // A short buffer gets an error and no bytes, never a truncated reply.
        if (size < bytes.size())
            return CL_INVALID_VALUE;
        std::memcpy(value, bytes.data(), bytes.size());
    }
    return CL_SUCCESS;
}

cl_int fakePlatformIds(cl_uint n, cl_platform_id* ids, cl_uint* count)
{
    // The count is the total and is not capped by n, so a caller can ask with n = 0 and then size
    // its array.
    if (count)
        *count = static_cast<cl_uint>(g_platforms.size());
    for (cl_uint i = 0; ids && i < n && i < g_platforms.size(); ++i)
        ids[i] = platformId(i);
    return CL_SUCCESS;
}

// The requested device type is ignored, so the whole list comes back whatever the caller asks for.
cl_int fakeDeviceIds(cl_platform_id p, cl_device_type, cl_uint n, cl_device_id* ids, cl_uint* count)
{
    const FakePlatform& platform = g_platforms.at(platformIndex(p));
    // Returns before count is written, so the caller has just the error code to go by.
    if (platform.listFails)
        return CL_INVALID_PLATFORM;
    if (count)
        *count = static_cast<cl_uint>(platform.devices.size());
    for (cl_uint i = 0; ids && i < n && i < platform.devices.size(); ++i)
        ids[i] = deviceId(platformIndex(p), i);
    return CL_SUCCESS;
}

cl_int fakePlatformInfo(cl_platform_id p, cl_platform_info q, size_t size, void* value, size_t* ret)
{
    const auto& texts = g_platforms.at(platformIndex(p)).texts;
    const auto it = texts.find(q);
    // An unknown query leaves ret and value untouched.
    return it == texts.end() ? CL_INVALID_VALUE : copyOut(it->second, size, value, ret);
}

cl_int fakeDeviceInfo(cl_device_id d, cl_device_info q, size_t size, void* value, size_t* ret)
{
    const size_t id = reinterpret_cast<size_t>(d);
    // Handle 202 gives platform 202 / 100 - 1 = 1 and device 202 % 100 = 2. at() throws on a
    // handle that was never given out.
    const auto& props = g_platforms.at(id / 100 - 1).devices.at(id % 100).properties;
    const auto it = props.find(q);
    return it == props.end() ? CL_INVALID_VALUE : copyOut(it->second, size, value, ret);
}

template <typename T>
std::string bytes(T value)
{
    // Copies the value in the machine's own byte order, as a runtime would write it into the
    // caller's buffer.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Keeps the closing NUL in the bytes, because OpenCL counts it in the reported size: "Broken"
// takes 7 bytes.
std::string text(const char* s) { return std::string(s, std::strlen(s) + 1); }

OpenClEntryPoints fakeTable()
{
    OpenClEntryPoints t;
    t.clGetPlatformIDs = fakePlatformIds;
    t.clGetDeviceIDs = fakeDeviceIds;
    t.clGetPlatformInfo = fakePlatformInfo;
    t.clGetDeviceInfo = fakeDeviceInfo;
    return t;
}

// The config bytes for double and half are present whatever the extensions say, so the extensions
// text alone decides whether two such devices are reported differently.
FakeDevice cpuDevice(const char* extensions)
{
    FakeDevice d;
    // Mixed whitespace at the ends and inside; the probe is expected to reduce it to "Fake CPU
    // device".
    d.properties[CL_DEVICE_NAME] = text("  Fake\tCPU \r\n device ");
    d.properties[CL_DEVICE_EXTENSIONS] = text(extensions);
    // Two bits at once, to show that a bit field becomes a list of names separated by spaces.
    d.properties[CL_DEVICE_TYPE] = bytes<cl_ulong>(CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT);
    d.properties[CL_DEVICE_SINGLE_FP_CONFIG] =
        bytes<cl_ulong>(CL_FP_DENORM | CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST);
    // The soft-float bit is set here and for half below, yet it is expected in the output for half
    // alone.
    d.properties[CL_DEVICE_DOUBLE_FP_CONFIG] = bytes<cl_ulong>(CL_FP_FMA | CL_FP_SOFT_FLOAT);
    d.properties[CL_DEVICE_HALF_FP_CONFIG] = bytes<cl_ulong>(CL_FP_SOFT_FLOAT);
    // 2^33 does not fit in 32 bits, so a value narrowed on the way would show.
    d.properties[CL_DEVICE_GLOBAL_MEM_SIZE] = bytes<cl_ulong>(1ull << 33);
    // Zero is a named value for the cache type and is written as CL_NONE. For the local memory
    // type, set to zero next, the key is left out.
    d.properties[CL_DEVICE_GLOBAL_MEM_CACHE_TYPE] = bytes<cl_uint>(0);
    d.properties[CL_DEVICE_LOCAL_MEM_TYPE] = bytes<cl_uint>(0);
    d.properties[CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS] = bytes<cl_uint>(3);
    // The reply is an array of size_t back to back, with as many elements as the dimensions
    // property says.
    const size_t sizes[3] = {4096, 4096, 64};
    d.properties[CL_DEVICE_MAX_WORK_ITEM_SIZES] =
        std::string(reinterpret_cast<const char*>(sizes), sizeof sizes);
    // 4294967301, one step past the 32-bit range plus 5, to pin down how a size is narrowed to an
    // int key.
    d.properties[CL_DEVICE_MAX_WORK_GROUP_SIZE] = bytes<size_t>((1ull << 32) + 5);
    d.properties[CL_DEVICE_IMAGE_SUPPORT] = bytes<cl_uint>(1);
    return d;
}

// Covers text clean-up, bit-field names, optional keys and unreadable properties in one pass; the
// second device differs from the first in its extensions alone.
TEST(OpenClProbe, OnePlatformWithTwoDevices)
{
    FakePlatform p;
    p.texts[CL_PLATFORM_NAME] = text(" Portable  Computing\tLanguage ");
    p.devices = {cpuDevice("cl_khr_fp64 cl_khr_fp16"), cpuDevice("cl_khr_icd")};
    g_platforms = {p};
    SystemInfo info;
    writeOpenClPlatforms(fakeTable(), info);

    EXPECT_EQ(info.getInt("api/cl/platform_count"), 1);
    EXPECT_EQ(info.getInt("api/cl/platforms/0/device_count"), 2);
    EXPECT_EQ(info.getInt("api/cl/overall_device_count"), 2);
    EXPECT_EQ(info.getString("api/cl/platforms/0/name"), "Portable Computing Language");
    EXPECT_TRUE(info.has("api/cl/platforms/0/vendor"));  // unreadable: written empty
    EXPECT_EQ(info.getString("api/cl/platforms/0/vendor"), "");

    const std::string d0 = "api/cl/platforms/0/devices/0/";
    const std::string d1 = "api/cl/platforms/0/devices/1/";
    EXPECT_EQ(info.getString(d0 + "name"), "Fake CPU device");
    EXPECT_EQ(info.getString(d0 + "type"), "CL_DEVICE_TYPE_CPU CL_DEVICE_TYPE_DEFAULT");
    EXPECT_EQ(info.getString(d0 + "single_fp_config"),
              "CL_FP_DENORM CL_FP_INF_NAN CL_FP_ROUND_TO_NEAREST");
    EXPECT_EQ(info.getString(d0 + "double_fp_config"), "CL_FP_FMA");  // no soft float for double
    EXPECT_EQ(info.getString(d0 + "half_fp_config"), "CL_FP_SOFT_FLOAT");
    // This device does answer both config queries, so the keys are missing because cl_khr_fp64 and
    // cl_khr_fp16 are not among its extensions.
    EXPECT_FALSE(info.has(d1 + "double_fp_config"));
    EXPECT_FALSE(info.has(d1 + "half_fp_config"));
    // The type is checked as well as the value, since it is part of the stored document.
    EXPECT_EQ(info.find(d0 + "global_mem_size")->type(), "long");
    EXPECT_EQ(info.getLong(d0 + "global_mem_size"), int64_t(1) << 33);
    EXPECT_EQ(info.getString(d0 + "global_mem_cache_type"), "CL_NONE");
    EXPECT_FALSE(info.has(d0 + "local_mem_type"));
    EXPECT_EQ(info.getString(d0 + "max_work_item_sizes"), "4096 4096 64");
    EXPECT_EQ(info.getInt(d0 + "max_work_group_size"), 5);  // taken modulo 2^32
    EXPECT_TRUE(info.getBool(d0 + "image_support"));
    // cpuDevice sets no such property: a failed yes/no query reads as false.
    EXPECT_FALSE(info.getBool(d0 + "compiler_available"));
    EXPECT_EQ(info.getString(d0 + "execution_capabilities"), "");  // unreadable
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(info).empty());
}

TEST(OpenClProbe, APlatformWhoseDevicesCannotBeListed)
{
    FakePlatform broken;
    broken.texts[CL_PLATFORM_NAME] = text("Broken");
    // The name still works, so the platform must appear in the result with its texts but without
    // devices.
    broken.listFails = true;
    FakePlatform good;
    good.devices = {cpuDevice(""), cpuDevice(""), cpuDevice("")};
    g_platforms = {broken, good};
    SystemInfo info;
    writeOpenClPlatforms(fakeTable(), info);
    // The broken platform is counted and keeps index 0, so the good one stays at index 1.
    EXPECT_EQ(info.getInt("api/cl/platform_count"), 2);
    EXPECT_EQ(info.getString("api/cl/platforms/0/name"), "Broken");
    EXPECT_FALSE(info.has("api/cl/platforms/0/device_count"));
    EXPECT_FALSE(info.has("api/cl/platforms/0/devices/0/name"));
    EXPECT_EQ(info.getInt("api/cl/platforms/1/device_count"), 3);
    // The failed listing adds nothing to the sum: 3 devices, all from the second platform.
    EXPECT_EQ(info.getInt("api/cl/overall_device_count"), 3);
    // A device without dimensions gets no work-item sizes.
    g_platforms = {good};
    // The sizes reply itself stays in place, so its absence from the output shows that it depends
    // on the dimensions. Device 1 is left whole for comparison.
    g_platforms[0].devices[0].properties.erase(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS);
    SystemInfo again;
    writeOpenClPlatforms(fakeTable(), again);
    EXPECT_FALSE(again.has("api/cl/platforms/0/devices/0/max_work_item_sizes"));
    EXPECT_TRUE(again.has("api/cl/platforms/0/devices/1/max_work_item_sizes"));
}

// Each key and the query it holds.
struct Query {
    const char* key;
    // Platform and device query constants share this one type, as both are cl_uint values.
    cl_uint query;
};
// These tables pair keys with queries independently of the probe. A key added to the probe needs a
// row here to be covered.
const Query kPlatformTexts[] = {{"name", CL_PLATFORM_NAME}, {"vendor", CL_PLATFORM_VENDOR},
                                {"profile", CL_PLATFORM_PROFILE}, {"version", CL_PLATFORM_VERSION},
                                {"extensions", CL_PLATFORM_EXTENSIONS}};
const Query kDeviceTexts[] = {{"extensions", CL_DEVICE_EXTENSIONS},
                              {"name", CL_DEVICE_NAME},
                              {"profile", CL_DEVICE_PROFILE},
                              {"vendor", CL_DEVICE_VENDOR},
                              {"version", CL_DEVICE_VERSION},
                              {"driver_version", CL_DRIVER_VERSION},
                              {"opencl_c_version", CL_DEVICE_OPENCL_C_VERSION}};
// Kept apart from the numbers because a yes/no reply cannot be made unique for each key.
const Query kDeviceBools[] = {{"compiler_available", CL_DEVICE_COMPILER_AVAILABLE},
                              {"endian_little", CL_DEVICE_ENDIAN_LITTLE},
                              {"error_correction_support", CL_DEVICE_ERROR_CORRECTION_SUPPORT},
                              {"host_unified_memory", CL_DEVICE_HOST_UNIFIED_MEMORY},
                              {"image_support", CL_DEVICE_IMAGE_SUPPORT}};
// Replies of type size_t that are read back as int keys.
const Query kDeviceSizes[] = {{"image2d_max_height", CL_DEVICE_IMAGE2D_MAX_HEIGHT},
                              {"image2d_max_width", CL_DEVICE_IMAGE2D_MAX_WIDTH},
                              {"image3d_max_depth", CL_DEVICE_IMAGE3D_MAX_DEPTH},
                              {"image3d_max_height", CL_DEVICE_IMAGE3D_MAX_HEIGHT},
                              {"image3d_max_width", CL_DEVICE_IMAGE3D_MAX_WIDTH},
                              {"max_parameter_size", CL_DEVICE_MAX_PARAMETER_SIZE},
                              {"max_work_group_size", CL_DEVICE_MAX_WORK_GROUP_SIZE},
                              {"profiling_timer_resolution", CL_DEVICE_PROFILING_TIMER_RESOLUTION}};
// Replies of type cl_uint. The bytes must be built with that width, as size_t replies are longer
// on 64-bit machines.
const Query kDeviceUints[] = {{"address_bits", CL_DEVICE_ADDRESS_BITS},
                              {"global_mem_cacheline_size", CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE},
                              {"max_clock_frequency", CL_DEVICE_MAX_CLOCK_FREQUENCY},
                              {"max_compute_units", CL_DEVICE_MAX_COMPUTE_UNITS},
                              {"max_constant_args", CL_DEVICE_MAX_CONSTANT_ARGS},
                              {"max_read_image_args", CL_DEVICE_MAX_READ_IMAGE_ARGS},
                              {"max_samplers", CL_DEVICE_MAX_SAMPLERS},
                              {"max_work_item_dimensions", CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS},
                              {"max_write_image_args", CL_DEVICE_MAX_WRITE_IMAGE_ARGS},
                              {"mem_base_addr_align", CL_DEVICE_MEM_BASE_ADDR_ALIGN},
                              {"min_data_type_align_size", CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE},
                              {"native_vector_width_char", CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR},
                              {"native_vector_width_double", CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE},
                              {"native_vector_width_float", CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT},
                              {"native_vector_width_half", CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF},
                              {"native_vector_width_int", CL_DEVICE_NATIVE_VECTOR_WIDTH_INT},
                              {"native_vector_width_long", CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG},
                              {"native_vector_width_short", CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT},
                              {"preferred_vector_width_char", CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR},
                              {"preferred_vector_width_double", CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE},
                              {"preferred_vector_width_float", CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT},
                              {"preferred_vector_width_half", CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF},
                              {"preferred_vector_width_int", CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT},
                              {"preferred_vector_width_long", CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG},
                              {"preferred_vector_width_short", CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT}};
// Replies of type cl_ulong that are read back as long keys.
const Query kDeviceLongs[] = {{"global_mem_cache_size", CL_DEVICE_GLOBAL_MEM_CACHE_SIZE},
                              {"global_mem_size", CL_DEVICE_GLOBAL_MEM_SIZE},
                              {"local_mem_size", CL_DEVICE_LOCAL_MEM_SIZE},
                              {"max_constant_buffer_size", CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE},
                              {"max_mem_alloc_size", CL_DEVICE_MAX_MEM_ALLOC_SIZE}};

// A reply that only this query gets.
std::string replyTo(cl_uint query) { return "reply to query " + std::to_string(query); }

TEST(OpenClProbe, EveryKeyHoldsTheReplyToItsOwnQuery)
{
    // A device that answers every query with a value of its own, so that a key read with
    // another key's query shows.
    FakePlatform p;
    for (const Query& q : kPlatformTexts)
        p.texts[q.query] = text(replyTo(q.query).c_str());
    FakeDevice d;
    for (const Query& q : kDeviceTexts)
        d.properties[q.query] = text(replyTo(q.query).c_str());
    // One counter runs through the three numeric tables: the 8 sizes get 1001 to 1008, the 25
    // uints 2009 to 2033 and the 5 longs 2^40 + 34 to 2^40 + 38. No two replies are equal.
    cl_uint n = 0;
    for (const Query& q : kDeviceSizes)
        d.properties[q.query] = bytes<size_t>(1000 + ++n);
    // max_work_item_dimensions gets 2016 this way, though the device has no work-item sizes to
    // give; the probe has to cope with that too.
    for (const Query& q : kDeviceUints)
        d.properties[q.query] = bytes<cl_uint>(2000 + ++n);
    // The 2^40 part would be lost if a long were cut to 32 bits.
    for (const Query& q : kDeviceLongs)
        d.properties[q.query] = bytes<cl_ulong>((1ull << 40) + ++n);
    p.devices = {d};
    g_platforms = {p};
    SystemInfo info;
    writeOpenClPlatforms(fakeTable(), info);

    const std::string platform = "api/cl/platforms/0/", device = platform + "devices/0/";
    for (const Query& q : kPlatformTexts)
        EXPECT_EQ(info.getString(platform + q.key), replyTo(q.query)) << q.key;
    for (const Query& q : kDeviceTexts)
        EXPECT_EQ(info.getString(device + q.key), replyTo(q.query)) << q.key;
    // Restarts the count so that the checks rebuild the same numbers. The three loops must keep
    // the order of the filling loops above.
    n = 0;
    for (const Query& q : kDeviceSizes)
        EXPECT_EQ(info.getInt(device + q.key), int(1000 + ++n)) << q.key;
    for (const Query& q : kDeviceUints)
        EXPECT_EQ(info.getInt(device + q.key), int(2000 + ++n)) << q.key;
    for (const Query& q : kDeviceLongs)
        EXPECT_EQ(info.getLong(device + q.key), int64_t((1ull << 40) + ++n)) << q.key;

    // Truth has two values: one query true at a time.
    for (const Query& on : kDeviceBools) {
        // Changes the copy in g_platforms, since the fakes no longer see p or d. The other yes/no
        // queries have no reply and so read as false.
        g_platforms[0].devices[0].properties[on.query] = bytes<cl_uint>(1);
        SystemInfo one;
        writeOpenClPlatforms(fakeTable(), one);
        for (const Query& q : kDeviceBools)
            EXPECT_EQ(one.getBool(device + q.key), q.query == on.query) << q.key << " with " << on.key << " true";
        // Removed again, so that the next round also has exactly one true query.
        g_platforms[0].devices[0].properties.erase(on.query);
    }
}

// A runtime that claims an absurd text size, about 2^63 bytes on a 64-bit machine.
cl_int hugeText(cl_platform_id, cl_platform_info, size_t size, void* value, size_t* ret)
{
    if (ret)
        *ret = ~size_t(0) / 2;
    // Asking for the size succeeds and fetching the text fails, so the bad size reaches the caller
    // as a valid answer.
    return value && size ? CL_INVALID_VALUE : CL_SUCCESS;
}

cl_int unterminatedText(cl_platform_id, cl_platform_info, size_t size, void* value, size_t* ret)
{
    if (ret)
        *ret = 4;
    // Copies no more than the caller's buffer holds: with a size of 3 it writes "ABC".
    if (value)
        std::memcpy(value, "ABCD", size < 4 ? size : 4);  // no NUL within the reported size
    return CL_SUCCESS;
}

TEST(OpenClProbe, TextsStayWithinTheReportedSize)
{
    OpenClEntryPoints t = fakeTable();
    // Replaces one entry in a local table. The replacement ignores the platform handle, so the
    // contents of g_platforms do not matter here.
    t.clGetPlatformInfo = unterminatedText;
    // The length must come from the reported size, as a search for a NUL would run past the four
    // bytes.
    EXPECT_EQ(t.platformInfoString(platformId(0), CL_PLATFORM_NAME), "ABCD");
    t.clGetPlatformInfo = hugeText;
    // A size that cannot be allocated must end as an empty text, not as an exception.
    EXPECT_EQ(t.platformInfoString(platformId(0), CL_PLATFORM_NAME), "");
}

TEST(OpenClProbe, NoRuntime)
{
    OpenClEntryPoints table;
    SystemInfo info;
    probeOpenCl(table, info, "libNoSuchOpenCL.so.1");
    EXPECT_EQ(info.getString("api/cl/available"), "NO");
    // The availability key is the single entry: no counts or platform keys are written without a
    // runtime.
    EXPECT_EQ(info.size(), 1u);
    // A library that loads but does not itself export the entry points.
    EXPECT_EQ(loadOpenClEntryPoints(table, "libm.so.6"), 1);
    // A failed load must leave no pointer that a caller might use.
    EXPECT_EQ(table.clGetPlatformIDs, nullptr);
}

// Needs an installed OpenCL runtime with a CPU device. Its checks are loose because names and
// numbers depend on the machine.
TEST(OpenClProbe, RealRuntimeWithPocl)
{
    OpenClEntryPoints table;
    SystemInfo info;
    probeOpenCl(table, info);
    // An assert, since without a runtime the loops below would have nothing to check.
    ASSERT_EQ(info.getString("api/cl/available"), "YES");
    ASSERT_GE(info.getInt("api/cl/platform_count"), 1);
    bool cpu = false;
    for (int i = 0; i < info.getInt("api/cl/platform_count"); ++i) {
        // Rebuilds the key prefixes from the written counts, so a gap in the numbering would show
        // as an empty name or a zero.
        const std::string p = "api/cl/platforms/" + std::to_string(i) + "/";
        for (int j = 0; j < info.getInt(p + "device_count"); ++j) {
            const std::string d = p + "devices/" + std::to_string(j) + "/";
            EXPECT_FALSE(info.getString(d + "name").empty());
            EXPECT_GT(info.getInt(d + "max_compute_units"), 0);
            EXPECT_GT(info.getLong(d + "global_mem_size"), 0);
            // Stays true once one device on one of the platforms has reported the CPU type; other
            // devices may be of another type.
            cpu = cpu || info.getString(d + "type").find("CL_DEVICE_TYPE_CPU") != std::string::npos;
        }
    }
    EXPECT_TRUE(cpu);
    EXPECT_GE(info.getInt("api/cl/overall_device_count"), 1);
    // The same document check as for the fake runtime, here on real replies.
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(info).empty());
}

}  // namespace
