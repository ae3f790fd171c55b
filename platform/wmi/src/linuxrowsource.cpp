/*
 * Builds WMI-shaped rows from procfs and sysfs files, read through a FileTree set on the root
 * folder. classRows picks a builder by namespace and class name, and the builder appends a row for
 * each device it accepts; choosing columns and applying WHERE is left to the base class. Nothing
 * is cached between queries, since classRows makes a new FileTree on each call. Unreadable sources
 * lead to a fallback, a left-out property or fewer rows, while kInvalidClass is kept for class
 * names that the namespace does not serve.
 */
#include <wmi/linuxrowsource.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include <ng/ascii.h>

#include "edid.h"
#include "pciids.h"
#include "smbios.h"
#include "sysfs.h"

namespace wmi {

namespace {

using ng::ascii::containsNoCase;
using ng::ascii::equalNoCase;

// Leaves the property out when the value is empty, so builders can pass on the result of a failed
// lookup without checking it, and the reader sees an absent property instead of an empty text.
void setText(Row& row, const char* name, const std::string& value)
{
    if (!value.empty())
        row[name] = Value::string(value);
}

// The machine word of the kernel; a fixture tree brings its own.
std::string machineName(const FileTree& tree)
{
    std::string arch;
    if (tree.readLine("proc/sys/kernel/arch", arch) && !arch.empty())
        return arch;
    // The fallback describes the running machine even when the tree is rooted elsewhere, so a
    // fixture without the arch file gives results that depend on the host.
    struct utsname u {};
    if (uname(&u) == 0)
        return u.machine;
    return {};
}

// Takes the tree's file first and uname second, as machineName does. videoControllers uses it for
// drivers that carry no version of their own.
std::string kernelRelease(const FileTree& tree)
{
    std::string release;
    if (tree.readLine("proc/sys/kernel/osrelease", release) && !release.empty())
        return release;
    struct utsname u {};
    if (uname(&u) == 0)
        return u.release;
    return {};
}

std::string systemType(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return "x64-based PC";
    // Matches i386 to i686: an 'i', any one character, then "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        return "X86-based PC";
    if (machine == "aarch64" || machine == "arm64")
        return "ARM64-based PC";
    // Has to follow the arm64 test, because "arm64" begins with "arm" as well. A word such as
    // "armv7l" ends up here.
    if (machine.compare(0, 3, "arm") == 0)
        return "ARM-based PC";
    if (machine.empty())
        return {};
    // Other machine words are kept as they are, so "riscv64" becomes "riscv64-based PC".
    return machine + "-based PC";
}

// Adds its one row even when the DMI files are missing, in which case the row may hold only
// SystemType or nothing.
void computerSystem(const FileTree& tree, std::vector<Row>& rows)
{
    Row row;
    std::string text;
    if (tree.readLine("sys/class/dmi/id/sys_vendor", text))
        setText(row, "Manufacturer", text);
    if (tree.readLine("sys/class/dmi/id/product_name", text))
        setText(row, "Model", text);
    setText(row, "SystemType", systemType(machineName(tree)));
    rows.push_back(row);
}

void monitors(const FileTree& tree, std::vector<Row>& rows)
{
    for (const std::string& connector : tree.list("sys/class/drm")) {
        // Connectors have names like "card0-HDMI-A-1"; entries without a dash, such as "card0" or
        // "version", are not connectors.
        if (connector.find('-') == std::string::npos)
            continue;
        const std::string base = "sys/class/drm/" + connector + "/";
        std::string status, edid, name;
        if (!tree.readLine(base + "status", status) || status != "connected")
            continue;
        // An EDID without a name still gives a row, with length 0 and an array of zeros. Only
        // unreadable or invalid data drops the connector.
        if (!tree.readBytes(base + "edid", edid) || !edidMonitorName(edid, name))
            continue;
        // The name is delivered as 13 character codes padded with zeros, which matches the 13 text
        // bytes of an EDID descriptor. "ABC" becomes 65, 66, 67 and ten zeros, with a length of 3.
        std::vector<int32_t> units(13, 0);
        for (size_t i = 0; i < name.size() && i < units.size(); ++i)
            units[i] = static_cast<unsigned char>(name[i]);
        Row row;
        row["InstanceName"] = Value::string("DISPLAY\\" + connector);
        row["UserFriendlyNameLength"] = Value::int32(static_cast<int32_t>(name.size()));
        row["UserFriendlyName"] = Value::array(units);
        rows.push_back(row);
    }
}

using CpuBlock = std::map<std::string, std::string>;

// Splits /proc/cpuinfo into one key-to-value map per logical processor. A blank line or one
// without a colon closes the current block, and a block lacking a "processor" key is dropped, such
// as the general hardware section that some ARM kernels append.
std::vector<CpuBlock> cpuBlocks(const FileTree& tree)
{
    std::vector<CpuBlock> blocks;
    std::string text;
    if (!tree.readBytes("proc/cpuinfo", text))
        return blocks;
    std::istringstream in(text);
    std::string line;
    CpuBlock block;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (trimmed(line).empty() || colon == std::string::npos) {
            if (block.count("processor"))
                blocks.push_back(block);
            block.clear();
            continue;
        }
        // Splits at the first colon, so later colons stay in the value. A key repeated within a
        // block keeps its last value.
        block[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    // Catches a final block with no blank line after it. If one did follow, the block has already
    // been cleared and is not added twice.
    if (block.count("processor"))
        blocks.push_back(block);
    return blocks;
}

std::string field(const CpuBlock& b, const char* name)
{
    const auto it = b.find(name);
    return it == b.end() ? std::string() : it->second;
}

void processors(const FileTree& tree, std::vector<Row>& rows)
{
    const std::vector<CpuBlock> blocks = cpuBlocks(tree);
    // Groups the logical processors by socket, because WMI gives one row per processor package.
    // The pointers refer into blocks, which must stay unchanged while the map is in use. Two
    // sockets with 16 logical processors each give two rows, each with NumberOfLogicalProcessors
    // 16.
    std::map<int64_t, std::vector<const CpuBlock*>> packages;
    for (const CpuBlock& b : blocks) {
        int64_t id = 0;
        parseInt64(field(b, "physical id"), id);
        packages[id].push_back(&b);
    }
    const std::string machine = machineName(tree);
    for (const auto& package : packages) {
        const CpuBlock& first = *package.second.front();
        Row row;
        const std::string vendor = field(first, "vendor_id");
        setText(row, "Manufacturer", vendor);
        setText(row, "Name", field(first, "model name"));
        // The family fields exist on x86 only, so other machines get no Description here. On an
        // i686 machine, family 6, model 8, stepping 3 gives "x86 Family 6 Model 8 Stepping 3".
        if (!field(first, "cpu family").empty()) {
            std::string word = "x86";
            if (machine == "x86_64")
                word = vendor == "GenuineIntel" ? "Intel64" : "AMD64";
            setText(row, "Description", word + " Family " + field(first, "cpu family") +
                                            " Model " + field(first, "model") + " Stepping " +
                                            field(first, "stepping"));
        }
        int64_t cores = 0;
        // Without "cpu cores" the distinct core ids are counted: ids 0, 0, 1, 1 give 2 cores. A
        // single distinct value tells nothing, since blocks without the field all share the empty
        // text, so each logical processor then counts as a core and four such blocks give 4.
        if (!parseInt64(field(first, "cpu cores"), cores)) {
            std::set<std::string> coreIds;
            for (const CpuBlock* b : package.second)
                coreIds.insert(field(*b, "core id"));
            cores = static_cast<int64_t>(coreIds.size() > 1 ? coreIds.size()
                                                            : package.second.size());
        }
        row["NumberOfCores"] = Value::int32(static_cast<int32_t>(cores));
        row["NumberOfLogicalProcessors"] =
            Value::int32(static_cast<int32_t>(package.second.size()));
        // The cpufreq maximum is in kHz, so 3600000 becomes 3600. Without it the "cpu MHz" value
        // is rounded, 2399.998 to 2400; that is the speed at the time of reading and may lie below
        // the maximum. If neither can be read, the property is left out.
        int64_t khz = 0;
        double mhz = 0;
        if (tree.readNumber("sys/devices/system/cpu/cpu" + field(first, "processor") +
                                "/cpufreq/cpuinfo_max_freq",
                            khz) &&
            khz > 0)
            row["MaxClockSpeed"] = Value::int32(static_cast<int32_t>(khz / 1000));
        else if (parseDouble(field(first, "cpu MHz"), mhz))
            row["MaxClockSpeed"] = Value::int32(static_cast<int32_t>(std::lround(mhz)));
        rows.push_back(row);
    }
}

void memoryModules(const FileTree& tree, std::vector<Row>& rows)
{
    std::string table;
    if (tree.readBytes("sys/firmware/dmi/tables/DMI", table)) {
        for (const SmbiosMemoryDevice& d : smbiosMemoryDevices(table)) {
            Row row;
            // Capacity is a 64-bit property, and WMI hands those to its callers as text.
            row["Capacity"] = Value::string(std::to_string(d.sizeBytes));
            row["MemoryType"] = Value::int32(wmiMemoryType(d.memoryType));
            if (d.speed != 0)
                row["Speed"] = Value::int32(static_cast<int32_t>(d.speed));
            rows.push_back(row);
        }
        // A table that is readable but lists no memory device falls through to the total from
        // /proc/meminfo.
        if (!rows.empty())
            return;
    }
    // Without the firmware table: one record of the total memory, of unknown type and speed.
    std::string meminfo;
    if (!tree.readBytes("proc/meminfo", meminfo))
        return;
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 9, "MemTotal:") != 0)
            continue;
        // The line looks like "MemTotal:  16314236 kB". Trimming and cutting at the space leaves
        // "16314236", which times 1024 gives 16705777664 bytes.
        std::string number = trimmed(line.substr(9));
        number = number.substr(0, number.find(' '));
        int64_t kib = 0;
        if (parseInt64(number, kib) && kib > 0) {
            Row row;
            row["Capacity"] = Value::string(std::to_string(static_cast<uint64_t>(kib) * 1024));
            row["MemoryType"] = Value::int32(0);
            rows.push_back(row);
        }
        return;
    }
}

void disks(const FileTree& tree, std::vector<Row>& rows)
{
    for (const std::string& name : tree.list("sys/block")) {
        const std::string base = "sys/block/" + name + "/";
        // Loop, RAM and device-mapper disks have no device link and are skipped here.
        if (!tree.exists(base + "device"))
            continue;
        // Optical drives (SCSI type 5) and the boot areas of eMMC cards are no disk drives.
        int64_t scsiType = -1;
        if (name.compare(0, 2, "sr") == 0 ||
            (tree.readNumber(base + "device/type", scsiType) && scsiType == 5) ||
            (name.compare(0, 6, "mmcblk") == 0 &&
             (name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos)))
            continue;
        Row row;
        std::string model, serial;
        tree.readLine(base + "device/model", model);
        std::string caption = model;
        // Disks without a model text still need a caption: virtio disks get a fixed one, others
        // their kernel name. Model then repeats the caption.
        if (caption.empty())
            caption = tree.linkName(base + "device/subsystem") == "virtio"
                          ? "Virtio Block Device" : name;
        setText(row, "Caption", caption);
        setText(row, "Model", model.empty() ? caption : model);
        setText(row, "Name", "/dev/" + name);
        setText(row, "DeviceID", "/dev/" + name);
        setText(row, "Description", "Disk drive");
        // The bus is read from the device path behind the /sys/block link. USB is tested first,
        // and whatever matches neither test, NVMe and virtio disks included, stays "SCSI".
        std::string interface = "SCSI";
        if (tree.linkContains("sys/block/" + name, "/usb"))
            interface = "USB";
        else if (tree.linkContains("sys/block/" + name, "/ata"))
            interface = "IDE";
        setText(row, "InterfaceType", interface);
        int64_t removable = 0;
        tree.readNumber(base + "removable", removable);
        setText(row, "MediaType", removable ? "Removable Media" : "Fixed hard disk media");
        if (tree.readLine(base + "serial", serial) || tree.readLine(base + "device/serial", serial))
            setText(row, "SerialNumber", serial);
        int64_t sectors = 0;
        // The kernel counts this size in 512-byte units whatever the disk's own sector size, so
        // 1000215216 gives 512110190592 bytes.
        if (tree.readNumber(base + "size", sectors) && sectors >= 0)
            row["Size"] = Value::string(std::to_string(static_cast<uint64_t>(sectors) * 512));
        rows.push_back(row);
    }
}

// Upper-case hex padded with zeros to at least the given digits: hex(0x1F, 4) gives "001F". Larger
// values are not cut, so callers mask them first.
std::string hex(uint32_t value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

void videoControllers(const FileTree& tree, std::vector<Row>& rows)
{
    for (const std::string& address : tree.list("sys/bus/pci/devices")) {
        const std::string base = "sys/bus/pci/devices/" + address + "/";
        int64_t pciClass = 0, vendor = 0, device = 0, subVendor = 0, subDevice = 0, revision = 0;
        // The top byte of the 24-bit PCI class code is the base class, and 0x03 means display
        // controller. Both 0x030000 (VGA) and 0x030200 (3D) pass.
        if (!tree.readNumber(base + "class", pciClass) || ((pciClass >> 16) & 0xFF) != 0x03)
            continue;
        tree.readNumber(base + "vendor", vendor);
        tree.readNumber(base + "device", device);
        tree.readNumber(base + "subsystem_vendor", subVendor);
        tree.readNumber(base + "subsystem_device", subDevice);
        tree.readNumber(base + "revision", revision);
        const auto v = static_cast<uint32_t>(vendor & 0xFFFF);
        const auto d = static_cast<uint32_t>(device & 0xFFFF);
        std::string vendorName, deviceName;
        pciNames(tree, v, d, vendorName, deviceName);
        std::string description;
        // Each missing name falls back to hex ids, so the description is never empty. Ids 0x1234
        // and 0x00AB without a vendor name give "Display controller 1234:00AB".
        if (vendorName.empty())
            description = "Display controller " + hex(v, 4) + ":" + hex(d, 4);
        else if (deviceName.empty())
            description = vendorName + " Device " + hex(d, 4);
        else
            description = vendorName + " " + deviceName;
        Row row;
        setText(row, "Description", description);
        setText(row, "Name", description);
        // SUBSYS holds the subsystem device before the subsystem vendor: device 0x0001 of vendor
        // 0x1234 gives "SUBSYS_00011234". The PCI address at the end keeps two identical cards
        // apart.
        row["PNPDeviceID"] = Value::string(
            "PCI\\VEN_" + hex(v, 4) + "&DEV_" + hex(d, 4) + "&SUBSYS_" +
            hex(static_cast<uint32_t>(subDevice & 0xFFFF), 4) +
            hex(static_cast<uint32_t>(subVendor & 0xFFFF), 4) + "&REV_" +
            hex(static_cast<uint32_t>(revision & 0xFF), 2) + "\\" + address);
        const std::string driver = tree.linkName(base + "driver");
        // Only a device bound to a driver gets DriverVersion and Availability. Modules built with
        // the kernel often have no version file, and the kernel release stands in for it.
        if (!driver.empty()) {
            std::string version;
            if (!tree.readLine("sys/module/" + driver + "/version", version) || version.empty())
                version = kernelRelease(tree);
            setText(row, "DriverVersion", driver + " " + version);
            row["Availability"] = Value::int32(3);
        }
        rows.push_back(row);
    }
}

// True once a supply of type "Mains" reports itself online; supplies of other types, such as
// "USB", do not count.
bool mainsOnline(const FileTree& tree)
{
    for (const std::string& supply : tree.list("sys/class/power_supply")) {
        std::string type;
        int64_t online = 0;
        if (tree.readLine("sys/class/power_supply/" + supply + "/type", type) && type == "Mains" &&
            tree.readNumber("sys/class/power_supply/" + supply + "/online", online) && online)
            return true;
    }
    return false;
}

// Translates the kernel's words into WMI's BatteryStatus codes. The capacity level matters only
// while discharging, where "Critical" and "Low" replace the plain code 1.
int32_t batteryStatus(const std::string& status, const std::string& level, bool mains)
{
    if (status == "Charging")
        return 6;
    if (status == "Full")
        return 3;
    if (status == "Not charging")
        return 2;
    if (status == "Discharging") {
        if (level == "Critical")
            return 5;
        if (level == "Low")
            return 4;
        return 1;
    }
    // An empty or unlisted status, such as "Unknown", is settled by whether mains power is
    // present.
    return mains ? 2 : 1;
}

int32_t chemistry(const std::string& technology)
{
    if (technology == "Li-ion" || technology == "LiFe" || technology == "LiMn")
        return 6;
    if (technology == "Li-poly")
        return 8;
    if (technology == "NiMH")
        return 5;
    if (technology == "NiCd")
        return 4;
    return 2;  // unknown
}

// Serves both battery classes from the same supplies; portable only adds CapacityMultiplier to the
// row.
void batteries(const FileTree& tree, std::vector<Row>& rows, bool portable)
{
    const bool mains = mainsOnline(tree);
    for (const std::string& supply : tree.list("sys/class/power_supply")) {
        const std::string base = "sys/class/power_supply/" + supply + "/";
        std::string type, scope, model, status, level, technology;
        if (!tree.readLine(base + "type", type) || type != "Battery")
            continue;
        if (tree.readLine(base + "scope", scope) && scope == "Device")  // a mouse, a headset
            continue;
        Row row;
        tree.readLine(base + "model_name", model);
        setText(row, "Name", model.empty() ? supply : model);
        setText(row, "Caption", "Internal Battery");
        setText(row, "Description", "Internal Battery");
        tree.readLine(base + "status", status);
        tree.readLine(base + "capacity_level", level);
        row["BatteryStatus"] = Value::int32(batteryStatus(status, level, mains));
        tree.readLine(base + "technology", technology);
        row["Chemistry"] = Value::int32(chemistry(technology));

        int64_t energyDesign = 0, chargeDesign = 0, voltage = 0;
        // The minimum design voltage is preferred and the maximum stands in for it. The value, in
        // µV, serves both the charge conversion and DesignVoltage below.
        if (!tree.readNumber(base + "voltage_min_design", voltage) || voltage <= 0)
            tree.readNumber(base + "voltage_max_design", voltage);
        // Drivers report either energy or charge, and WMI wants mWh. An energy of 57000000 µWh is
        // divided by 1000 to give 57000; a charge of 5000000 µAh at 11400000 µV gives 5.7e13 /
        // 1e9, also 57000.
        int64_t mwh = 0;
        if (tree.readNumber(base + "energy_full_design", energyDesign) && energyDesign > 0)
            mwh = energyDesign / 1000;
        else if (tree.readNumber(base + "charge_full_design", chargeDesign) && chargeDesign > 0 &&
                 voltage > 0) {
            // µAh times µV; an absurd product is no capacity (and must not overflow the cast).
            const double product =
                static_cast<double>(chargeDesign) * static_cast<double>(voltage) / 1e9;
            if (product <= static_cast<double>(INT32_MAX))
                mwh = static_cast<int64_t>(product);
        }
        // The energy branch has no upper bound of its own, so this check keeps its value within
        // the 32-bit cast.
        if (mwh > 0 && mwh <= INT32_MAX)
            row["DesignCapacity"] = Value::int32(static_cast<int32_t>(mwh));
        // Converts µV to mV, so 11400000 becomes "11400", as text because the WMI property is
        // 64-bit.
        if (voltage > 0)
            row["DesignVoltage"] = Value::string(std::to_string(voltage / 1000));

        int64_t percent = -1, now = 0, full = 0;
        // Without a ready percentage it is worked out from the present and last full energy, or
        // else charge: 28500000 of 57000000 gives 50. A percent of -1 marks it unknown and leaves
        // the property out.
        if (!tree.readNumber(base + "capacity", percent)) {
            percent = -1;
            if ((tree.readNumber(base + "energy_now", now) &&
                 tree.readNumber(base + "energy_full", full) && full > 0) ||
                (tree.readNumber(base + "charge_now", now) &&
                 tree.readNumber(base + "charge_full", full) && full > 0))
                percent = std::lround(100.0 * static_cast<double>(now) / static_cast<double>(full));
        }
        // Some batteries report more than full, so 103 is delivered as 100.
        if (percent >= 0)
            row["EstimatedChargeRemaining"] =
                Value::int32(static_cast<int32_t>(std::min<int64_t>(percent, 100)));
        if (portable)
            row["CapacityMultiplier"] = Value::int32(1);
        rows.push_back(row);
    }
}

void networkAdapters(const FileTree& tree, std::vector<Row>& rows)
{
    for (const std::string& name : tree.list("sys/class/net")) {
        if (name == "lo")
            continue;
        const std::string base = "sys/class/net/" + name + "/";
        // Either entry marks a wireless interface, as not all drivers provide both.
        const bool wireless = tree.exists(base + "wireless") || tree.exists(base + "phy80211");
        // Interfaces without a device behind them, such as bridges and tunnels, have no driver
        // link and are described as virtual unless wireless.
        const std::string driver = tree.linkName(base + "device/driver");
        std::string description;
        if (wireless)
            description = driver.empty() ? "Wireless Network Adapter"
                                         : driver + " Wireless Network Adapter";
        else
            description = driver.empty() ? "Virtual Network Adapter" : driver + " Network Adapter";
        Row row;
        setText(row, "Name", description);
        setText(row, "Description", description);
        setText(row, "NetConnectionID", name);
        rows.push_back(row);
    }
    for (const std::string& name : tree.list("sys/class/bluetooth")) {
        // Keeps adapters such as "hci0" and skips the entries of open connections, such as
        // "hci0:11".
        if (name.compare(0, 3, "hci") != 0 || name.find(':') != std::string::npos)
            continue;
        Row row;
        setText(row, "Name", "Bluetooth Device (Personal Area Network)");
        setText(row, "Description", "Bluetooth Device (Personal Area Network)");
        setText(row, "NetConnectionID", name);
        rows.push_back(row);
    }
}

void pnpEntities(const FileTree& tree, std::vector<Row>& rows)
{
    for (const std::string& device : tree.list("sys/bus/iio/devices")) {
        const std::string base = "sys/bus/iio/devices/" + device + "/";
        std::string name;
        tree.readLine(base + "name", name);
        bool accelerometer = containsNoCase(name, "accel");
        // Many sensors are named after their chip, so channel files such as "in_accel_x_raw" also
        // identify an accelerometer.
        for (const std::string& entry : tree.list("sys/bus/iio/devices/" + device))
            accelerometer = accelerometer || entry.compare(0, 9, "in_accel_") == 0;
        Row row;
        setText(row, "Description", accelerometer ? "Accelerometer (" + name + ")"
                                                  : (name.empty() ? device : name));
        rows.push_back(row);
    }
    // One camera can appear as several video nodes with the same name. Only the first gives a row,
    // so two cameras of the same name are also listed once.
    std::set<std::string> seen;
    for (const std::string& node : tree.list("sys/class/video4linux")) {
        const std::string base = "sys/class/video4linux/" + node + "/";
        std::string name;
        int64_t index = 0;
        if (!tree.readLine(base + "name", name) || name.empty())
            continue;
        if (tree.readNumber(base + "index", index) && index != 0)  // metadata node of a camera
            continue;
        if (!seen.insert(name).second)
            continue;
        // The suffix marks USB cameras whose name does not say so: "Integrated Camera" becomes
        // "Integrated Camera (USB Video Device)", while a name containing "webcam" in any case
        // stays as it is.
        std::string description = name;
        if (tree.linkName(base + "device/driver") == "uvcvideo" &&
            !containsNoCase(name, "webcam") && !containsNoCase(name, "usb video"))
            description += " (USB Video Device)";
        Row row;
        setText(row, "Description", description);
        rows.push_back(row);
    }
}

}  // namespace

LinuxRowSource::LinuxRowSource(std::string root) : root_(std::move(root)) {}

int32_t LinuxRowSource::connect(const std::string& nameSpace)
{
    if (equalNoCase(nameSpace, "ROOT\\CIMV2") || equalNoCase(nameSpace, "ROOT\\WMI"))
        return kOk;
    return kInvalidNamespace;
}

int32_t LinuxRowSource::classRows(const std::string& nameSpace, const std::string& className,
                                  std::vector<Row>& rows)
{
    const FileTree tree(root_);
    // Only ROOT\WMI is told apart here; other names get the CIMV2 classes, since rejecting unknown
    // namespaces is the job of connect.
    if (equalNoCase(nameSpace, "ROOT\\WMI")) {
        if (!equalNoCase(className, "WmiMonitorID"))
            return kInvalidClass;
        monitors(tree, rows);
        return kOk;
    }
    if (equalNoCase(className, "Win32_ComputerSystem"))
        computerSystem(tree, rows);
    else if (equalNoCase(className, "Win32_Processor"))
        processors(tree, rows);
    else if (equalNoCase(className, "CIM_PhysicalMemory") ||
             equalNoCase(className, "Win32_PhysicalMemory"))
        memoryModules(tree, rows);
    else if (equalNoCase(className, "Win32_DiskDrive"))
        disks(tree, rows);
    else if (equalNoCase(className, "Win32_VideoController"))
        videoControllers(tree, rows);
    else if (equalNoCase(className, "Win32_Battery"))
        batteries(tree, rows, false);
    else if (equalNoCase(className, "Win32_PortableBattery"))
        batteries(tree, rows, true);
    else if (equalNoCase(className, "Win32_NetworkAdapter"))
        networkAdapters(tree, rows);
    else if (equalNoCase(className, "Win32_PnPEntity"))
        pnpEntities(tree, rows);
    else
        return kInvalidClass;
    return kOk;
}

}  // namespace wmi
