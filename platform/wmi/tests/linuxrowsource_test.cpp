/*
 * Runs WQL queries through LinuxRowSource against recorded file trees and compares the rows with
 * the values expected for each tree. The "laptop" and "desktop" fixtures differ on purpose in what
 * they offer, so most classes are checked both with full data and with a fallback or no rows.
 * Tests that need special values build a temporary tree, point a source at it and remove it at the
 * end. Small helpers run the query and read single properties.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <wmi/linuxrowsource.h>

namespace {

// Opens a fresh source for each query, so no state passes from one query to the next. It also
// expects success, so a test that finds the result empty has shown that the class is known and
// merely has no rows.
std::vector<wmi::Row> query(const char* tree, const std::string& wql,
                            const char* ns = "ROOT\\CIMV2")
{
    wmi::LinuxRowSource source(std::string(WMI_TEST_DATA) + "/" + tree);
    std::vector<wmi::Row> rows;
    // These checks are the non-fatal kind because the fatal ASSERT macros need a function that
    // returns void.
    EXPECT_EQ(source.connect(ns), wmi::kOk);
    EXPECT_EQ(source.execQuery(ns, wql, rows), wmi::kOk) << wql;
    return rows;
}

std::string text(const wmi::Row& row, const char* name)
{
    const auto it = row.find(name);
    // The marker makes a missing property differ from one that is present but empty. Numeric
    // values do not fill this field, so a comparison through it also shows that the property was
    // delivered as a string.
    return it == row.end() ? "<absent>" : it->second.text;
}

int64_t number(const wmi::Row& row, const char* name)
{
    const auto it = row.find(name);
    // An unlikely number marks absence, because 0 is a real answer, for example for an unknown
    // memory type.
    return it == row.end() ? -12345 : it->second.number;
}

TEST(LinuxRowSource, ComputerSystemFromDmiAndMachine)
{
    auto rows = query("laptop", "SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem");
    // Fatal on purpose: the lines below index into rows and must not run on an empty list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "Manufacturer"), "LENOVO");
    EXPECT_EQ(text(rows[0], "Model"), "20HRCTO1WW");
    EXPECT_EQ(text(rows[0], "SystemType"), "x64-based PC");

    rows = query("desktop", "SELECT Model FROM Win32_ComputerSystem");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "Model"), "System Product Name");  // the placeholder, as WMI gives it
}

TEST(LinuxRowSource, OneProcessorRowPerPackage)
{
    // The lower-case keyword also exercises the case-insensitive parsing.
    auto rows = query("laptop", "select * FROM Win32_Processor");
    // The tree describes two packages, and the core and thread counts below are per package, not
    // for the whole machine.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[0], "Name"), "Intel(R) Xeon(R) Gold 6100");
    EXPECT_EQ(text(rows[1], "Name"), "Intel(R) Xeon(R) Gold 6101");
    EXPECT_EQ(text(rows[0], "Manufacturer"), "GenuineIntel");
    EXPECT_EQ(text(rows[0], "Description"), "Intel64 Family 6 Model 85 Stepping 4");
    EXPECT_EQ(number(rows[0], "NumberOfCores"), 2);
    EXPECT_EQ(number(rows[0], "NumberOfLogicalProcessors"), 2);
    EXPECT_EQ(number(rows[0], "MaxClockSpeed"), 3400);  // cpufreq
    EXPECT_EQ(number(rows[1], "MaxClockSpeed"), 2100);  // cpuinfo, no cpufreq for cpu2

    rows = query("desktop", "select * FROM Win32_Processor");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(number(rows[0], "NumberOfLogicalProcessors"), 2);
    EXPECT_EQ(number(rows[0], "MaxClockSpeed"), 3600);
    EXPECT_EQ(text(rows[0], "Description"), "AMD64 Family 23 Model 113 Stepping 0");
}

TEST(LinuxRowSource, MemoryFromSmbiosElseTheTotal)
{
    auto rows = query("laptop", "SELECT Capacity, MemoryType, Speed FROM CIM_PhysicalMemory");
    ASSERT_EQ(rows.size(), 2u);  // the empty slot is left out
    // 8 GiB as a decimal string, 8 * 2^30; sizes are compared through text, while type and speed
    // are plain numbers.
    EXPECT_EQ(text(rows[0], "Capacity"), "8589934592");
    EXPECT_EQ(number(rows[0], "MemoryType"), 26);  // DDR4 keeps its code
    EXPECT_EQ(number(rows[0], "Speed"), 2400);
    EXPECT_EQ(text(rows[1], "Capacity"), "17179869184");  // extended size field
    EXPECT_EQ(number(rows[1], "MemoryType"), 24);  // SMBIOS DDR3 0x18 as WMI's DDR3
    EXPECT_EQ(number(rows[1], "Speed"), 1600);

    rows = query("desktop", "SELECT Capacity, MemoryType, Speed FROM CIM_PhysicalMemory");
    ASSERT_EQ(rows.size(), 1u);
    // Without a usable SMBIOS table one row stands for all memory, and its capacity is the total
    // in KiB times 1024.
    EXPECT_EQ(text(rows[0], "Capacity"), std::to_string(16314208ull * 1024));
    EXPECT_EQ(number(rows[0], "MemoryType"), 0);
    // Counting the key tells a missing column from one that holds 0.
    EXPECT_EQ(rows[0].count("Speed"), 0u);  // unknown, not invented
}

// An SMBIOS memory device of the given size fields (SMBIOS 2.8 layout up to the configured
// speed), with its strings, as the firmware lists it.
std::string memoryDevice(uint16_t size, uint32_t extendedSize)
{
    // 0x22 bytes form the fixed part and match the length byte set below. Fields that are not set
    // stay 0.
    std::string t(0x22, '\0');
    const auto put = [&t](size_t at, uint32_t value, int bytes) {
        // Writes the lowest byte first, the order in which the decoder reads the fields: 2400 is
        // stored as 60 09.
        for (int i = 0; i < bytes; ++i)
            t[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    put(0x00, 17, 1);
    put(0x01, 0x22, 1);
    put(0x0C, size, 2);
    put(0x12, 0x1A, 1);  // DDR4
    put(0x15, 2400, 2);
    put(0x1C, extendedSize, 4);
    put(0x20, 2400, 2);
    // The explicit length of 15 keeps the embedded NUL bytes: two strings with their own
    // terminators and one more NUL that closes the list. Built from the bare literal, the string
    // would end after "DIMM A".
    return t + std::string("DIMM A\0BANK 0\0\0", 15);
}

// A module's size is in MiB, in KiB when the size field's top bit says so, or in MiB in the
// extended field when the size field is 0x7FFF.
TEST(LinuxRowSource, MemorySizesInTheirGranularity)
{
    namespace fs = std::filesystem;
    struct Case { const char* name; uint16_t size; uint32_t extended; uint64_t bytes; };
    // 0xFFFE is the largest size usable in KiB, because 0xFFFF is set apart and yields no device;
    // without the top bit it leaves 0x7FFE KiB. For 0x7FFF the extended field decides, and 16384
    // MiB make 16 GiB.
    const Case cases[] = {
        {"8 GiB in MiB", 8192, 0, 8ull << 30},
        {"512 KiB, the size field in KiB", 0x8000 | 512, 0, 512ull << 10},
        {"the most the size field holds in KiB", 0xFFFE, 0, 0x7FFEull << 10},
        {"16 GiB in the extended size field", 0x7FFF, 16384, 16ull << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp replaces the six X characters in place, so the path has to be a writable string
        // and is valid only after the call.
        std::string root = (fs::temp_directory_path() / "wmi-memory.XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        const fs::path tables = fs::path(root) / "sys/firmware/dmi/tables";
        fs::create_directories(tables);
        // An end structure of type 127 with length 4, followed by the two NUL bytes that close its
        // empty string list. The length is given because the literal contains NUL bytes.
        const std::string end("\x7F\x04\xFF\xFF\0\0", 6);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the source reads them.
        std::ofstream(tables / "DMI", std::ios::binary) << memoryDevice(c.size, c.extended) << end;

        wmi::LinuxRowSource source(root);
        std::vector<wmi::Row> rows;
        EXPECT_EQ(source.execQuery("ROOT\\CIMV2", "SELECT Capacity FROM CIM_PhysicalMemory", rows), wmi::kOk);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(text(rows[0], "Capacity"), std::to_string(c.bytes));
        fs::remove_all(root);
    }
}

TEST(LinuxRowSource, DisksWithADeviceOnly)
{
    auto rows = query("laptop", "SELECT Caption, Name, Model, MediaType, SerialNumber, Size "
                                "FROM Win32_DiskDrive");
    // Only one row is expected, so block devices without a device behind them must not appear.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "Caption"), "SAMSUNG MZVLB512HAJQ-000L7");
    EXPECT_EQ(text(rows[0], "Name"), "/dev/nvme0n1");
    EXPECT_EQ(text(rows[0], "MediaType"), "Fixed hard disk media");
    EXPECT_EQ(text(rows[0], "SerialNumber"), "S4ENNX0M123456");
    // The recorded size counts 512-byte sectors: 1000215216 * 512 is 512110190592 bytes.
    EXPECT_EQ(text(rows[0], "Size"), std::to_string(1000215216ull * 512));

    rows = query("desktop", "SELECT Caption FROM Win32_DiskDrive");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "Caption"), "Virtio Block Device");
}

TEST(LinuxRowSource, DisplayAdaptersNamedFromThePciIdDatabase)
{
    auto rows = query("laptop", "SELECT Description, Availability, DriverVersion, PNPDeviceID "
                                "FROM Win32_VideoController");
    ASSERT_EQ(rows.size(), 1u);  // the audio function is no display adapter
    // Vendor and device name are joined by a space, in that order.
    EXPECT_EQ(text(rows[0], "Description"), "Intel Corporation HD Graphics 620");
    // The ID is put together from the vendor, device, subsystem and revision numbers, with the PCI
    // address as its last part. In SUBSYS the subsystem's device number comes before its vendor
    // number.
    EXPECT_EQ(text(rows[0], "PNPDeviceID"),
              "PCI\\VEN_8086&DEV_5916&SUBSYS_224F17AA&REV_02\\0000:00:02.0");
    // The driver's name is followed by the kernel release.
    EXPECT_EQ(text(rows[0], "DriverVersion"), "i915 6.1.0-13-amd64");
}

TEST(LinuxRowSource, BatteryFromPowerSupplyWithChargeValues)
{
    const char* wql = "SELECT Name, BatteryStatus, Caption, Chemistry, Description, "
                      "DesignCapacity, DesignVoltage, EstimatedChargeRemaining FROM Win32_Battery";
    auto rows = query("laptop", wql);
    ASSERT_EQ(rows.size(), 1u);  // the mouse battery is left out
    EXPECT_EQ(text(rows[0], "Name"), "01AV430");
    EXPECT_EQ(number(rows[0], "BatteryStatus"), 6);
    EXPECT_EQ(number(rows[0], "Chemistry"), 8);
    // The tree gives charge rather than energy, so the capacity is charge times voltage: 4 Ah *
    // 11.4 V = 45.6 Wh, reported as 45600 mWh.
    EXPECT_EQ(number(rows[0], "DesignCapacity"), 45600);  // 4 Ah at 11.4 V
    EXPECT_EQ(text(rows[0], "DesignVoltage"), "11400");
    EXPECT_EQ(number(rows[0], "EstimatedChargeRemaining"), 50);

    // A machine without a battery answers with success and no rows, and so does the portable
    // battery class.
    EXPECT_TRUE(query("desktop", wql).empty());
    EXPECT_TRUE(query("desktop", "SELECT Name FROM Win32_PortableBattery").empty());
}

// A battery whose firmware reports absurd design values gets no capacity rather than a wrapped one.
TEST(LinuxRowSource, AbsurdBatteryDesignValuesGiveNoCapacity)
{
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / "wmi-battery.XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    const fs::path battery = fs::path(root) / "sys/class/power_supply/BAT0";
    fs::create_directories(battery);
    // Each number still fits into int64_t, whose limit is about 9.22e18, so both parse. Only their
    // product overflows, and that is the case under test.
    const std::pair<const char*, const char*> files[] = {
        {"type", "Battery"},
        {"charge_full_design", "9000000000000000000"},
        {"voltage_min_design", "9000000000000000000"},
    };
    for (const auto& [name, value] : files)
        std::ofstream(battery / name) << value << "\n";

    wmi::LinuxRowSource source(root);
    std::vector<wmi::Row> rows;
    EXPECT_EQ(source.execQuery("ROOT\\CIMV2", "SELECT DesignCapacity FROM Win32_Battery", rows),
              wmi::kOk);
    // The battery itself is still listed; only the column that cannot be computed is missing.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count("DesignCapacity"), 0u);
    fs::remove_all(root);
}

TEST(LinuxRowSource, MonitorNamesFromConnectedEdid)
{
    auto rows = query("laptop", "select * from WmiMonitorID", "ROOT\\WMI");
    ASSERT_EQ(rows.size(), 1u);
    // The length counts the 10 characters of the name, while the array has a fixed 13 entries
    // filled up with zeros.
    EXPECT_EQ(number(rows[0], "UserFriendlyNameLength"), 10);
    const auto& units = rows[0].at("UserFriendlyName").items;
    ASSERT_EQ(units.size(), 13u);
    // The array holds one character code per int32_t, so the range constructor narrows each code
    // back to a char.
    EXPECT_EQ(std::string(units.begin(), units.begin() + 10), "DELL U2415");
    EXPECT_EQ(units[10], 0);
    EXPECT_TRUE(query("desktop", "select * from WmiMonitorID", "ROOT\\WMI").empty());
}

TEST(LinuxRowSource, FeatureQueries)
{
    struct Case { const char* tree; const char* wql; size_t rows; };
    // The double spaces and the lower-case "or" are part of the test, as the parser has to accept
    // queries written this way. The desktop cases expect 0 rows, which shows that a pattern
    // without a match is not an error.
    const Case cases[] = {
        {"laptop", "select *  from Win32_NetworkAdapter where NetConnectionID like '%Wireless%' "
                   "or Description like '%Wireless%'", 1},
        {"laptop", "select *  from Win32_NetworkAdapter where NetConnectionID like '%Bluetooth%' "
                   "or Description like '%Bluetooth%'", 1},
        {"laptop", "select * from Win32_PnPEntity where Description like '%Accelerometer%'", 1},
        {"laptop", "select Description from Win32_PnPEntity where Description like '%Webcam%' "
                   "or Description like '%USB Video%'", 1},
        {"desktop", "select *  from Win32_NetworkAdapter where Description like '%Wireless%'", 0},
        {"desktop", "select * from Win32_PnPEntity where Description like '%Accelerometer%'", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(query(c.tree, c.wql).size(), c.rows) << c.tree << ": " << c.wql;

    // Checks the text as well as the count, since a row can satisfy the pattern and still carry a
    // wrong description.
    auto cams = query("laptop", "select Description from Win32_PnPEntity where Description "
                                "like '%USB Video%'");
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(text(cams[0], "Description"), "Integrated Camera: Integrated C (USB Video Device)");
}

TEST(LinuxRowSource, UnknownClassesAndNamespacesFail)
{
    wmi::LinuxRowSource source(std::string(WMI_TEST_DATA) + "/desktop");
    std::vector<wmi::Row> rows;
    // The query is well formed, so the status has to come from the class lookup and not from the
    // parser.
    EXPECT_EQ(source.execQuery("ROOT\\CIMV2", "SELECT a FROM Win32_Nothing", rows),
              wmi::kInvalidClass);
    EXPECT_EQ(source.connect("ROOT\\SECURITY"), wmi::kInvalidNamespace);
    // A tree without any source still answers, with no rows.
    wmi::LinuxRowSource empty(std::string(WMI_TEST_DATA) + "/no-such-tree");
    // A missing root is no failure: the class is known, so the query succeeds and merely finds
    // nothing.
    EXPECT_EQ(empty.execQuery("ROOT\\CIMV2", "SELECT Name FROM Win32_Processor", rows), wmi::kOk);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
