/*
 * Runs the whole collector, first over controlled sources and then over the machine's own, and
 * reads back the keys it wrote. Tests built on Machine set rows, monitors or the OS record first,
 * call collect() and then inspect info. The two fixture tests replace the fake rows with a Linux
 * row source over a directory tree. The last two tests use the default sources and split on
 * DISPLAY, so a given environment runs just one of them and skips the other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

#include <glprobe/glprobe.h>
#include <winsys/system.h>
#include <wmi/fakerowsource.h>
#include <wmi/linuxrowsource.h>

#include <sysinfo/collector/systeminfocollector.h>
#include <sysinfo/systeminfo.h>

#include "conformance/keyconformance.h"

using wmi::Value;

namespace {

wmi::Row row(std::initializer_list<std::pair<const std::string, Value>> values)
{
    return wmi::Row(values);
}

// Capacity is passed as text because byte counts outgrow 32 bits: 8589934592 is 2 to the power of
// 33. Type and speed fit an int32.
wmi::Row module(const char* capacity, int32_t type, int32_t speed)
{
    return row({{"Capacity", Value::string(capacity)}, {"MemoryType", Value::int32(type)},
                {"Speed", Value::int32(speed)}});
}

// A machine with fake sources: one computer row, the given monitors, a Linux system record.
struct Machine {
    wmi::FakeRowSource rows;
    winsys::FakeSystem system;
    glprobe::FakeProbe openGl;
    SystemInfo info;

    // Sets up the least that lets collection run to its end: a computer row and a readable OS
    // record. Classes without rows then show what the collector writes when hardware is absent.
    // Tests change these members before they call collect().
    Machine()
    {
        rows.setRows("Win32_ComputerSystem",
                     {row({{"Manufacturer", Value::string("Maker")},
                           {"Model", Value::string("Model 1")}})});
        system.os = winsys::OsRecord{"Linux", "6.1.0", "x86_64", "Debian GNU/Linux 12"};
    }

    // The default library name is meant not to load, so the OpenCL result does not depend on what
    // the test machine has installed.
    void collect(const char* openCl = "libNoSuchOpenCL.so.1")
    {
        CollectorSources sources;
        // The sources are passed as pointers to this object's members. They stay valid because the
        // collector is created, run and destroyed within this call.
        sources.rows = &rows;
        sources.system = &system;
        sources.openGl = &openGl;
        sources.openClLibrary = openCl;
        SystemInfoCollector(&info, sources).collect();
    }
};

TEST(Collector, WmiUnavailableLeavesOnlyTheError)
{
    Machine m;
    // A namespace failure on the computer-system query counts as WMI being unavailable and ends
    // the collection. Compare the class failure on WmiMonitorID further down, after which the
    // collection goes on and only the names are lost.
    m.rows.setFailure("Win32_ComputerSystem", wmi::kInvalidNamespace);
    m.collect();
    EXPECT_EQ(m.info.size(), 1u);
    EXPECT_EQ(m.info.getString("wmi"), "ERROR");
}

TEST(Collector, UnreadableOsVersionStopsAfterTheDisplays)
{
    Machine m;
    // With no OS record the collector stops at that step. Device and display keys are already
    // written and stay; everything checked as absent below belongs to the OS step or a later one.
    // Even battery/major is missing, although a complete run without a battery writes "NotPresent"
    // there. Moving a collector step across the OS step changes what this test sees.
    m.system.os.reset();
    m.system.monitorList = {{0, 0, 800, 600}};
    m.collect();
    EXPECT_EQ(m.info.getString("device/name"), "Model 1");
    EXPECT_EQ(m.info.getString("display/0/minor"), "800x600");
    for (const char* absent : {"os/name", "cpu/count", "memory/major", "api/cl/available",
                               "battery/major"})
        EXPECT_FALSE(m.info.has(absent)) << absent;
}

TEST(Collector, DisplaysNamedOnlyWhenTheCountsAgree)
{
    struct Case { size_t names; bool failed; const char* second; };
    // Names are matched to monitors by position, so three names for two monitors cannot be
    // assigned and the generic name is used. In the last row the count would fit, but the query
    // itself fails.
    const Case cases[] = {{2, false, "B"}, {3, false, "Generic PnP Display"},
                          {2, true, "Generic PnP Display"}};
    for (const Case& c : cases) {
        Machine m;
        // The second rectangle runs from 1920 to 640 and from 1024 to 0. Its size must come from
        // absolute differences: |640 - 1920| = 1280 and |0 - 1024| = 1024.
        m.system.monitorList = {{0, 0, 1920, 1080}, {1920, 1024, 640, 0}};  // reversed edges
        std::vector<wmi::Row> monitors;
        // Each name is one character code followed by a zero, giving "A", "B" and, with three
        // rows, "C".
        for (size_t i = 0; i < c.names; ++i)
            monitors.push_back(row({{"UserFriendlyNameLength", Value::int32(1)},
                                    {"UserFriendlyName",
                                     Value::array({static_cast<int32_t>('A' + i), 0})}}));
        m.rows.setRows("WmiMonitorID", monitors);
        if (c.failed)
            m.rows.setFailure("WmiMonitorID", wmi::kInvalidClass);
        m.collect();
        EXPECT_EQ(m.info.getInt("display/count"), 2);
        EXPECT_EQ(m.info.getString("display/1/major"), c.second) << c.names;
        EXPECT_EQ(m.info.getString("display/1/minor"), "1280x1024");
        // The stored type is checked as well as the value, since the resolution must be a long
        // while display/count is read as an int.
        EXPECT_EQ(m.info.find("display/1/res/x")->type(), "long");
        EXPECT_EQ(m.info.getLong("display/1/res/x"), 1280);
    }
}

TEST(Collector, MemoryTotalsAndGroups)
{
    struct Case { const char* name; std::vector<wmi::Row> modules; const char* major, *minor; };
    // The first field is the total, the second the modules grouped by equal size, type and speed.
    // Four modules of 512 MiB must give 2 GB; rounding each one down to whole GiB first would give
    // 0. The third case adds up to 16 + 16 + 1 = 33, and its module with speed 0 shows no MHz
    // text. In the mixed cases the groups run from the last module listed to the first.
    const Case cases[] = {
        {"whole GiB modules",
         {module("8589934592", 24, 1600), module("8589934592", 24, 1600),
          module("4294967296", 24, 1600)},
         "20 GB", "1 x 4 Gb DDR3 1600 MHz, 2 x 8 Gb DDR3 1600 MHz"},
        {"small modules are summed before rounding",
         {module("536870912", 21, 667), module("536870912", 21, 667),
          module("536870912", 21, 667), module("536870912", 21, 667)},
         "2 GB", "4 x 512 Mb DDR2 667 MHz"},
        {"newer and unknown types keep their names",
         {module("17179869184", 26, 3200), module("17179869184", 34, 4800),
          module("1073741824", 0, 0)},
         "33 GB", "1 x 1 Gb unknown, 1 x 16 Gb DDR5 4800 MHz, 1 x 16 Gb DDR4 3200 MHz"},
        {"no module", {}, "0 GB", ""},
    };
    for (const Case& c : cases) {
        Machine m;
        m.rows.setRows("CIM_PhysicalMemory", c.modules);
        m.collect();
        EXPECT_EQ(m.info.getString("memory/major"), c.major) << c.name;
        EXPECT_EQ(m.info.getString("memory/minor"), c.minor) << c.name;
    }
}

TEST(Collector, ProcessorsDisksAdaptersAndCamera)
{
    Machine m;
    m.rows.setRows("Win32_Processor",
                   {row({{"Name", Value::string("Core i7")}, {"NumberOfCores", Value::int32(4)},
                         {"NumberOfLogicalProcessors", Value::int32(8)},
                         {"MaxClockSpeed", Value::int32(3400)}})});
    m.rows.setRows("Win32_DiskDrive", {row({{"Caption", Value::string("Disk")},
                                            {"Size", Value::string("1999999999")}})});
    m.rows.setRows("Win32_VideoController",
                   {row({{"Description", Value::string("HD 4000")},
                         {"DriverVersion", Value::string("10.18")},
                         {"PNPDeviceID", Value::string("PCI\\VEN_8086&DEV_0166&SUBSYS_1")}})});
    m.rows.setRows("Win32_PnPEntity", {row({{"Description", Value::string("USB Video Device")}})});
    m.collect();
    EXPECT_EQ(m.info.getInt("cpu/count"), 1);
    EXPECT_EQ(m.info.getString("cpu/0/minor"),
              "Number of Cores: 4  Number of Logical Processors: 8");
    EXPECT_EQ(m.info.getLong("cpu/0/frequency"), 3400);
    // The size is cut, not rounded: 1999999999 bytes is just under 2 GB and must show as 1 GB.
    EXPECT_EQ(m.info.getString("storage/0/minor"), "1 GB");
    EXPECT_EQ(m.info.getString("gpu/0/vendor"), "0x8086");
    // The ids are parsed as hex numbers and written back without padding, so DEV_0166 becomes
    // 0x166.
    EXPECT_EQ(m.info.getString("gpu/0/ids"), "0x166");
    EXPECT_EQ(m.info.getString("gpu/0/minor"), "10.18");
    // A single PnP row with a video device has to produce the feature flag, the camera count and
    // the camera's own entry.
    EXPECT_TRUE(m.info.getBool("features/camera (face)"));
    EXPECT_EQ(m.info.getInt("camera/count"), 1);
    EXPECT_EQ(m.info.getString("camera/0/type"), "CAMERA_TYPE_FRONT");
    EXPECT_EQ(m.info.getString("camera/0/major"), "USB Video Device");
    // Follows from the library name that collect() passes by default.
    EXPECT_EQ(m.info.getString("api/cl/available"), "NO");
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(m.info).empty());
}

TEST(Collector, Battery)
{
    struct Case {
        int32_t status;
        bool charging, connected;
        int32_t capacity;
        const char* voltage;
        int64_t mah;  // -1: not written
        int32_t chemistry;
        const char* technology;  // nullptr: not written
    };
    // Capacity and voltage give mah as capacity * 1000 / voltage: 45600 * 1000 / 11400 = 4000. A
    // zero or negative voltage, or a zero capacity, leaves the key out. The fourth row needs the
    // product in 64 bits, as 2000000000 * 1000 is far beyond an int32. Status 3 means connected
    // but not charging, 6 and 7 mean both, 1 and 11 neither. Chemistry 2 and 9 have no technology
    // name, so that key is omitted.
    const Case cases[] = {
        {1, false, false, 45600, "11400", 4000, 6, "Lithium-ion"},
        {3, false, true, 45600, "0", -1, 8, "Lithium Polymer"},
        {7, true, true, 0, "11400", -1, 2, nullptr},
        {6, true, true, 2000000000, "1", 2000000000000, 3, "Lead Acid"},  // no 32-bit overflow
        {11, false, false, 100, "-5", -1, 9, nullptr},
    };
    for (const Case& c : cases) {
        Machine m;
        m.rows.setRows("Win32_Battery",
                       {row({{"BatteryStatus", Value::int32(c.status)},
                             {"Chemistry", Value::int32(c.chemistry)},
                             {"DesignCapacity", Value::int32(c.capacity)},
                             {"DesignVoltage", Value::string(c.voltage)},
                             {"EstimatedChargeRemaining", Value::int32(87)}})});
        m.collect();
        EXPECT_EQ(m.info.getBool("battery/is/charging"), c.charging) << c.status;
        EXPECT_EQ(m.info.getBool("battery/is/connected"), c.connected) << c.status;
        // The remaining charge is a percentage in the row and a fraction in the document: 87
        // becomes 0.87.
        EXPECT_DOUBLE_EQ(m.info.getDouble("battery/level"), 0.87);
        EXPECT_EQ(m.info.has("battery/mah"), c.mah >= 0) << c.status;
        if (c.mah >= 0) {
            EXPECT_EQ(m.info.getLong("battery/mah"), c.mah);
        }
        EXPECT_EQ(m.info.has("battery/technology"), c.technology != nullptr) << c.status;
        if (c.technology) {
            EXPECT_EQ(m.info.getString("battery/technology"), c.technology);
        }
        // This key is reserved for the case without a battery, tested after the loop.
        EXPECT_FALSE(m.info.has("battery/major"));
    }
    Machine none;
    none.collect();
    EXPECT_EQ(none.info.getString("battery/major"), "NotPresent");
    // Counting the keys proves that "NotPresent" stands alone, with no level or charging flag left
    // beside it.
    int batteryKeys = 0;
    for (auto it = none.info.keysWithPrefix("battery/"); !it.atEnd(); it.next())
        ++batteryKeys;
    EXPECT_EQ(batteryKeys, 1);
    EXPECT_FALSE(none.info.getBool("features/camera (face)"));
    // Without a camera not even camera/count exists. The feature key does not get in the way,
    // because it starts with "features/".
    EXPECT_TRUE(none.info.keysWithPrefix("camera").atEnd());
}

// The Linux row source over the fixture trees, through the whole collector.
TEST(Collector, LaptopFixtureTree)
{
    // The two literals are joined at compile time, so COLLECTOR_TEST_DATA must be defined as a
    // quoted string.
    wmi::LinuxRowSource rows(COLLECTOR_TEST_DATA "/laptop");
    winsys::FakeSystem system;
    system.os = winsys::OsRecord{"Linux", "6.1.0-13-amd64", "x86_64", "Debian GNU/Linux 12"};
    // One monitor here matches the one name expected from the tree; if the counts differed,
    // display/0/major would be the generic name.
    system.monitorList = {{0, 0, 2560, 1440}};
    glprobe::FakeProbe openGl;
    SystemInfo info;
    // The braces fill the sources by position: rows, system, OpenGL probe, OpenCL library name.
    CollectorSources sources{&rows, &system, &openGl, "libNoSuchOpenCL.so.1"};
    SystemInfoCollector(&info, sources).collect();

    EXPECT_EQ(info.getString("device/name"), "20HRCTO1WW");
    EXPECT_EQ(info.getString("device/major"), "LENOVO");
    EXPECT_EQ(info.getString("display/0/major"), "DELL U2415");
    EXPECT_EQ(info.getInt("cpu/count"), 2);
    EXPECT_EQ(info.getString("cpu/1/name"), "Intel(R) Xeon(R) Gold 6101");
    EXPECT_EQ(info.getString("memory/major"), "24 GB");
    // Modules of different type or speed stay in separate groups, while memory/major adds them up
    // to 24.
    EXPECT_EQ(info.getString("memory/minor"), "1 x 16 Gb DDR3 1600 MHz, 1 x 8 Gb DDR4 2400 MHz");
    EXPECT_EQ(info.getInt("storage/count"), 1);
    EXPECT_EQ(info.getString("storage/0/minor"), "512 GB");
    EXPECT_EQ(info.getString("gpu/0/name"), "Intel Corporation HD Graphics 620");
    EXPECT_EQ(info.getString("gpu/0/ids"), "0x5916");
    for (const char* feature : {"features/wifi", "features/bluetooth", "features/accelerometer",
                                "features/camera (face)"})
        EXPECT_TRUE(info.getBool(feature)) << feature;
    EXPECT_TRUE(info.getBool("battery/is/charging"));
    EXPECT_DOUBLE_EQ(info.getDouble("battery/level"), 0.5);
    EXPECT_EQ(info.getLong("battery/mah"), 4000);
    EXPECT_EQ(info.getString("battery/technology"), "Lithium Polymer");
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(info).empty());
}

TEST(Collector, DesktopFixtureTree)
{
    wmi::LinuxRowSource rows(COLLECTOR_TEST_DATA "/desktop");
    winsys::FakeSystem system;
    // The distribution name is left empty here, and no monitor list is set, which is why
    // display/count has to be 0.
    system.os = winsys::OsRecord{"Linux", "6.1.0", "x86_64", ""};
    glprobe::FakeProbe openGl;
    SystemInfo info;
    SystemInfoCollector(&info, {&rows, &system, &openGl, "libNoSuchOpenCL.so.1"}).collect();

    EXPECT_EQ(info.getString("device/name"), "x64-based PC");  // the placeholder model
    EXPECT_EQ(info.getString("device/major"), "System manufacturer");
    EXPECT_EQ(info.getInt("display/count"), 0);
    EXPECT_EQ(info.getString("memory/major"), "15 GB");
    EXPECT_EQ(info.getString("memory/minor"), "1 x 15 Gb unknown");
    EXPECT_EQ(info.getString("storage/0/major"), "Virtio Block Device");
    EXPECT_EQ(info.getInt("gpu/count"), 0);
    EXPECT_EQ(info.getString("battery/major"), "NotPresent");
    EXPECT_FALSE(info.getBool("features/wifi"));
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(info).empty());
}

// A desktop always has clients. Without one, a test server that resets when its last client
// leaves refuses the probes' next connection while it resets, so the test holds one open.
class XSession
{
public:
    // Tries up to 20 times with 50 ms between attempts, so about one second of waiting at most.
    // Failure is not reported here; the caller has to check open().
    XSession()
    {
        for (int attempt = 0; !m_display && attempt < 20; ++attempt) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~XSession()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // A copy would close the same connection a second time in its destructor.
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    bool open() const { return m_display != nullptr; }

private:
    Display* m_display = nullptr;
};

// This machine's own sources: real facts and every key of the schema's type.
void checkRealMachine(bool display)
{
    SystemInfo info;
    // Given no sources, the collector uses its defaults for this machine. The expectations below
    // therefore need a machine with readable memory data and an OpenCL runtime with at least one
    // device.
    SystemInfoCollector(&info).collect();
    EXPECT_FALSE(info.has("wmi"));
    EXPECT_GE(info.getInt("cpu/count"), 1);
    EXPECT_FALSE(info.getString("cpu/0/name").empty());
    EXPECT_NE(info.getString("memory/major"), "0 GB");
    EXPECT_EQ(info.getString("os/short"), "windows");
    EXPECT_FALSE(info.getString("os/name").empty());
    EXPECT_EQ(info.getString("api/cl/available"), "YES");
    EXPECT_GE(info.getInt("api/cl/overall_device_count"), 1);
    // The flag has to agree with the environment. Without a display the GL probe has nothing to
    // report, so its keys must be absent rather than empty.
    if (display) {
        EXPECT_GE(info.getInt("display/count"), 1);
        EXPECT_FALSE(info.getString("api/gl/features/GL_RENDERER").empty());
    } else {
        EXPECT_EQ(info.getInt("display/count"), 0);
        EXPECT_FALSE(info.has("api/gl/name"));
    }
    const auto problems = SystemInfoConformance::collectedDocumentProblems(info);
    // Reports each problem as its own failure, so one run lists them all.
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
}

TEST(Collector, ThisMachineWithoutDisplay)
{
    if (std::getenv("DISPLAY"))
        GTEST_SKIP() << "runs without a display";
    checkRealMachine(false);
}

TEST(CollectorOnDisplay, ThisMachine)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    // The named object keeps the connection open until the test ends, and so across all the
    // probes' connections inside checkRealMachine.
    const XSession session;
    ASSERT_TRUE(session.open());
    checkRealMachine(true);
}

}  // namespace
