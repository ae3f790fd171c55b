#include "rz/cl/Base.h"

#include <cstring>
#include <map>

namespace rz {
namespace cl {

namespace {

constexpr const char* unknownSource = "unknown";

const Functions& functions()
{
    static const Functions none;
    const Functions* active = activeFunctions();
    return active ? *active : none;
}

// A text property, read in two calls. The text ends at the first NUL within the size the
// runtime reported, so a text without a terminator is not read past its end.
std::string deviceText(const Functions& cl, cl_device_id device, cl_device_info query,
                       const char* file, int line)
{
    size_t size = 0;
    checkError(cl.getDeviceInfo(device, query, 0, nullptr, &size), file, line);
    if (size == 0)
        return std::string();
    std::vector<char> buffer(size);
    checkError(cl.getDeviceInfo(device, query, size, buffer.data(), nullptr), file, line);
    std::string text(buffer.data(), size);
    const std::string::size_type nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return cleanText(text);
}

bool hostUnifiedMemory(const Functions& cl, cl_device_id device, const char* file, int line)
{
    cl_bool unified = CL_FALSE;
    checkError(cl.getDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof(unified),
                                &unified, nullptr),
               file, line);
    return unified != CL_FALSE;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Whether the platform is PoCL. PoCL names its CPU device after the processor's maker
// ("GenuineIntel", "AuthenticAMD"), so there "GenuineIntel" is an Intel processor under PoCL,
// which runs, and not AMD's runtime on an Intel processor, which the vendor rule refuses. A
// platform whose vendor cannot be read is not taken for PoCL.
bool isPocl(const Functions& cl, cl_platform_id platform)
{
    if (!cl.getPlatformInfo)
        return false;
    size_t size = 0;
    if (cl.getPlatformInfo(platform, CL_PLATFORM_VENDOR, 0, nullptr, &size) != CL_SUCCESS ||
        size == 0)
        return false;
    std::vector<char> buffer(size);
    if (cl.getPlatformInfo(platform, CL_PLATFORM_VENDOR, size, buffer.data(), nullptr) !=
        CL_SUCCESS)
        return false;
    const std::string vendor(buffer.data(), strnlen(buffer.data(), size));
    return contains(vendor, "The pocl project");
}

DeviceRecord deviceRecord(const Functions& cl, int platformIndex, cl_platform_id platform,
                          bool pocl, cl_device_id device)
{
    DeviceRecord record;
    record.name = deviceText(cl, device, CL_DEVICE_NAME, unknownSource, 0);
    record.vendor = deviceText(cl, device, CL_DEVICE_VENDOR, unknownSource, 0);
    const std::string version = deviceText(cl, device, CL_DEVICE_VERSION, unknownSource, 0);
    record.type = deviceTypeString(device);
    record.platformIndex = platformIndex;
    record.platform = platform;
    record.devices.push_back(device);

    // Later rules overwrite earlier ones.
    if (contains(record.vendor, "GenuineIntel") && !pocl) {
        record.status = "STATUS_INTEL_ON_AMD";
        record.supported = false;
    }
    if (contains(version, "OpenCL 1.0")) {
        record.status = "STATUS_OCL10";
        record.supported = false;
    }
    if (!contains(upper(record.vendor), "NVIDIA") && contains(version, "OpenCL 1.1")) {
        record.status = "STATUS_OCL_OLDDRIVER";
        record.supported = false;
    }
    return record;
}

void addMember(DeviceRecord& group, const DeviceRecord& member)
{
    group.platformIndex = member.platformIndex;
    group.platform = member.platform;
    group.devices.push_back(member.devices.front());
}

// The groups of one platform, made from its records before they carry the vendor prefix.
void appendGroups(const Functions& cl, const std::vector<DeviceRecord>& records,
                  std::vector<DeviceRecord>& groups)
{
    // Identical devices by name; std::map keeps the names in byte order.
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t i = 0; i < records.size(); ++i)
        byName[records[i].name].push_back(i);
    for (const auto& entry : byName) {
        const std::vector<size_t>& positions = entry.second;
        if (positions.size() < 2)
            continue;
        DeviceRecord group;
        group.vendor = records[positions.front()].vendor;
        group.name = group.vendor + ": " + entry.first + " (x" +
                     std::to_string(positions.size()) + ")";
        group.type = "mGPU";
        for (size_t position : positions) {
            const DeviceRecord& member = records[position];
            addMember(group, member);
            if (!member.supported) {
                group.supported = false;
                group.status = member.status;
            }
        }
        groups.push_back(group);
    }

    // The devices that share memory with the host. The group takes the availability of its
    // last member.
    DeviceRecord shared;
    shared.type = "CPU-iGPU";
    for (const DeviceRecord& record : records) {
        if (!hostUnifiedMemory(cl, record.devices.front(), unknownSource, 0))
            continue;
        if (!shared.devices.empty())
            shared.name += " + ";
        shared.name += record.name;
        shared.vendor = record.vendor;
        addMember(shared, record);
        shared.supported = record.supported;
        if (!record.supported)
            shared.status = record.status;
    }
    if (shared.devices.size() >= 2) {
        shared.name = shared.vendor + ": " + shared.name;
        groups.push_back(shared);
    }
}

std::vector<cl_platform_id> platformIds(const Functions& cl)
{
    cl_uint count = 0;
    const cl_int result = cl.getPlatformIDs(0, nullptr, &count);
    if (result != CL_SUCCESS) {
        // Loaders report a machine without platforms as an error (CL_PLATFORM_NOT_FOUND_KHR):
        // that is a machine without devices. The error is still logged for diagnosis.
        reportError(result, unknownSource, 0);
        return {};
    }
    if (count == 0)
        return {};
    std::vector<cl_platform_id> ids(count);
    checkError(cl.getPlatformIDs(count, ids.data(), nullptr), unknownSource, 0);
    return ids;
}

std::vector<cl_device_id> deviceIds(const Functions& cl, cl_platform_id platform)
{
    cl_uint count = 0;
    const cl_int result = cl.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    // A platform without devices answers CL_DEVICE_NOT_FOUND: it has nothing to list, and the
    // error is logged so that a machine without devices says why.
    if (result == CL_DEVICE_NOT_FOUND) {
        reportError(result, unknownSource, 0);
        return {};
    }
    checkError(result, unknownSource, 0);
    if (count == 0)
        return {};
    std::vector<cl_device_id> ids(count);
    checkError(cl.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr),
               unknownSource, 0);
    return ids;
}

} // namespace

void checkError(cl_int result, const char* file, int line)
{
    if (result != CL_SUCCESS)
        throw Exception(result, file, line);
}

std::string deviceTypeString(cl_device_id device)
{
    const Functions& cl = functions();
    const auto hasType = [&](cl_device_type bit, int line) {
        cl_device_type type = 0;
        checkError(cl.getDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr),
                   __FILE__, line);
        return (type & bit) != 0;
    };

    if (hasType(CL_DEVICE_TYPE_CPU, __LINE__))
        return "CPU";
    if (hasType(CL_DEVICE_TYPE_GPU, __LINE__))
        return hostUnifiedMemory(cl, device, __FILE__, __LINE__) ? "iGPU" : "dGPU";
    if (hasType(CL_DEVICE_TYPE_ACCELERATOR, __LINE__))
        return "ACC";
    return std::string();
}

void enumerateConfigs(std::vector<ConfigInfo>& configs, int selected, bool flag1, bool flag2,
                      std::vector<ContextDescriptor>* descriptors)
{
    const Functions& cl = functions();
    std::vector<DeviceRecord> records;
    std::vector<DeviceRecord> groups;

    // Without a runtime the machine has no devices; the program entry reports that.
    if (cl.getPlatformIDs && cl.getDeviceIDs && cl.getDeviceInfo) {
        const std::vector<cl_platform_id> platforms = platformIds(cl);
        for (size_t p = 0; p < platforms.size(); ++p) {
            const int platformIndex = static_cast<int>(p);
            std::vector<DeviceRecord> platformRecords;
            const std::vector<cl_device_id> devices = deviceIds(cl, platforms[p]);
            const bool pocl = !devices.empty() && isPocl(cl, platforms[p]);
            for (cl_device_id device : devices)
                platformRecords.push_back(
                    deviceRecord(cl, platformIndex, platforms[p], pocl, device));
            if (platformRecords.size() > 1)
                appendGroups(cl, platformRecords, groups);
            for (DeviceRecord& record : platformRecords) {
                record.name = record.vendor + ": " + record.name;
                records.push_back(std::move(record));
            }
        }
    }
    records.insert(records.end(), groups.begin(), groups.end());

    std::vector<ConfigInfo> result;
    std::vector<ContextDescriptor> selection;
    for (size_t i = 0; i < records.size(); ++i) {
        const DeviceRecord& record = records[i];
        result.push_back(ConfigInfo{record.name, record.type, record.supported, record.status});
        if (static_cast<int>(i) != selected)
            continue;
        for (size_t d = 0; d < record.devices.size(); ++d) {
            ContextDescriptor descriptor;
            descriptor.device = record.devices[d];
            descriptor.properties = {CL_CONTEXT_PLATFORM,
                                     reinterpret_cast<cl_context_properties>(record.platform), 0};
            descriptor.configIndex = selected;
            descriptor.platformIndex = record.platformIndex;
            descriptor.deviceIndex = static_cast<int>(d);
            descriptor.flag1 = flag1;
            descriptor.flag2 = flag2;
            selection.push_back(std::move(descriptor));
        }
    }

    configs = std::move(result);
    if (descriptors)
        *descriptors = std::move(selection);
}

std::vector<ConfigInfo> listConfigs()
{
    std::vector<ConfigInfo> configs;
    enumerateConfigs(configs, -1, true, false, nullptr);
    return configs;
}

} // namespace cl
} // namespace rz
