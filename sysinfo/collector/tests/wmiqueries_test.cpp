/*
 * Tests the layer that turns WMI rows into typed records, using a fake source that returns preset
 * rows or a preset error code. The cases concentrate on incomplete data: which queries carry a
 * value over from the previous row, which start each row afresh, and which result stands for
 * unknown or failed. The last tests go one level down, to the messages WmiQuery prints and the
 * property readers' conversion rules.
 */
#include <gtest/gtest.h>

#include <wmi/fakerowsource.h>

#include <sysinfo/collector/wmiqueries.h>
#include <sysinfo/collector/wmiquery.h>

using wmi::Value;

namespace {

wmi::Row row(std::initializer_list<std::pair<const std::string, Value>> values)
{
    return wmi::Row(values);
}

TEST(WmiQueries, ComputerSystem)
{
    struct Case {
        const char* name;
        std::vector<wmi::Row> rows;
        bool fail;
        ComputerSystemInfo expected;
    };
    // Three outcomes are kept apart: a value that was read, "N/A" where no row supplied text, and
    // "error" in all fields when the query fails. The placeholder model "System Product Name" is
    // replaced by the system type. Rows are applied in order, so manufacturer B replaces A, while
    // the numeric Model is ignored and leaves "N/A".
    const Case cases[] = {
        {"branded",
         {row({{"Manufacturer", Value::string("LENOVO")}, {"Model", Value::string("20HR")},
               {"SystemType", Value::string("x64-based PC")}})},
         false, {"LENOVO", "20HR", "x64-based PC"}},
        {"placeholder model gives the system type",
         {row({{"Manufacturer", Value::string("ASUS")},
               {"Model", Value::string("System Product Name")},
               {"SystemType", Value::string("x64-based PC")}})},
         false, {"ASUS", "x64-based PC", "x64-based PC"}},
        {"later row overwrites, non-text ignored",
         {row({{"Manufacturer", Value::string("A")}}),
          row({{"Manufacturer", Value::string("B")}, {"Model", Value::int32(5)}})},
         false, {"B", "N/A", "N/A"}},
        {"no rows", {}, false, {"N/A", "N/A", "N/A"}},
        {"query fails", {}, true, {"error", "error", "error"}},
    };
    for (const Case& c : cases) {
        wmi::FakeRowSource source;
        source.setRows("Win32_ComputerSystem", c.rows);
        if (c.fail)
            source.setFailure("Win32_ComputerSystem", wmi::kInvalidClass);
        const ComputerSystemInfo got = queryComputerSystem(source);
        EXPECT_EQ(got.manufacturer, c.expected.manufacturer) << c.name;
        EXPECT_EQ(got.model, c.expected.model) << c.name;
        EXPECT_EQ(got.systemType, c.expected.systemType) << c.name;
    }
}

TEST(WmiQueries, MonitorNamesAndTheirStatus)
{
    wmi::FakeRowSource source;
    std::vector<std::string> names;
    // The status tells the cases apart: 1 when there were no rows, 0 after readable rows, negative
    // on an error.
    EXPECT_EQ(queryMonitorNames(source, names), 1);  // no rows
    EXPECT_TRUE(names.empty());

    // The array is longer than the name, and the zeros after it must not end up in the string.
    std::vector<int32_t> dell = {'D', 'E', 'L', 'L', 0, 0, 0};
    // Each code becomes UTF-8: 0xFC turns into the bytes C3 BC, and the surrogate, which has no
    // valid encoding by itself, becomes a blank. That explains the blank at the end of the
    // expected name.
    std::vector<int32_t> umlaut = {'L', 0xFC, 'x', 0xD800, 0};  // a lone surrogate
    source.setRows("WmiMonitorID",
                   {row({{"UserFriendlyNameLength", Value::int32(4)},
                         {"UserFriendlyName", Value::array(dell)}}),
                    row({{"UserFriendlyNameLength", Value::int32(0)}}),
                    row({{"UserFriendlyNameLength", Value::int32(7)}}),  // no array: carried over
                    row({{"UserFriendlyNameLength", Value::int32(4)},
                         {"UserFriendlyName", Value::array(umlaut)}})});
    EXPECT_EQ(queryMonitorNames(source, names), 0);
    // A length of 0 gives "Default Display". The third row has a length but no array, so it
    // repeats the previous row's name and gets the same text.
    EXPECT_EQ(names, (std::vector<std::string>{"DELL", "Default Display", "Default Display",
                                                "L\xC3\xBCx "}));

    // The last length cannot be fetched: a negative status, so the names are not used.
    source.setRows("WmiMonitorID", {row({{"InstanceName", Value::string("x")}})});
    EXPECT_LT(queryMonitorNames(source, names), 0);
    // The class failure is returned unchanged, and the names from the earlier call are cleared.
    source.setFailure("WmiMonitorID", wmi::kInvalidClass);
    EXPECT_EQ(queryMonitorNames(source, names), wmi::kInvalidClass);
    EXPECT_TRUE(names.empty());
}

TEST(WmiQueries, ProcessorsCarryUnreadableValuesOver)
{
    wmi::FakeRowSource source;
    // The second row has only a name. Its cores, logical processors and clock speed keep the first
    // row's values, 4, 8 and 3400.
    source.setRows("Win32_Processor",
                   {row({{"Name", Value::string("Xeon A")}, {"NumberOfCores", Value::int32(4)},
                         {"NumberOfLogicalProcessors", Value::int32(8)},
                         {"MaxClockSpeed", Value::int32(3400)}}),
                    row({{"Name", Value::string("Xeon B")}})});
    std::vector<ProcessorInfo> cpus;
    EXPECT_EQ(queryProcessors(source, cpus), 0);
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_EQ(cpus[1].name, "Xeon B");
    EXPECT_EQ(cpus[1].cores, 4);
    EXPECT_EQ(cpus[1].logicalProcessors, 8);
    EXPECT_EQ(cpus[1].maxClockSpeed, 3400);

    // On failure the list must be emptied, or the two processors of the call above would pass for
    // fresh results.
    source.setFailure("Win32_Processor", wmi::kInvalidQuery);
    EXPECT_EQ(queryProcessors(source, cpus), wmi::kInvalidQuery);
    EXPECT_TRUE(cpus.empty());
}

TEST(WmiQueries, MemoryTypeNames)
{
    struct Case { int32_t code; const char* text; };
    // The code 23 lies between DDR2 at 21 and DDR3 at 24 but is unknown, so the names cannot be
    // derived from ranges there. Codes outside the table, such as 99 and -1, give "unknown" as
    // well.
    const Case cases[] = {{20, "DDR"}, {21, "DDR2"}, {24, "DDR3"}, {26, "DDR4"}, {34, "DDR5"},
                          {27, "LPDDR"}, {30, "LPDDR4"}, {35, "LPDDR5"}, {2, "non-DDR memory"},
                          {19, "non-DDR memory"}, {0, "unknown"}, {23, "unknown"},
                          {99, "unknown"}, {-1, "unknown"}};
    for (const Case& c : cases)
        EXPECT_EQ(memoryTypeText(c.code), c.text) << c.code;
}

TEST(WmiQueries, MemoryModulesCarryOverAndLeaveAnUnknownSpeedOut)
{
    wmi::FakeRowSource source;
    // The second module lacks capacity and speed and takes both from the first, with its own type.
    // The third has a speed of 0, which was read and so is not carried over; it gives an empty
    // text, neither "0 MHz" nor the earlier "1600 MHz".
    source.setRows("CIM_PhysicalMemory",
                   {row({{"Capacity", Value::string("8589934592")}, {"MemoryType", Value::int32(24)},
                         {"Speed", Value::int32(1600)}}),
                    row({{"MemoryType", Value::int32(26)}}),
                    row({{"Capacity", Value::string("536870912")}, {"Speed", Value::int32(0)}})});
    std::vector<MemoryModuleInfo> modules;
    queryMemoryModules(source, modules);
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[1].capacity, 8589934592);
    EXPECT_EQ(modules[1].typeText, "DDR4");
    EXPECT_EQ(modules[1].speedText, "1600 MHz");
    EXPECT_EQ(modules[2].capacity, 536870912);
    EXPECT_EQ(modules[2].speedText, "");
}

TEST(WmiQueries, PnpIdFields)
{
    struct Case { const char* id; uint32_t vendor, device; };
    // The hex digits right after the tag are read up to the first other character, so VEN_12G4
    // gives 0x12. A missing tag, or one with no digits after it, gives 0.
    const Case cases[] = {
        {"PCI\\VEN_10DE&DEV_1C82&SUBSYS_11BF10DE&REV_A1\\4&1", 0x10de, 0x1c82},
        {"PCI\\VEN_8086&DEV_0166", 0x8086, 0x166},
        {"ROOT\\BasicDisplay\\0000", 0, 0},
        {"PCI\\VEN_12G4&DEV_", 0x12, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pnpIdField(c.id, "VEN_"), c.vendor) << c.id;
        EXPECT_EQ(pnpIdField(c.id, "DEV_"), c.device) << c.id;
    }
    wmi::FakeRowSource source;
    // The second adapter has neither description nor id. Unlike processors and memory modules, it
    // must not inherit the first adapter's values.
    source.setRows("Win32_VideoController",
                   {row({{"Description", Value::string("GTX")},
                         {"PNPDeviceID", Value::string(cases[0].id)}}),
                    row({{"DriverVersion", Value::string("1.0")}})});
    std::vector<VideoControllerInfo> gpus;
    queryGpus(source, gpus);
    ASSERT_EQ(gpus.size(), 2u);
    EXPECT_EQ(gpus[0].vendorId, 0x10deu);
    EXPECT_EQ(gpus[1].description, "");  // every row starts afresh
    EXPECT_EQ(gpus[1].vendorId, 0u);
}

TEST(WmiQueries, DiskSizesFromTextOrNumber)
{
    wmi::FakeRowSource source;
    // The size may arrive as decimal text or as a 64-bit number. Both values are beyond 32 bits,
    // so a narrower step on either path would show.
    source.setRows("Win32_DiskDrive",
                   {row({{"Caption", Value::string("SSD")}, {"Size", Value::string("500107862016")}}),
                    row({{"Caption", Value::string("USB")}, {"Size", Value::uint64(1ull << 40)}})});
    const auto disks = queryDisks(source);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].size, 500107862016);
    EXPECT_EQ(disks[1].size, int64_t(1) << 40);
}

TEST(WmiQueries, SecondBatteryQuery)
{
    // Supplies what the first battery row may lack. Its capacity is scaled by the multiplier: 5000
    // * 10 = 50000. The quotes in the name would end a string literal if the name were put into a
    // query text.
    const wmi::Row portable = row({{"Name", Value::string("BAT \"1\"")},
                                   {"BatteryStatus", Value::int32(6)},
                                   {"Chemistry", Value::int32(6)},
                                   {"DesignCapacity", Value::int32(5000)},
                                   {"CapacityMultiplier", Value::int32(10)},
                                   {"DesignVoltage", Value::string("11100")}});
    // Stands before the matching row in one case, so taking the first portable row instead of
    // comparing names would fail.
    const wmi::Row other = row({{"Name", Value::string("other")},
                                {"DesignCapacity", Value::int32(1)}});
    struct Case {
        const char* name;
        wmi::Row first;
        std::vector<wmi::Row> portables;
        bool secondQuery;
        int32_t status, chemistry, capacity;
        int64_t voltage;
    };
    // The second query is made only for a battery that has a name and lacks some value. Without a
    // name there is nothing to match, and a complete battery needs no help. Unknown capacity and
    // voltage end as 0, unknown status and chemistry as 2. A capacity of -1 means unknown and must
    // be recognised before scaling, or it would become -1000. The overflow case has 3000000 * 1000
    // = 3000000000, above the int32 limit of 2147483647.
    const Case cases[] = {
        {"nameless battery: no second query",
         row({{"BatteryStatus", Value::int32(2)}, {"Chemistry", Value::int32(2)}}), {portable},
         false, 2, 2, 0, 0},
        {"complete battery: no second query",
         row({{"Name", Value::string("BAT \"1\"")}, {"BatteryStatus", Value::int32(1)},
              {"Chemistry", Value::int32(6)}, {"DesignCapacity", Value::int32(40000)},
              {"DesignVoltage", Value::string("11100")}}),
         {portable}, false, 1, 6, 40000, 11100},
        {"unknown values from the matching portable row",
         row({{"Name", Value::string("BAT \"1\"")}}), {other, portable}, true, 6, 6, 50000, 11100},
        {"all-bits capacity is unknown, not multiplied",
         row({{"Name", Value::string("BAT \"1\"")}, {"BatteryStatus", Value::int32(1)},
              {"Chemistry", Value::int32(6)}, {"DesignCapacity", Value::int32(-1)}}),
         {row({{"Name", Value::string("BAT \"1\"")}, {"DesignCapacity", Value::int32(-1)},
               {"CapacityMultiplier", Value::int32(1000)}})},
         true, 1, 6, 0, 0},
        {"overflowing product is unknown",
         row({{"Name", Value::string("BAT \"1\"")}, {"DesignCapacity", Value::int32(-1)}}),
         {row({{"Name", Value::string("BAT \"1\"")}, {"DesignCapacity", Value::int32(3000000)},
               {"CapacityMultiplier", Value::int32(1000)}})},
         true, 2, 2, 0, 0},
        {"no matching portable row",
         row({{"Name", Value::string("BAT \"1\"")}, {"DesignCapacity", Value::int32(-1)}}),
         {other}, true, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // A new source for each case, so the recorded queries start from none and can be counted.
        wmi::FakeRowSource source;
        source.setRows("Win32_Battery", {c.first});
        source.setRows("Win32_PortableBattery", c.portables);
        std::vector<BatteryInfo> batteries;
        EXPECT_EQ(queryBatteries(source, batteries), 0) << c.name;
        ASSERT_EQ(batteries.size(), 1u) << c.name;
        EXPECT_EQ(source.queries().size(), c.secondQuery ? 2u : 1u) << c.name;
        // The battery's name must not appear in any query text; the matching has to happen on the
        // returned rows.
        for (const std::string& q : source.queries())
            EXPECT_EQ(q.find("BAT"), std::string::npos) << c.name << ": " << q;
        EXPECT_EQ(batteries[0].status, c.status) << c.name;
        EXPECT_EQ(batteries[0].chemistry, c.chemistry) << c.name;
        EXPECT_EQ(batteries[0].designCapacity, c.capacity) << c.name;
        EXPECT_EQ(batteries[0].designVoltage, c.voltage) << c.name;
    }
}

TEST(WmiQueries, FeatureTestsAndWebcam)
{
    wmi::FakeRowSource source;
    // A source with no rows answers every feature test with false and the webcam query with an
    // empty text.
    EXPECT_FALSE(hasWireless(source));
    EXPECT_FALSE(hasBluetooth(source));
    EXPECT_FALSE(hasAccelerometer(source));
    EXPECT_EQ(webcamDescription(source), "");

    // Wireless and Bluetooth are both looked up among the network adapters, accelerometer and
    // webcam among the PnP entities. The webcam is the second row, so the search must not end at
    // the first.
    source.setRows("Win32_NetworkAdapter",
                   {row({{"Description", Value::string("Intel Wireless-AC")}}),
                    row({{"NetConnectionID", Value::string("Bluetooth Network Connection")}})});
    source.setRows("Win32_PnPEntity",
                   {row({{"Description", Value::string("HID Accelerometer 3D")}}),
                    row({{"Description", Value::string("Integrated Webcam")}})});
    EXPECT_TRUE(hasWireless(source));
    EXPECT_TRUE(hasBluetooth(source));
    EXPECT_TRUE(hasAccelerometer(source));
    EXPECT_EQ(webcamDescription(source), "Integrated Webcam");

    // A failed query counts as the feature being absent. The adapter rows are still set, so the
    // answer changes only because of the failure.
    source.setFailure("Win32_NetworkAdapter", wmi::kInvalidQuery);
    EXPECT_FALSE(hasWireless(source));
}

}  // namespace

namespace {

TEST(WmiQueries, QueryObjectMessages)
{
    wmi::FakeRowSource source;
    // The constructor prints its result, so standard output is captured around three short-lived
    // objects and compared as a whole. A bad namespace stops before the query and gives one line.
    // A bad query gives two, because the connection succeeded first.
    testing::internal::CaptureStdout();
    { WmiQuery ok(source, "ROOT\\CIMV2", "SELECT Name FROM Win32_Processor"); }
    { WmiQuery badNamespace(source, "ROOT\\NOPE", "SELECT Name FROM Win32_Processor"); }
    { WmiQuery badQuery(source, "ROOT\\CIMV2", "SELECT FROM"); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Connected to WMI namespace\n"
              "Could not connect. Error code = 0x8004100e\n"
              "Connected to WMI namespace\n"
              "Query failed. Error code = 0x80041017\n");
}

TEST(WmiQueries, PropertyReaders)
{
    const wmi::Row r = row({{"Text", Value::string(" -42abc")}, {"Big", Value::string("99999999999")},
                            {"U64", Value::uint64(1ull << 40)}, {"I32", Value::int32(-1)},
                            {"U32", Value::uint32(0xFFFFFFFEu)}});
    int64_t n = 7;
    // The lower-case name finds "Text", so property names ignore case. The number starts after the
    // blank and ends at the first letter: " -42abc" gives -42.
    EXPECT_TRUE(readInt64Property(&r, "text", n));
    EXPECT_EQ(n, -42);
    EXPECT_TRUE(readInt64Property(&r, "Big", n));
    EXPECT_EQ(n, 2147483647);  // read as a 32-bit number
    EXPECT_TRUE(readInt64Property(&r, "U64", n));
    EXPECT_EQ(n, int64_t(1) << 40);
    // The 64-bit reader refuses an int32 value. As with a missing property it returns false and
    // leaves n alone, which is what lets callers carry an earlier value over.
    EXPECT_FALSE(readInt64Property(&r, "I32", n));
    EXPECT_FALSE(readInt64Property(&r, "Missing", n));
    EXPECT_EQ(n, int64_t(1) << 40);  // unchanged
    int32_t i = 0;
    // An unsigned value keeps its bits: 0xFFFFFFFE becomes -2. Text is not converted by this
    // reader.
    EXPECT_TRUE(readInt32Property(&r, "U32", i));
    EXPECT_EQ(i, -2);
    EXPECT_FALSE(readInt32Property(&r, "Text", i));
    std::string s = "keep";
    EXPECT_FALSE(readStringProperty(&r, "I32", s));
    EXPECT_EQ(s, "keep");
    // Unlike the text path of readInt64Property above, this parser covers the full 64-bit range.
    // It stops at the limit instead of wrapping, and gives 0 when the text does not begin with a
    // number.
    EXPECT_EQ(parseDecimal64("123456789012"), 123456789012);
    EXPECT_EQ(parseDecimal64("-99999999999999999999"), INT64_MIN);
    EXPECT_EQ(parseDecimal64("x1"), 0);
}

}  // namespace
