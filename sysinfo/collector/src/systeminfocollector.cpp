/*
 * Gathers a description of the machine and writes it section by section into one SystemInfo.
 * collect() takes its data from a row source, a system object and an OpenGL probe, using those
 * supplied by the caller or creating defaults. The sections run in a fixed order, and two of them
 * can end the run early: a failed computer system query and an absent OS record. The later queries
 * do not stop it; when they yield nothing, a zero count, a false flag or an empty text is written,
 * or a key is left out. The free functions above collect() total, group and format the memory
 * modules.
 */
#include <sysinfo/collector/systeminfocollector.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <glprobe/glprobe.h>
#include <sysinfo/collector/openclprobe.h>
#include <sysinfo/collector/openglprobe.h>
#include <sysinfo/collector/osdescription.h>
#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>
#include <winsys/system.h>
#include <wmi/linuxrowsource.h>

namespace K = SystemInfoKeys;

namespace {

std::string hexId(uint32_t id)
{
    // The longest result, "0xffffffff" with its terminator, needs 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

}  // namespace

// The pointer is only stored here, but collect() dereferences it without a check, so it must be
// non-null and the object must still exist at that time.
SystemInfoCollector::SystemInfoCollector(SystemInfo* info) : m_info(info) {}

SystemInfoCollector::SystemInfoCollector(SystemInfo* info, CollectorSources sources)
    : m_info(info), m_sources(std::move(sources))
{
}

// Bytes are summed before the shift, so that small modules add up: two of 512 MiB give 1, where
// rounding each one first would give 0. A remainder below one GiB is dropped.
uint64_t sumMemoryGiB(const std::vector<MemoryModuleInfo>& modules)
{
    uint64_t bytes = 0;
    for (const MemoryModuleInfo& m : modules)
        bytes += static_cast<uint64_t>(m.capacity);
    return bytes >> 30;
}

// Modules count as equal when type, speed and capacity all match. The argument is emptied on
// return, so callers that still need the list must pass a copy.
std::vector<MemoryModuleGroup> groupMemoryModules(std::vector<MemoryModuleInfo>& modules)
{
    std::vector<MemoryModuleGroup> groups;
    for (const MemoryModuleInfo& m : modules) {
        bool found = false;
        for (MemoryModuleGroup& g : groups) {
            if (g.typeText == m.typeText && g.speedText == m.speedText &&
                g.capacity == m.capacity) {
                ++g.count;
                found = true;
                break;
            }
        }
        // New groups go to the front, so the result runs from the kind seen last to the one seen
        // first: modules A, B, A give one B, then two A.
        if (!found)
            groups.insert(groups.begin(), {m.typeText, m.speedText, m.capacity, 1});
    }
    modules.clear();
    return groups;
}

std::string memoryGroupText(const MemoryModuleGroup& g)
{
    // Sizes below one GiB fall back to MiB, since the shift by 30 would show them as 0. 8589934592
    // bytes give "8 Gb", 536870912 bytes give "512 Mb".
    const auto gib = static_cast<uint32_t>(static_cast<uint64_t>(g.capacity) >> 30);
    const auto mib = static_cast<uint32_t>(static_cast<uint64_t>(g.capacity) >> 20);
    std::string text = std::to_string(g.count) + " x ";
    text += gib != 0 ? std::to_string(gib) + " Gb " : std::to_string(mib) + " Mb ";
    text += g.typeText;
    if (!g.speedText.empty())
        text += " " + g.speedText;
    return text;
}

void SystemInfoCollector::collect()
{
    SystemInfo& info = *m_info;
    // These own the default sources only when the caller supplied none. They are declared before
    // the references below, which point into them, and keep the objects alive until collect()
    // returns.
    std::unique_ptr<wmi::RowSource> ownRows;
    std::unique_ptr<winsys::System> ownSystem;
    std::unique_ptr<glprobe::Probe> ownProbe;
    wmi::RowSource& rows =
        m_sources.rows ? *m_sources.rows : *(ownRows = std::make_unique<wmi::LinuxRowSource>());
    winsys::System& system = m_sources.system
                                 ? *m_sources.system
                                 : *(ownSystem = std::make_unique<winsys::LinuxSystem>());
    glprobe::Probe& openGl =
        m_sources.openGl ? *m_sources.openGl : *(ownProbe = std::make_unique<glprobe::GlxProbe>());

    // 1. Computer system.
    const ComputerSystemInfo computer = queryComputerSystem(rows);
    // queryComputerSystem puts this word in all its fields when its query cannot be set up. In
    // that case the error key is the only one written.
    if (computer.model == "error") {
        info.setString(K::kWmi, K::kWmiError);
        return;
    }
    info.setString(K::kDeviceName, computer.model);
    info.setString(K::kDeviceMajor, computer.manufacturer);
    info.setString(K::kDeviceMinor, computer.model);

    // 2. Displays; names only when the monitor list and the names agree in number.
    const std::vector<winsys::MonitorRect> monitors = system.monitors();
    info.setInt(K::kDisplayCount, static_cast<int>(monitors.size()));
    std::vector<std::string> names;
    const int32_t namesStatus = queryMonitorNames(rows, names);
    // Names are matched to monitors by position alone, so a count that differs makes every pairing
    // doubtful. Two monitors with one name both get the generic name.
    const bool named = namesStatus >= 0 && names.size() == monitors.size();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const winsys::MonitorRect& r = monitors[i];
        // The absolute value makes the size independent of which edge is larger: left -1920 and
        // right 0 give 1920.
        const long width = std::labs(r.right - r.left);
        const long height = std::labs(r.bottom - r.top);
        const int index = static_cast<int>(i);
        info.setLong(indexedKey(K::kDisplay, index, K::kResX), width);
        info.setLong(indexedKey(K::kDisplay, index, K::kResY), height);
        info.setString(indexedKey(K::kDisplay, index, K::kMinor),
                       std::to_string(width) + "x" + std::to_string(height));
        info.setString(indexedKey(K::kDisplay, index, K::kMajor),
                       named ? names[i] : K::kGenericDisplayName);
    }

    // 3. Operating system; without a readable version the collection ends here.
    const std::optional<winsys::OsRecord> os = system.osRecord();
    if (!os)
        return;
    writeUnixOsKeys(info, *os);

    // 4. Processors.
    std::vector<ProcessorInfo> processors;
    // The returned status is not needed: the list is cleared first, so a failed query leaves it
    // empty and a count of 0 is written.
    queryProcessors(rows, processors);
    info.setInt(K::kCpuCount, static_cast<int>(processors.size()));
    for (size_t i = 0; i < processors.size(); ++i) {
        const ProcessorInfo& p = processors[i];
        const int index = static_cast<int>(i);
        info.setString(indexedKey(K::kCpu, index, K::kName), p.name);
        info.setInt(indexedKey(K::kCpu, index, K::kCores), p.cores);
        info.setInt(indexedKey(K::kCpu, index, K::kThreads), p.logicalProcessors);
        info.setLong(indexedKey(K::kCpu, index, K::kFrequency), p.maxClockSpeed);
        info.setString(indexedKey(K::kCpu, index, K::kMajor), p.name);
        info.setString(indexedKey(K::kCpu, index, K::kMinor),
                       "Number of Cores: " + std::to_string(static_cast<uint32_t>(p.cores)) +
                           "  Number of Logical Processors: " +
                           std::to_string(static_cast<uint32_t>(p.logicalProcessors)));
    }

    // 5. Memory.
    std::vector<MemoryModuleInfo> modules;
    queryMemoryModules(rows, modules);
    info.setString(K::kMemoryMajor, std::to_string(sumMemoryGiB(modules)) + " GB");
    // groupMemoryModules empties what it is given, so it works on a copy and modules stays whole.
    std::vector<MemoryModuleInfo> copy = modules;
    std::string groups;
    for (const MemoryModuleGroup& g : groupMemoryModules(copy))
        groups += (groups.empty() ? "" : ", ") + memoryGroupText(g);
    info.setString(K::kMemoryMinor, groups);

    // 6. OpenGL.
    probeOpenGl(info, openGl);

    // 7. Storage.
    const std::vector<DiskDriveInfo> disks = queryDisks(rows);
    info.setInt(K::kStorageCount, static_cast<int>(disks.size()));
    for (size_t j = 0; j < disks.size(); ++j) {
        const int index = static_cast<int>(j);
        info.setString(indexedKey(K::kStorage, index, K::kMajor), disks[j].caption);
        // Disk sizes use decimal gigabytes, unlike the memory total above, and are rounded down:
        // 500107862016 bytes give "500 GB".
        info.setString(indexedKey(K::kStorage, index, K::kMinor),
                       std::to_string(static_cast<uint64_t>(disks[j].size) / 1000000000u) + " GB");
    }

    // 8. Graphics adapters.
    std::vector<VideoControllerInfo> gpus;
    queryGpus(rows, gpus);
    info.setInt(K::kGpuCount, static_cast<int>(gpus.size()));
    for (size_t j = 0; j < gpus.size(); ++j) {
        const int index = static_cast<int>(j);
        info.setString(indexedKey(K::kGpu, index, K::kName), gpus[j].description);
        info.setString(indexedKey(K::kGpu, index, K::kMajor), gpus[j].description);
        info.setString(indexedKey(K::kGpu, index, K::kMinor), gpus[j].driverVersion);
        // An id that was not found is 0 and appears as "0x0".
        info.setString(indexedKey(K::kGpu, index, K::kVendor), hexId(gpus[j].vendorId));
        info.setString(indexedKey(K::kGpu, index, K::kIds), hexId(gpus[j].deviceId));
    }

    // 9. Features.
    info.setBool(K::kFeatureWifi, hasWireless(rows));
    info.setBool(K::kFeatureBluetooth, hasBluetooth(rows));
    info.setBool(K::kFeatureAccelerometer, hasAccelerometer(rows));
    // The description doubles as the presence flag, so a matching device without a description
    // counts as no camera, both here and in the next section.
    const std::string webcam = webcamDescription(rows);
    info.setBool(K::kFeatureCameraFace, !webcam.empty());

    // 10. Camera: at most one, taken to face the user.
    if (!webcam.empty()) {
        info.setInt(K::kCameraCount, 1);
        info.setString(indexedKey(K::kCamera, 0, K::kType), K::kCameraTypeFront);
        info.setString(indexedKey(K::kCamera, 0, K::kMajor), webcam);
    }

    // 11. Battery: the first one reported.
    std::vector<BatteryInfo> batteries;
    queryBatteries(rows, batteries);
    if (batteries.empty()) {
        info.setString(K::kBatteryMajor, K::kBatteryNotPresent);
    } else {
        const BatteryInfo& b = batteries.front();
        // Both flags stay false for a status outside the two ranges below. The charging states
        // also count as connected.
        bool connected = false, charging = false;
        if (b.status == 2 || b.status == 3) {
            connected = true;
        } else if (b.status >= 6 && b.status <= 9) {
            connected = true;
            charging = true;
        }
        info.setBool(K::kBatteryIsCharging, charging);
        info.setBool(K::kBatteryIsConnected, connected);
        // The percentage becomes a fraction: 87 gives 0.87.
        info.setDouble(K::kBatteryLevel,
                       static_cast<uint32_t>(b.estimatedChargeRemaining) * 0.01);
        // Capacity in milliwatt-hours times 1000, divided by millivolts, gives milliamp-hours:
        // 50000 * 1000 / 11100 = 4504. The product is formed in 64 bits because it can exceed 32.
        // An unknown capacity or voltage is 0, which leaves the key out and avoids a division by
        // zero.
        if (b.designCapacity > 0 && b.designVoltage > 0)
            info.setLong(K::kBatteryMah,
                         static_cast<int64_t>(static_cast<uint64_t>(b.designCapacity) * 1000u /
                                              static_cast<uint64_t>(b.designVoltage)));
        static const char* const chemistry[] = {"Lead Acid", "Nickel Cadmium",
                                                "Nickel Metal Hydride", "Lithium-ion",
                                                "Zinc air", "Lithium Polymer"};
        // Code 3 selects the first entry and code 8 the last. Any other code writes no technology
        // key.
        if (b.chemistry >= 3 && b.chemistry <= 8)
            info.setString(K::kBatteryTechnology, chemistry[b.chemistry - 3]);
    }

    // 12. OpenCL.
    OpenClEntryPoints table;
    probeOpenCl(table, info, m_sources.openClLibrary.c_str());
}
