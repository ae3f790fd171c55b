/*
 * Runs fixed WMI queries against a row source and turns their rows into plain structures for the
 * collector. Each query function sets up a WmiQuery, steps through it with next() and reads
 * properties by name from the current row, so a row must be read before the next step. The list
 * functions that return a status clear their output first, which leaves it empty when the setup
 * fails. Helpers convert UTF-16 units, memory type codes and plug and play ids on the way.
 * Batteries are the one case with a second query, which fills gaps left by the first.
 */
#include <sysinfo/collector/wmiqueries.h>

#include <limits>

#include <sysinfo/collector/wmiquery.h>

namespace {

// The monitor names are queried in ROOT\WMI; the other queries here run in ROOT\CIMV2.
const char kCimV2[] = "ROOT\\CIMV2";
const char kWmi[] = "ROOT\\WMI";

// A query that cannot be set up gives the same false as one without rows, so callers cannot tell a
// failure from an absent device.
bool anyRow(wmi::RowSource& source, const char* query)
{
    WmiQuery q(source, kCimV2, query);
    return q.isSetUp() && q.next();
}

// Writes one code point as one to four bytes: the first byte carries the length mark and the top
// bits, each later one six more bits. 0x20AC becomes E2 82 AC. The caller must pass neither
// surrogates nor values above 0x10FFFF, as neither is checked here.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A design capacity the battery reports as all bits set, or any other negative value, is unknown.
int32_t knownCapacity(int32_t capacity)
{
    return capacity < 0 ? 0 : capacity;
}

}  // namespace

std::string utf16ToUtf8(const std::vector<int32_t>& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        // The units arrive as 32-bit signed values; the mask brings a sign-extended one back to 16
        // bits, so -10179 becomes 0xD83D.
        const uint32_t u = static_cast<uint32_t>(units[i]) & 0xFFFF;
        // The first zero ends the text, which drops the padding of a fixed-size name array.
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            const uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of the pair carries ten bits: D83D and DE00 give 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of i then skips the low half, which would
                // otherwise be taken for an unpaired one.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no valid UTF-8 form, so a space stands in for it.
        if (u >= 0xD800 && u <= 0xDFFF)
            out += ' ';
        else
            appendUtf8(out, u);
    }
    return out;
}

std::string memoryTypeText(int32_t code)
{
    switch (code) {
    case 20: return "DDR";
    case 21: return "DDR2";
    case 22: return "DDR2 FB-DIMM";
    case 24: return "DDR3";
    case 25: return "FBD2";
    case 26: return "DDR4";
    case 27: return "LPDDR";
    case 28: return "LPDDR2";
    case 29: return "LPDDR3";
    case 30: return "LPDDR4";
    case 32: return "HBM";
    case 33: return "HBM2";
    case 34: return "DDR5";
    case 35: return "LPDDR5";
    case 36: return "HBM3";
    default: break;
    }
    // Codes 1 to 19 share one text. Zero, negative codes and gaps in the list, such as 23 and 31,
    // end up as "unknown".
    if (code >= 1 && code <= 19)
        return "non-DDR memory";
    return "unknown";
}

// Reads the hexadecimal number that follows the marker: in "VEN_8086&DEV_3E92", the marker "VEN_"
// gives 0x8086 and "DEV_" gives 0x3E92. The marker is matched with its exact case, the digits in
// either case. A result of 0 can mean a missing marker, no digits after it, or a real zero.
uint32_t pnpIdField(const std::string& pnpId, const std::string& marker)
{
    const size_t at = pnpId.find(marker);
    if (at == std::string::npos)
        return 0;
    uint32_t value = 0;
    // At most four digits are taken, even if more follow, so the value stays within 16 bits. A
    // shorter field ends at the first character that is not a hex digit.
    for (size_t i = at + marker.size(); i < pnpId.size() && i < at + marker.size() + 4; ++i) {
        const char c = pnpId[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

ComputerSystemInfo queryComputerSystem(wmi::RowSource& source)
{
    ComputerSystemInfo info;
    WmiQuery q(source, kCimV2, "SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem");
    if (!q.isSetUp()) {
        // collect() compares the model with exactly this word to detect the failure, so the two
        // must change together.
        info.manufacturer = info.model = info.systemType = "error";
        return info;
    }
    // The fields are shared by all rows, so with several rows a later value replaces an earlier
    // one.
    while (q.next()) {
        readStringProperty(q.row(), "Manufacturer", info.manufacturer);
        readStringProperty(q.row(), "Model", info.model);
        readStringProperty(q.row(), "SystemType", info.systemType);
    }
    // This is a filler text found in firmware whose model was never set, so the system type is
    // shown instead.
    if (info.model == "System Product Name")
        info.model = info.systemType;
    return info;
}

int32_t queryMonitorNames(wmi::RowSource& source, std::vector<std::string>& names)
{
    names.clear();
    WmiQuery q(source, kWmi, "select * from WmiMonitorID");
    if (!q.isSetUp())
        return q.status();
    // Without any row this 1 is returned. It is not negative, so collect() does not take it for an
    // error and goes on to compare the counts.
    int32_t status = 1;
    std::string name;
    while (q.next()) {
        int32_t length = 0;
        // A missing length sets a negative status but still leads to a default name below. The
        // status is overwritten on each row, so the caller sees that of the last one.
        status = readInt32Property(q.row(), "UserFriendlyNameLength", length)
                     ? wmi::kOk : static_cast<int32_t>(0x80041002u);  // not found
        if (length == 0) {
            name = "Default Display";
        } else {
            const auto it = q.row()->find("UserFriendlyName");
            if (it != q.row()->end() && it->second.kind == wmi::Value::Kind::Int32Array)
                name = utf16ToUtf8(it->second.items);
            status = wmi::kOk;
        }
        // Each row adds exactly one name, even if it is only the default, because collect()
        // compares the number of names with the number of monitors.
        names.push_back(name);
    }
    return status;
}

int32_t queryProcessors(wmi::RowSource& source, std::vector<ProcessorInfo>& processors)
{
    processors.clear();
    WmiQuery q(source, kCimV2,
               "select Manufacturer, Name, Description, MaxClockSpeed, NumberOfCores, "
               "NumberOfLogicalProcessors FROM Win32_Processor");
    if (!q.isSetUp())
        return q.status();
    // A property missing from a row repeats the previous row's value.
    ProcessorInfo working;
    while (q.next()) {
        readStringProperty(q.row(), "Manufacturer", working.manufacturer);
        readStringProperty(q.row(), "Name", working.name);
        readStringProperty(q.row(), "Description", working.description);
        // The value passes through an int32_t local because the reader fills that type. It is
        // stored back only after a successful read, which keeps the previous row's speed
        // otherwise.
        int32_t speed = static_cast<int32_t>(working.maxClockSpeed);
        if (readInt32Property(q.row(), "MaxClockSpeed", speed))
            working.maxClockSpeed = speed;
        readInt32Property(q.row(), "NumberOfCores", working.cores);
        readInt32Property(q.row(), "NumberOfLogicalProcessors", working.logicalProcessors);
        processors.push_back(working);
    }
    return 0;
}

int32_t queryMemoryModules(wmi::RowSource& source, std::vector<MemoryModuleInfo>& modules)
{
    modules.clear();
    WmiQuery q(source, kCimV2, "SELECT Capacity, MemoryType, Speed FROM CIM_PhysicalMemory");
    if (!q.isSetUp())
        return q.status();
    // These three live outside the loop, so a module that lacks a property takes over the value of
    // the row before it; the first row falls back to 0.
    int64_t capacity = 0;
    int32_t type = 0;
    int32_t speed = 0;
    while (q.next()) {
        std::string text;
        // The capacity is read as decimal text and parsed to 64 bits, since a module of 8589934592
        // bytes would not fit an int32_t.
        if (readStringProperty(q.row(), "Capacity", text))
            capacity = parseDecimal64(text);
        readInt32Property(q.row(), "MemoryType", type);
        readInt32Property(q.row(), "Speed", speed);
        MemoryModuleInfo module;
        module.capacity = capacity;
        module.typeText = memoryTypeText(type);
        // An unknown speed stays unnamed rather than "0 MHz".
        if (speed != 0)
            module.speedText = std::to_string(static_cast<uint32_t>(speed)) + " MHz";
        modules.push_back(module);
    }
    return 0;
}

// No status is returned here: a failed setup and a machine without disks both give an empty list.
std::vector<DiskDriveInfo> queryDisks(wmi::RowSource& source)
{
    std::vector<DiskDriveInfo> disks;
    WmiQuery q(source, kCimV2,
               "SELECT Caption, Name, Description, DeviceID, InterfaceType, MediaType, Model, "
               "PNPDeviceID, SerialNumber, Size FROM Win32_DiskDrive");
    if (!q.isSetUp())
        return disks;
    while (q.next()) {
        // A fresh record for each row keeps one disk's values from carrying over to the next.
        DiskDriveInfo d;
        readStringProperty(q.row(), "Name", d.name);
        readStringProperty(q.row(), "Caption", d.caption);
        readStringProperty(q.row(), "Description", d.description);
        readStringProperty(q.row(), "DeviceID", d.deviceId);
        readStringProperty(q.row(), "InterfaceType", d.interfaceType);
        readStringProperty(q.row(), "MediaType", d.mediaType);
        readStringProperty(q.row(), "Model", d.model);
        readStringProperty(q.row(), "PNPDeviceID", d.pnpDeviceId);
        readStringProperty(q.row(), "SerialNumber", d.serialNumber);
        std::string size;
        // The size may come as decimal text or as a 64-bit number. Text is tried first, and this
        // iterator serves the second form.
        const auto it = q.row()->find("Size");
        if (readStringProperty(q.row(), "Size", size))
            d.size = parseDecimal64(size);
        else if (it != q.row()->end() && it->second.kind == wmi::Value::Kind::UInt64)
            d.size = it->second.number;
        disks.push_back(d);
    }
    return disks;
}

int32_t queryGpus(wmi::RowSource& source, std::vector<VideoControllerInfo>& gpus)
{
    gpus.clear();
    WmiQuery q(source, kCimV2,
               "SELECT Description, Availability, DriverVersion, PNPDeviceID FROM "
               "Win32_VideoController");
    if (!q.isSetUp())
        return q.status();
    while (q.next()) {
        VideoControllerInfo g;
        readStringProperty(q.row(), "Description", g.description);
        readStringProperty(q.row(), "DriverVersion", g.driverVersion);
        std::string pnp;
        readStringProperty(q.row(), "PNPDeviceID", pnp);
        // Both ids come from the same string. If it is missing, pnp stays empty and both become 0.
        g.vendorId = pnpIdField(pnp, "VEN_");
        g.deviceId = pnpIdField(pnp, "DEV_");
        gpus.push_back(g);
    }
    return 0;
}

int32_t queryBatteries(wmi::RowSource& source, std::vector<BatteryInfo>& batteries)
{
    batteries.clear();
    WmiQuery q(source, kCimV2,
               "SELECT Name, BatteryStatus, Caption, Chemistry, Description, DesignCapacity, "
               "DesignVoltage, EstimatedChargeRemaining FROM Win32_Battery");
    if (!q.isSetUp())
        return q.status();
    while (q.next()) {
        BatteryInfo b;
        readStringProperty(q.row(), "Name", b.name);
        readStringProperty(q.row(), "Caption", b.caption);
        readStringProperty(q.row(), "Description", b.description);
        readInt32Property(q.row(), "BatteryStatus", b.status);
        readInt32Property(q.row(), "Chemistry", b.chemistry);
        readInt32Property(q.row(), "DesignCapacity", b.designCapacity);
        readInt32Property(q.row(), "EstimatedChargeRemaining", b.estimatedChargeRemaining);
        if (!readInt64Property(q.row(), "DesignVoltage", b.designVoltage))
            b.designVoltage = 0;

        // Asks a second class when the first gave a status or chemistry of 2 or a capacity of -1.
        // A chemistry of 2, for one, lies outside the range that collect() can name. The battery's
        // name is the only link between the two classes, so without one no lookup is possible.
        if (!b.name.empty() && (b.status == 2 || b.chemistry == 2 || b.designCapacity == -1)) {
            // The battery's name comes from its firmware: it is matched against the rows, never
            // written into a query text.
            WmiQuery more(source, kCimV2,
                          "SELECT Name, BatteryStatus, Chemistry, DesignCapacity, "
                          "CapacityMultiplier, DesignVoltage FROM Win32_PortableBattery");
            std::string name;
            bool found = false;
            // The loop stops without another step once a name matches, so more.row() below is
            // still the matching row. A row without a readable name cannot match.
            while (!found && more.next())
                found = readStringProperty(more.row(), "Name", name) && name == b.name;
            if (found) {
                const wmi::Row* row = more.row();
                int32_t value = 0;
                // Only the values found lacking are replaced, and only if the second row really
                // has them; good values from the first query stay.
                if (b.status == 2 && readInt32Property(row, "BatteryStatus", value))
                    b.status = value;
                if (b.chemistry == 2 && readInt32Property(row, "Chemistry", value))
                    b.chemistry = value;
                if (knownCapacity(b.designCapacity) == 0 &&
                    readInt32Property(row, "DesignCapacity", value))
                    b.designCapacity = value;
                int32_t multiplier = 0;
                if (readInt32Property(row, "CapacityMultiplier", multiplier)) {
                    // The multiplier scales the capacity from either query: 5000 with 10 gives
                    // 50000. The product is formed in 64 bits, and one that does not fit back,
                    // such as 300000000 * 10, becomes 0 for unknown. If the row has no multiplier,
                    // the capacity stays as it is.
                    const int64_t product = static_cast<int64_t>(knownCapacity(b.designCapacity)) *
                                            multiplier;
                    b.designCapacity =
                        (product > 0 && product <= std::numeric_limits<int32_t>::max())
                            ? static_cast<int32_t>(product) : 0;
                }
                if (b.designVoltage == 0 && !readInt64Property(row, "DesignVoltage", b.designVoltage))
                    b.designVoltage = 0;
            }
        }
        // This must come after the lookup, because the raw -1 is one of the conditions that start
        // it. It also covers batteries for which no second row was found.
        b.designCapacity = knownCapacity(b.designCapacity);
        batteries.push_back(b);
    }
    return 0;
}

bool hasWireless(wmi::RowSource& source)
{
    // The word may stand in the connection's name or in the adapter's description, and either one
    // is enough.
    return anyRow(source, "select *  from Win32_NetworkAdapter where NetConnectionID like "
                          "'%Wireless%' or Description like '%Wireless%'");
}

bool hasBluetooth(wmi::RowSource& source)
{
    return anyRow(source, "select *  from Win32_NetworkAdapter where NetConnectionID like "
                          "'%Bluetooth%' or Description like '%Bluetooth%'");
}

bool hasAccelerometer(wmi::RowSource& source)
{
    return anyRow(source, "select * from Win32_PnPEntity where Description like '%Accelerometer%'");
}

// Takes the first matching device only. An empty result covers a failed query, no match and a
// match without a description, and collect() treats all three as no camera.
std::string webcamDescription(wmi::RowSource& source)
{
    WmiQuery q(source, kCimV2,
               "select Description from Win32_PnPEntity where Description like '%Webcam%' or "
               "Description like '%USB Video%'");
    std::string description;
    if (q.isSetUp() && q.next())
        readStringProperty(q.row(), "Description", description);
    return description;
}
