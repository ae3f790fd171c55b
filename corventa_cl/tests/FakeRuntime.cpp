/*
 * Plays an OpenCL machine for tests from plain structs. FakeRuntime points `current` at a
 * FakeMachine and fills a function table with the callbacks below. Listing platforms reads
 * `current`; the device callbacks work from ids, which are addresses of the machine's own
 * elements. The machine therefore has to stay alive, with its vectors unchanged, for as long as
 * ids are in use.
 */
#include "FakeRuntime.h"

#include <cstring>

namespace {

// Set and cleared by FakeRuntime; getPlatformIDs dereferences it, so that callback needs a living
// FakeRuntime.
const FakeMachine* current = nullptr;

const FakeDevice* device(cl_device_id id)
{
    return reinterpret_cast<const FakeDevice*>(id);
}

const FakePlatform* platform(cl_platform_id id)
{
    return reinterpret_cast<const FakePlatform*>(id);
}

// The size is written before the buffer is checked, so a call with too small a buffer gets
// CL_INVALID_VALUE and still learns the size it needs.
cl_int answer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet)
{
    if (sizeRet)
        *sizeRet = size;
    if (value) {
        if (valueSize < size)
            return CL_INVALID_VALUE;
        std::memcpy(value, data, size);
    }
    return CL_SUCCESS;
}

cl_int CL_API_CALL getPlatformIDs(cl_uint numEntries, cl_platform_id* ids, cl_uint* count)
{
    // A configured failure comes before argument checks, so it shows up for any arguments.
    if (current->platformCountResult != CL_SUCCESS)
        return current->platformCountResult;
    if ((numEntries == 0 && ids) || (!ids && !count))
        return CL_INVALID_VALUE;
    const cl_uint n = static_cast<cl_uint>(current->platforms.size());
    if (count)
        *count = n;
    for (cl_uint i = 0; ids && i < numEntries && i < n; ++i)
        ids[i] = current->platformId(i);
    return CL_SUCCESS;
}

cl_int CL_API_CALL getPlatformInfo(cl_platform_id, cl_platform_info, size_t, void*, size_t*)
{
    // Platform texts are not modelled: every such query fails, whatever the platform.
    return CL_INVALID_VALUE;
}

cl_int CL_API_CALL getDeviceIDs(cl_platform_id id, cl_device_type type, cl_uint numEntries,
                                cl_device_id* ids, cl_uint* count)
{
    const FakePlatform* p = platform(id);
    if (type != CL_DEVICE_TYPE_ALL)
        return CL_INVALID_DEVICE_TYPE;
    if (p->deviceCountResult != CL_SUCCESS)
        return p->deviceCountResult;
    if ((numEntries == 0 && ids) || (!ids && !count))
        return CL_INVALID_VALUE;
    const cl_uint n = static_cast<cl_uint>(p->devices.size());
    if (count)
        *count = n;
    // Writes no more than the caller has room for, while the count reports all devices.
    for (cl_uint i = 0; ids && i < numEntries && i < n; ++i)
        ids[i] = reinterpret_cast<cl_device_id>(const_cast<FakeDevice*>(&p->devices[i]));
    return CL_SUCCESS;
}

cl_int CL_API_CALL getDeviceInfo(cl_device_id id, cl_device_info query, size_t valueSize,
                                 void* value, size_t* sizeRet)
{
    const FakeDevice* d = device(id);
    // Failures are checked before the fields, so one query can fail while the device's others
    // still answer.
    const auto failure = d->fail.find(query);
    if (failure != d->fail.end())
        return failure->second;

    // `unterminated` applies to all three texts of the device: "GPU" is answered with 3 bytes
    // instead of 4.
    const auto text = [&](const std::string& s) {
        return answer(s.c_str(), s.size() + (d->unterminated ? 0 : 1), valueSize, value, sizeRet);
    };
    switch (query) {
    case CL_DEVICE_NAME:
        return text(d->name);
    case CL_DEVICE_VENDOR:
        return text(d->vendor);
    case CL_DEVICE_VERSION:
        return text(d->version);
    case CL_DEVICE_TYPE:
        // The answer's size is that of the field, so changing the field's type changes what
        // callers receive.
        return answer(&d->type, sizeof(d->type), valueSize, value, sizeRet);
    case CL_DEVICE_HOST_UNIFIED_MEMORY:
        return answer(&d->hostUnified, sizeof(d->hostUnified), valueSize, value, sizeRet);
    default:
        return CL_INVALID_VALUE;
    }
}

} // namespace

cl_platform_id FakeMachine::platformId(size_t p) const
{
    // The index is not checked and must be below the number of platforms.
    return reinterpret_cast<cl_platform_id>(const_cast<FakePlatform*>(&platforms[p]));
}

cl_device_id FakeMachine::deviceId(size_t p, size_t d) const
{
    return reinterpret_cast<cl_device_id>(const_cast<FakeDevice*>(&platforms[p].devices[d]));
}

FakeRuntime::FakeRuntime(const FakeMachine& machine)
{
    current = &machine;
    m_table.getPlatformIDs = getPlatformIDs;
    m_table.getPlatformInfo = getPlatformInfo;
    m_table.getDeviceIDs = getDeviceIDs;
    m_table.getDeviceInfo = getDeviceInfo;
}

// A second FakeRuntime would share `current`, and destroying either one clears it for both.
FakeRuntime::~FakeRuntime()
{
    current = nullptr;
}

FakeDevice cpu(const std::string& name, const std::string& vendor, const std::string& version,
               cl_bool unified)
{
    FakeDevice d;
    d.name = name;
    d.vendor = vendor;
    d.version = version;
    d.type = CL_DEVICE_TYPE_CPU;
    d.hostUnified = unified;
    return d;
}

// Differs from cpu in the device type and in taking `unified` as the second argument.
FakeDevice gpu(const std::string& name, cl_bool unified, const std::string& vendor,
               const std::string& version)
{
    FakeDevice d;
    d.name = name;
    d.vendor = vendor;
    d.version = version;
    d.type = CL_DEVICE_TYPE_GPU;
    d.hostUnified = unified;
    return d;
}
