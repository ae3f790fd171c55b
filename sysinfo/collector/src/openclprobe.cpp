/*
 * Binds an OpenCL runtime while the program runs and writes what it reports about its platforms
 * and devices into a SystemInfo document. The table of four function pointers is filled first, and
 * the rest works through that table, so nothing here needs the runtime at link time. Control then
 * goes from the platform list to each platform's devices, with property tables pairing a document
 * key with an OpenCL query. A failed property query gives an empty text or 0 instead of stopping
 * the walk, while a failed platform or device listing skips that part. Running out of memory
 * during the walk ends the writing but keeps the keys already set.
 */
#include <sysinfo/collector/openclprobe.h>

#include <dlfcn.h>
#include <link.h>

#include <CL/cl_ext.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <ng/log.h>

#include "rz/cl/Base.h"
#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

namespace K = SystemInfoKeys;

namespace {

// A reported text size above this is no text but a broken runtime.
constexpr size_t kMaxTextSize = 16u << 20;

std::string cleaned(const std::string& text)
{
    return collapseWhitespace(text, " ", rz::cl::whitespace);
}

// Keys get the same white space cleaning as the values. The index is the platform's zero-based
// position in the list the runtime returned.
std::string platformKey(unsigned i, const char* name)
{
    return cleaned(K::clPlatformKey(i, name));
}

// Here i is the platform's index and j the device's index within that platform, so j starts at 0
// again for each platform.
std::string deviceKey(unsigned i, unsigned j, const char* name)
{
    return cleaned(K::clDeviceKey(i, j, name));
}

// Reads a text in the usual two OpenCL steps: the first call asks only for the size, the second
// fills a buffer of that size. The query is any callable taking size, buffer and returned size,
// which lets platform and device texts share this code.
template <typename Query>
std::string readText(Query query)
{
    size_t size = 0;
    // The limit is checked before the buffer is allocated, so an absurd size gives an empty text
    // and not a huge allocation.
    if (query(0, nullptr, &size) != CL_SUCCESS || size == 0 || size > kMaxTextSize)
        return {};
    // OpenCL counts the terminating NUL in the size: "Foo" is reported as 4, the buffer gets 5
    // bytes and strnlen later finds 3. A runtime that leaves out the NUL still gets its whole text
    // read, since the search stops at the reported size.
    std::vector<char> buffer(size + 1, '\0');
    if (query(size, buffer.data(), nullptr) != CL_SUCCESS)
        return {};
    // Up to the first NUL within the reported size; the extra byte stays NUL.
    return cleaned(std::string(buffer.data(), strnlen(buffer.data(), size)));
}

// The symbol, when it belongs to the library of the handle itself.
void* ownSymbol(void* handle, const char* name)
{
    // A lookup through a handle also searches the libraries that this one depends on, so a hit
    // alone doesn't show which module the function comes from.
    void* symbol = dlsym(handle, name);
    if (!symbol)
        return nullptr;
    struct link_map* map = nullptr;
    Dl_info where{};
    // Compares the path of the module that contains the symbol's address with the path of the
    // module behind the handle. If either can't be determined, the symbol counts as not found,
    // which makes the whole load fail.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(symbol, &where) ||
        !where.dli_fname || std::strcmp(where.dli_fname, map->l_name) != 0)
        return nullptr;
    return symbol;
}

// The names and flags arrays are parallel: entry k of one belongs to entry k of the other, and
// callers pass the count by hand. CL_FP_SOFT_FLOAT must stay last, because the double precision
// call passes 6 to leave it out.
const char* const kFpNames[] = {"CL_FP_DENORM", "CL_FP_INF_NAN", "CL_FP_ROUND_TO_NEAREST",
                                "CL_FP_ROUND_TO_ZERO", "CL_FP_ROUND_TO_INF", "CL_FP_FMA",
                                "CL_FP_SOFT_FLOAT"};
const uint64_t kFpFlags[] = {CL_FP_DENORM, CL_FP_INF_NAN, CL_FP_ROUND_TO_NEAREST,
                             CL_FP_ROUND_TO_ZERO, CL_FP_ROUND_TO_INF, CL_FP_FMA,
                             CL_FP_SOFT_FLOAT};
const char* const kExecNames[] = {"CL_EXEC_KERNEL", "CL_EXEC_NATIVE_KERNEL"};
const uint64_t kExecFlags[] = {CL_EXEC_KERNEL, CL_EXEC_NATIVE_KERNEL};
const char* const kQueueNames[] = {"CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE",
                                   "CL_QUEUE_PROFILING_ENABLE"};
const uint64_t kQueueFlags[] = {CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_QUEUE_PROFILING_ENABLE};
// The order here sets the order in the text. A GPU that is also the default device gives
// "CL_DEVICE_TYPE_GPU CL_DEVICE_TYPE_DEFAULT", although the default flag is the lower bit.
const char* const kTypeNames[] = {"CL_DEVICE_TYPE_CPU", "CL_DEVICE_TYPE_GPU",
                                  "CL_DEVICE_TYPE_ACCELERATOR", "CL_DEVICE_TYPE_DEFAULT"};
const uint64_t kTypeFlags[] = {CL_DEVICE_TYPE_CPU, CL_DEVICE_TYPE_GPU, CL_DEVICE_TYPE_ACCELERATOR,
                               CL_DEVICE_TYPE_DEFAULT};

// One document key and the query that supplies its value. The table an entry stands in decides the
// width it is read with, so it must match the type OpenCL defines for the query: an 8-byte
// property placed in kUints would be refused for its too small buffer and be written as 0.
struct Property
{
    const char* key;
    cl_device_info query;
};

const Property kTexts[] = {
    {K::kClDevExtensions, CL_DEVICE_EXTENSIONS},   {K::kClDevName, CL_DEVICE_NAME},
    {K::kClDevProfile, CL_DEVICE_PROFILE},         {K::kClDevVendor, CL_DEVICE_VENDOR},
    {K::kClDevVersion, CL_DEVICE_VERSION},         {K::kClDevDriverVersion, CL_DRIVER_VERSION},
    {K::kClDevOpenClCVersion, CL_DEVICE_OPENCL_C_VERSION},
};
// cl_bool has the width of cl_uint, so these are read as 32-bit numbers and any non-zero value
// counts as true. A failed query therefore gives false.
const Property kBools[] = {
    {K::kClDevCompilerAvailable, CL_DEVICE_COMPILER_AVAILABLE},
    {K::kClDevEndianLittle, CL_DEVICE_ENDIAN_LITTLE},
    {K::kClDevErrorCorrectionSupport, CL_DEVICE_ERROR_CORRECTION_SUPPORT},
    {K::kClDevHostUnifiedMemory, CL_DEVICE_HOST_UNIFIED_MEMORY},
    {K::kClDevImageSupport, CL_DEVICE_IMAGE_SUPPORT},
};
// Properties that OpenCL returns as size_t, whose width follows the platform.
const Property kSizes[] = {
    {K::kClDevImage2dMaxHeight, CL_DEVICE_IMAGE2D_MAX_HEIGHT},
    {K::kClDevImage2dMaxWidth, CL_DEVICE_IMAGE2D_MAX_WIDTH},
    {K::kClDevImage3dMaxDepth, CL_DEVICE_IMAGE3D_MAX_DEPTH},
    {K::kClDevImage3dMaxHeight, CL_DEVICE_IMAGE3D_MAX_HEIGHT},
    {K::kClDevImage3dMaxWidth, CL_DEVICE_IMAGE3D_MAX_WIDTH},
    {K::kClDevMaxParameterSize, CL_DEVICE_MAX_PARAMETER_SIZE},
    {K::kClDevMaxWorkGroupSize, CL_DEVICE_MAX_WORK_GROUP_SIZE},
    {K::kClDevProfilingTimerResolution, CL_DEVICE_PROFILING_TIMER_RESOLUTION},
};
const Property kUints[] = {
    {K::kClDevAddressBits, CL_DEVICE_ADDRESS_BITS},
    {K::kClDevGlobalMemCachelineSize, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE},
    {K::kClDevMaxClockFrequency, CL_DEVICE_MAX_CLOCK_FREQUENCY},
    {K::kClDevMaxComputeUnits, CL_DEVICE_MAX_COMPUTE_UNITS},
    {K::kClDevMaxConstantArgs, CL_DEVICE_MAX_CONSTANT_ARGS},
    {K::kClDevMaxReadImageArgs, CL_DEVICE_MAX_READ_IMAGE_ARGS},
    {K::kClDevMaxSamplers, CL_DEVICE_MAX_SAMPLERS},
    {K::kClDevMaxWorkItemDimensions, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS},
    {K::kClDevMaxWriteImageArgs, CL_DEVICE_MAX_WRITE_IMAGE_ARGS},
    {K::kClDevMemBaseAddrAlign, CL_DEVICE_MEM_BASE_ADDR_ALIGN},
    {K::kClDevMinDataTypeAlignSize, CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE},
    {K::kClDevNativeVectorWidthChar, CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR},
    {K::kClDevNativeVectorWidthDouble, CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE},
    {K::kClDevNativeVectorWidthFloat, CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT},
    {K::kClDevNativeVectorWidthHalf, CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF},
    {K::kClDevNativeVectorWidthInt, CL_DEVICE_NATIVE_VECTOR_WIDTH_INT},
    {K::kClDevNativeVectorWidthLong, CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG},
    {K::kClDevNativeVectorWidthShort, CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT},
    {K::kClDevPreferredVectorWidthChar, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR},
    {K::kClDevPreferredVectorWidthDouble, CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE},
    {K::kClDevPreferredVectorWidthFloat, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT},
    {K::kClDevPreferredVectorWidthHalf, CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF},
    {K::kClDevPreferredVectorWidthInt, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT},
    {K::kClDevPreferredVectorWidthLong, CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG},
    {K::kClDevPreferredVectorWidthShort, CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT},
};
// Properties that OpenCL returns as cl_ulong, 8 bytes on every platform. Memory sizes belong here
// because they can exceed 32 bits.
const Property kLongs[] = {
    {K::kClDevGlobalMemCacheSize, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE},
    {K::kClDevGlobalMemSize, CL_DEVICE_GLOBAL_MEM_SIZE},
    {K::kClDevLocalMemSize, CL_DEVICE_LOCAL_MEM_SIZE},
    {K::kClDevMaxConstantBufferSize, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE},
    {K::kClDevMaxMemAllocSize, CL_DEVICE_MAX_MEM_ALLOC_SIZE},
};

// Writes all keys of one device. The text properties come first because the extension list read
// there decides at the end whether the double and half precision keys are written.
void writeDevice(const OpenClEntryPoints& cl, SystemInfo& info, unsigned i, unsigned j,
                 cl_device_id device)
{
    auto key = [&](const char* name) { return deviceKey(i, j, name); };
    std::string extensions;
    for (const Property& p : kTexts) {
        const std::string text = cl.deviceInfoString(device, p.query);
        if (p.query == CL_DEVICE_EXTENSIONS)
            extensions = text;
        info.setString(key(p.key), text);
    }
    for (const Property& p : kBools)
        info.setBool(key(p.key), cl.deviceInfoUint(device, p.query) != 0);
    // The value is written as an int, so just the low 32 bits of the size are kept; an image width
    // of 16384 passes unchanged.
    for (const Property& p : kSizes)
        info.setInt(key(p.key), static_cast<int>(static_cast<uint32_t>(
                                    cl.deviceInfoSize(device, p.query))));
    for (const Property& p : kUints)
        info.setInt(key(p.key), static_cast<int>(cl.deviceInfoUint(device, p.query)));
    for (const Property& p : kLongs)
        info.setLong(key(p.key), static_cast<int64_t>(cl.deviceInfoUlong(device, p.query)));

    // The number of dimensions sets how many sizes the next query returns, so it has to be read
    // first. When it is 0 or can't be read, the sizes key is left out.
    const uint32_t dimensions = cl.deviceInfoUint(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS);
    if (dimensions > 0) {
        std::vector<size_t> sizes(dimensions, 0);
        // This property is an array of size_t and so bypasses the single-value readers. On failure
        // the entries are zeroed again, in case the call had filled some of them. Three dimensions
        // of 1024, 1024 and 64 give "1024 1024 64".
        if (cl.clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizes.size() * sizeof(size_t),
                               sizes.data(), nullptr) != CL_SUCCESS)
            std::fill(sizes.begin(), sizes.end(), 0);
        std::string text;
        for (size_t d = 0; d < sizes.size(); ++d)
            text += (d ? " " : "") + std::to_string(static_cast<uint64_t>(sizes[d]));
        info.setString(key(K::kClDevMaxWorkItemSizes), text);
    }
    info.setString(key(K::kClDevExecutionCapabilities),
                   clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_EXECUTION_CAPABILITIES),
                               kExecNames, kExecFlags, 2));
    static const char* const cacheTypes[] = {"CL_NONE", "CL_READ_ONLY_CACHE",
                                             "CL_READ_WRITE_CACHE"};
    const uint32_t cache = cl.deviceInfoUint(device, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE);
    // The OpenCL values 0, 1 and 2 index the names directly, and the check keeps an unlisted value
    // from reading past the array; its key is then left out. A failed query reads as 0 and is
    // written as "CL_NONE".
    if (cache <= 2)
        info.setString(key(K::kClDevGlobalMemCacheType), cacheTypes[cache]);
    const uint32_t local = cl.deviceInfoUint(device, CL_DEVICE_LOCAL_MEM_TYPE);
    // CL_LOCAL is 1 and CL_GLOBAL is 2. Any other value, including the 0 of a failed query, leaves
    // the key out.
    if (local == 1 || local == 2)
        info.setString(key(K::kClDevLocalMemType), local == 1 ? "CL_LOCAL" : "CL_GLOBAL");
    info.setString(key(K::kClDevQueueProperties),
                   clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_QUEUE_PROPERTIES), kQueueNames,
                               kQueueFlags, 2));
    info.setString(key(K::kClDevSingleFpConfig),
                   clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_SINGLE_FP_CONFIG), kFpNames,
                               kFpFlags, 7));
    info.setString(key(K::kClDevType), clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_TYPE),
                                                   kTypeNames, kTypeFlags, 4));
    // The double precision query is made only for devices that list the extension. If the
    // extension text could not be read it is empty, and both this key and the half precision key
    // are skipped.
    if (extensions.find("cl_khr_fp64") != std::string::npos)
        info.setString(key(K::kClDevDoubleFpConfig),
                       clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_DOUBLE_FP_CONFIG),
                                   kFpNames, kFpFlags, 6));  // soft float is single precision only
    if (extensions.find("cl_khr_fp16") != std::string::npos)
        info.setString(key(K::kClDevHalfFpConfig),
                       clFlagNames(cl.deviceInfoUlong(device, CL_DEVICE_HALF_FP_CONFIG), kFpNames,
                                   kFpFlags, 7));
}

}  // namespace

// The lambda fixes the platform and the query, leaving readText the three arguments that differ
// between its size call and its data call.
std::string OpenClEntryPoints::platformInfoString(cl_platform_id platform,
                                                  cl_platform_info query) const
{
    if (!clGetPlatformInfo)
        return {};
    return readText([&](size_t size, void* value, size_t* ret) {
        return clGetPlatformInfo(platform, query, size, value, ret);
    });
}

std::string OpenClEntryPoints::deviceInfoString(cl_device_id device, cl_device_info query) const
{
    if (!clGetDeviceInfo)
        return {};
    return readText([&](size_t size, void* value, size_t* ret) {
        return clGetDeviceInfo(device, query, size, value, ret);
    });
}

// The size passed must cover the property's type, which is why there is one reader for each width.
// A result of 0 can mean a failed query as well as a real zero.
uint32_t OpenClEntryPoints::deviceInfoUint(cl_device_id device, cl_device_info query) const
{
    cl_uint value = 0;
    if (!clGetDeviceInfo || clGetDeviceInfo(device, query, sizeof value, &value, nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

// Reads into a size_t, as the runtime expects, and widens the result, so callers get 64 bits
// whatever the platform's width.
uint64_t OpenClEntryPoints::deviceInfoSize(cl_device_id device, cl_device_info query) const
{
    size_t value = 0;
    if (!clGetDeviceInfo || clGetDeviceInfo(device, query, sizeof value, &value, nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

uint64_t OpenClEntryPoints::deviceInfoUlong(cl_device_id device, cl_device_info query) const
{
    cl_ulong value = 0;
    if (!clGetDeviceInfo || clGetDeviceInfo(device, query, sizeof value, &value, nullptr) != CL_SUCCESS)
        return 0;
    return value;
}

// Both arrays must hold at least count entries. Bits without an entry are dropped, and no match
// gives an empty text. With the execution tables, bits 3 gives "CL_EXEC_KERNEL
// CL_EXEC_NATIVE_KERNEL".
std::string clFlagNames(uint64_t bits, const char* const* names, const uint64_t* flags,
                        size_t count)
{
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        if (bits & flags[k]) {
            text += names[k];
            text += ' ';
        }
    }
    // Each name was added with a blank after it, so the last one is removed.
    if (text.size() > 1)
        text.pop_back();
    return text;
}

int loadOpenClEntryPoints(OpenClEntryPoints& table, const char* library)
{
    // Cleared before anything can fail, so pointers from an earlier load don't survive a failed
    // one.
    table = OpenClEntryPoints();
    // Never closed: the runtime stays loaded for the life of the process.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 1;
    OpenClEntryPoints found;
    found.clGetPlatformIDs =
        reinterpret_cast<OpenClEntryPoints::GetPlatformIDs>(ownSymbol(handle, "clGetPlatformIDs"));
    found.clGetDeviceIDs =
        reinterpret_cast<OpenClEntryPoints::GetDeviceIDs>(ownSymbol(handle, "clGetDeviceIDs"));
    found.clGetPlatformInfo = reinterpret_cast<OpenClEntryPoints::GetPlatformInfo>(
        ownSymbol(handle, "clGetPlatformInfo"));
    found.clGetDeviceInfo =
        reinterpret_cast<OpenClEntryPoints::GetDeviceInfo>(ownSymbol(handle, "clGetDeviceInfo"));
    // The symbols are collected in a local table and copied only when all four are present. The
    // caller's table is thus either complete or empty, never partly filled.
    if (!found.clGetPlatformIDs || !found.clGetDeviceIDs || !found.clGetPlatformInfo ||
        !found.clGetDeviceInfo)
        return 1;
    table = found;
    return 0;
}

// Needs a table that loadOpenClEntryPoints filled successfully, since the listing functions are
// called without a null check.
void writeOpenClPlatforms(const OpenClEntryPoints& cl, SystemInfo& info)
{
    try {
        cl_uint count = 0;
        // The first call asks only for the number of platforms. With an error or none found, not
        // even the platform count is written.
        if (cl.clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
            return;
        std::vector<cl_platform_id> platforms(count);
        if (cl.clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS)
            return;
        info.setInt(K::kClPlatformCount, static_cast<int>(count));
        int total = 0;
        for (unsigned i = 0; i < count; ++i) {
            static constexpr struct { const char* key; cl_platform_info query; } texts[] = {
                {K::kClPlatformName, CL_PLATFORM_NAME},
                {K::kClPlatformVendor, CL_PLATFORM_VENDOR},
                {K::kClPlatformProfile, CL_PLATFORM_PROFILE},
                {K::kClPlatformVersion, CL_PLATFORM_VERSION},
                {K::kClPlatformExtensions, CL_PLATFORM_EXTENSIONS},
            };
            for (const auto& t : texts)
                info.setString(platformKey(i, t.key), cl.platformInfoString(platforms[i], t.query));
            cl_uint devices = 0;
            // OpenCL reports a platform without matching devices as an error, so such a platform
            // keeps its text keys but gets no device count, and the loop goes on to the next one.
            if (cl.clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) !=
                CL_SUCCESS)
                continue;
            std::vector<cl_device_id> ids(devices);
            // The second call is skipped for a count of 0, because OpenCL rejects a request for
            // zero entries; a device count of 0 is then written.
            if (devices > 0 && cl.clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, devices,
                                                 ids.data(), nullptr) != CL_SUCCESS)
                continue;
            total += static_cast<int>(devices);
            info.setInt(platformKey(i, K::kClDeviceCount), static_cast<int>(devices));
            for (unsigned j = 0; j < devices; ++j)
                writeDevice(cl, info, i, j, ids[j]);
            // Set after each platform whose devices were written, with the running total:
            // platforms with 2 and 1 devices write 2, then 3. If no platform gets this far, the
            // key is not written.
            info.setInt(K::kClOverallDeviceCount, total);
        }
    } catch (const std::exception& e) {
        // Only resource exhaustion gets here (a runtime reporting absurd counts or sizes).
        ng::log::write(ng::log::defaultLogger(), ng::log::WARN,
                       std::string("[SystemInfo]: OpenCL probe stopped: ") + e.what());
    }
}

void probeOpenCl(OpenClEntryPoints& table, SystemInfo& info, const char* library)
{
    if (loadOpenClEntryPoints(table, library) != 0) {
        info.setString(K::kClAvailable, K::kNo);
        return;
    }
    // "Available" means that the library and its four functions were found. It is set before the
    // platforms are listed, so it also holds for a runtime that then reports none.
    info.setString(K::kClAvailable, K::kYes);
    writeOpenClPlatforms(table, info);
}
