/*
 * Answers the OpenCL discovery calls from a Machine held in memory. Tests describe devices with
 * the chained Device setters, which store each answer as raw bytes, and a Runtime then publishes
 * four callbacks through its function table. Platform and device ids are plain addresses into the
 * Machine, so the info callbacks reach their data from the id alone, while listing platforms goes
 * through the shared `current` pointer. Configured failures take precedence over stored answers.
 */
#include "rz/cl/FakeRuntime.h"

#include <cstring>

namespace rz {
namespace cl {
namespace fake {

namespace {

// The OpenCL signatures carry no user data, so getPlatformIDs finds its machine here. Null
// whenever no Runtime is alive.
const Machine* current = nullptr;

// `count` is in elements, not bytes: two size_t values of 8 bytes become 16 bytes.
template <typename T>
std::vector<unsigned char> bytesOf(const T* values, size_t count)
{
    const unsigned char* first = reinterpret_cast<const unsigned char*>(values);
    return std::vector<unsigned char>(first, first + sizeof(T) * count);
}

// Supports the usual two-step query: a call with a null value learns the size, a second one
// fetches the bytes. A buffer that is too small gets an error and leaves both outputs untouched.
cl_int answer(const std::vector<unsigned char>& data, size_t valueSize, void* value,
              size_t* sizeRet)
{
    if (!value && !sizeRet)
        return CL_INVALID_VALUE;
    if (value) {
        if (valueSize < data.size())
            return CL_INVALID_VALUE;
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!data.empty())
            std::memcpy(value, data.data(), data.size());
    }
    if (sizeRet)
        *sizeRet = data.size();
    return CL_SUCCESS;
}

// Ids are the addresses of the modelled platforms and devices.
const Platform* platformOf(cl_platform_id id)
{
    return reinterpret_cast<const Platform*>(id);
}

const Device* deviceOf(cl_device_id id)
{
    return reinterpret_cast<const Device*>(id);
}

cl_int CL_API_CALL getPlatformIDs(cl_uint numEntries, cl_platform_id* ids, cl_uint* count)
{
    // Rejects a buffer with no room and a call that asks for nothing.
    if ((numEntries == 0 && ids) || (!ids && !count))
        return CL_INVALID_VALUE;
    if (current->platformCountResult != CL_SUCCESS)
        return current->platformCountResult;
    const cl_uint n = static_cast<cl_uint>(current->platforms.size());
    if (count)
        *count = n;
    // The count above is the full total even when fewer ids fit: with 3 platforms and room for 2,
    // two ids are written and the count is 3.
    for (cl_uint i = 0; ids && i < numEntries && i < n; ++i)
        ids[i] = current->platformId(i);
    return CL_SUCCESS;
}

cl_int CL_API_CALL getPlatformInfo(cl_platform_id id, cl_platform_info query, size_t valueSize,
                                   void* value, size_t* sizeRet)
{
    const Platform* platform = platformOf(id);
    if (!platform)
        return CL_INVALID_PLATFORM;
    // Looked up first, so a query that has both a failure and a text fails.
    const auto failure = platform->failures.find(query);
    if (failure != platform->failures.end())
        return failure->second;
    const auto text = platform->texts.find(query);
    if (text == platform->texts.end())
        return CL_INVALID_VALUE;
    // The extra byte is the terminating NUL, which c_str() guarantees; platform texts always carry
    // it.
    return answer(bytesOf(text->second.c_str(), text->second.size() + 1), valueSize, value,
                  sizeRet);
}

cl_int CL_API_CALL getDeviceIDs(cl_platform_id id, cl_device_type type, cl_uint numEntries,
                                cl_device_id* ids, cl_uint* count)
{
    const Platform* platform = platformOf(id);
    if (!platform)
        return CL_INVALID_PLATFORM;
    if (type != CL_DEVICE_TYPE_ALL)
        return CL_INVALID_DEVICE_TYPE; // the client asks for every type only
    if ((numEntries == 0 && ids) || (!ids && !count))
        return CL_INVALID_VALUE;
    if (platform->deviceCountResult != CL_SUCCESS)
        return platform->deviceCountResult;
    const cl_uint n = static_cast<cl_uint>(platform->devices.size());
    if (count)
        *count = n;
    // The id type is a pointer to non-const, hence the const_cast; the callbacks only read through
    // it.
    for (cl_uint i = 0; ids && i < numEntries && i < n; ++i)
        ids[i] = reinterpret_cast<cl_device_id>(const_cast<Device*>(&platform->devices[i]));
    return CL_SUCCESS;
}

cl_int CL_API_CALL getDeviceInfo(cl_device_id id, cl_device_info query, size_t valueSize,
                                 void* value, size_t* sizeRet)
{
    const Device* device = deviceOf(id);
    if (!device)
        return CL_INVALID_DEVICE;
    const auto failure = device->failures.find(query);
    if (failure != device->failures.end())
        return failure->second;
    const auto property = device->properties.find(query);
    // A property the test did not set is answered like a query the device does not know.
    if (property == device->properties.end())
        return CL_INVALID_VALUE;
    return answer(property->second, valueSize, value, sizeRet);
}

} // namespace

Device& Device::text(cl_device_info query, const std::string& value, bool terminated)
{
    // "GPU" is stored as 4 bytes when terminated and as 3 when not, and the reported size follows.
    properties[query] = bytesOf(value.c_str(), value.size() + (terminated ? 1 : 0));
    return *this;
}

Device& Device::boolean(cl_device_info query, bool value)
{
    // Converted first because cl_bool is a 4-byte integer; storing the C++ bool would give the
    // answer a different size.
    const cl_bool v = value ? CL_TRUE : CL_FALSE;
    properties[query] = bytesOf(&v, 1);
    return *this;
}

Device& Device::uint(cl_device_info query, cl_uint value)
{
    properties[query] = bytesOf(&value, 1);
    return *this;
}

Device& Device::ulong(cl_device_info query, cl_ulong value)
{
    properties[query] = bytesOf(&value, 1);
    return *this;
}

Device& Device::size(cl_device_info query, size_t value)
{
    properties[query] = bytesOf(&value, 1);
    return *this;
}

Device& Device::sizes(cl_device_info query, const std::vector<size_t>& values)
{
    properties[query] = bytesOf(values.data(), values.size());
    return *this;
}

Device& Device::fail(cl_device_info query, cl_int result)
{
    // Hides a stored property without removing it.
    failures[query] = result;
    return *this;
}

cl_platform_id Machine::platformId(size_t platform) const
{
    // at() throws std::out_of_range for a bad index instead of handing out a stray address.
    return reinterpret_cast<cl_platform_id>(const_cast<Platform*>(&platforms.at(platform)));
}

cl_device_id Machine::deviceId(size_t platform, size_t device) const
{
    return reinterpret_cast<cl_device_id>(
        const_cast<Device*>(&platforms.at(platform).devices.at(device)));
}

// m_scope is built before this body runs, so the table is already installed, with null entries,
// when it is filled here. It works because the scope holds the table's address, not a copy.
// Discovery may start only once construction is complete.
Runtime::Runtime(const Machine& machine)
{
    current = &machine;
    m_table.getPlatformIDs = getPlatformIDs;
    m_table.getPlatformInfo = getPlatformInfo;
    m_table.getDeviceIDs = getDeviceIDs;
    m_table.getDeviceInfo = getDeviceInfo;
}

// This body runs before m_scope puts the previous table back, so no discovery call may still be
// running when a Runtime is destroyed.
Runtime::~Runtime()
{
    current = nullptr;
}

Device device(cl_device_type type, const std::string& name, const std::string& vendor,
              const std::string& version, bool hostUnified)
{
    // Only these five properties are set; tests add others, or failures, on the returned device.
    Device d;
    d.text(CL_DEVICE_NAME, name)
        .text(CL_DEVICE_VENDOR, vendor)
        .text(CL_DEVICE_VERSION, version)
        .ulong(CL_DEVICE_TYPE, type)
        .boolean(CL_DEVICE_HOST_UNIFIED_MEMORY, hostUnified);
    return d;
}

Device cpu(const std::string& name, const std::string& vendor, const std::string& version,
           bool hostUnified)
{
    return device(CL_DEVICE_TYPE_CPU, name, vendor, version, hostUnified);
}

// hostUnified has no default here, unlike in cpu, because it is what separates an integrated GPU
// from a discrete one.
Device gpu(const std::string& name, bool hostUnified, const std::string& vendor,
           const std::string& version)
{
    return device(CL_DEVICE_TYPE_GPU, name, vendor, version, hostUnified);
}

} // namespace fake
} // namespace cl
} // namespace rz
