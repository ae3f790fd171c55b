// The WMI layer in the locales users run the client in: keywords, property and class names and
// LIKE patterns compare without regard to ASCII case only, whatever the process locale says of
// "I" and of the bytes above 0x7F.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <ng/testlocale_gtest.h>
#include <wmi/fakerowsource.h>
#include <wmi/linuxrowsource.h>
#include <wmi/wql.h>

namespace {

// Adds nothing to the fixture. It gives the suite its name, and each TEST_P below runs once for
// every entry of kLocales, which GetParam() returns.
class WmiInLocale : public ng::testing::LocaleTest {};

// Both properties are set in each row, the id as an empty string by default, so a condition on
// NetConnectionID meets a present value that fails the pattern. The size check in
// PropertyNamesFindTheirRowValue counts on exactly these two.
wmi::Row described(const char* description, const char* id = "")
{
    wmi::Row row;
    row["Description"] = wmi::Value::string(description);
    row["NetConnectionID"] = wmi::Value::string(id);
    return row;
}

TEST_P(WmiInLocale, QueriesParseAndMatch)
{
    // rows is the whole content of the class, and found is how many of them the where clause must
    // let through.
    struct Case { const char* name; const char* cls; std::vector<wmi::Row> rows; const char* wql; size_t found; };
    // Most cases have one row that has to match. "Pattern in capitals" has three and keeps two, as
    // "Ethernet" does not contain the word. In the case beyond ASCII, "WIRELESS " folds as usual,
    // so the last byte alone decides: 0xDD and 0xFD lie 0x20 apart like an ASCII pair, yet must
    // stay different, hence 0 rows.
    const Case cases[] = {
        {"wireless adapter", "Win32_NetworkAdapter", {described("Intel(R) Wireless-AC 9560"), described("Realtek PCIe GbE")},
         "select *  from Win32_NetworkAdapter where NetConnectionID like '%Wireless%' or Description like '%Wireless%'", 1},
        {"wireless by its connection id", "Win32_NetworkAdapter", {described("Realtek", "Wireless Network Connection")},
         "select *  from Win32_NetworkAdapter where NetConnectionID like '%Wireless%' or Description like '%Wireless%'", 1},
        {"bluetooth", "Win32_NetworkAdapter", {described("Bluetooth Device (Personal Area Network)")},
         "select *  from Win32_NetworkAdapter where NetConnectionID like '%Bluetooth%' or Description like '%Bluetooth%'", 1},
        {"accelerometer", "Win32_PnPEntity", {described("HID Sensor Accelerometer 3D")},
         "select * from Win32_PnPEntity where Description like '%Accelerometer%'", 1},
        {"webcam", "Win32_PnPEntity", {described("Integrated Camera (USB Video Device)")},
         "select Description from Win32_PnPEntity where Description like '%Webcam%' or Description like '%USB Video%'", 1},
        {"pattern in capitals", "Win32_NetworkAdapter", {described("Intel Wireless"), described("wireless"), described("Ethernet")},
         "SELECT Description FROM Win32_NetworkAdapter WHERE Description LIKE '%WIRELESS%'", 2},
        {"keywords and names in any case", "Win32_NetworkAdapter", {described("Intel", "WI-FI")},
         "Select DESCRIPTION From WIN32_NETWORKADAPTER Where NETCONNECTIONID = 'wi-fi' And DESCRIPTION <> 'INTEL I'", 1},
        {"equality ignores case", "Win32_NetworkAdapter", {described("MEDIATEK WIFI")},
         "select * from Win32_NetworkAdapter where Description = 'mediatek wifi'", 1},
        {"no letter beyond ASCII folds", "Win32_NetworkAdapter", {described("WIRELESS \xDD")},
         "select * from Win32_NetworkAdapter where Description like '%wireless \xFD%'", 0},
        // From the first letter to the last, both ways.
        {"every ASCII capital folds", "Win32_PnPEntity", {described("ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
         "select * from Win32_PnPEntity where Description = 'abcdefghijklmnopqrstuvwxyz'", 1},
        {"every ASCII small letter folds", "Win32_PnPEntity", {described("abcdefghijklmnopqrstuvwxyz")},
         "select * from Win32_PnPEntity where Description like '%ABCDEFGHIJKLMNOPQRSTUVWXYZ%'", 1},
        {"a class name with a Z", "Win32_DesktopMonitor", {described("Monitor")},
         "select * from WIN32_DESKTOPMONITOR where Description like '%MONITOR%'", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wmi::WqlQuery parsed;
        // Parsed on its own first, so that a refused query is told apart from a filter that picks
        // the wrong rows. An ASSERT ends the test for this locale, and the later cases do not run.
        ASSERT_TRUE(wmi::parseWql(c.wql, parsed));
        // A new source for each case keeps the rows of one case out of the next, as several use
        // the same class.
        wmi::FakeRowSource source;
        source.setRows(c.cls, c.rows);
        std::vector<wmi::Row> rows;
        ASSERT_EQ(source.execQuery("ROOT\\CIMV2", c.wql, rows), wmi::kOk);
        EXPECT_EQ(rows.size(), c.found);
    }
    // A word is made of ASCII letters, digits and "_.-" only: a byte above 0x7F is no part of
    // one, though a single-byte locale calls it a letter.
    wmi::WqlQuery parsed;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" would become part of the number.
    EXPECT_FALSE(wmi::parseWql("select * from Win32_\xDE" "ey", parsed));
}

TEST_P(WmiInLocale, PropertyNamesFindTheirRowValue)
{
    wmi::Row row = described("Intel Wireless");
    // Index and Size bring in the letters at risk: I, whose small form differs under Turkish
    // rules, and Z, the end of the range.
    row["Index"] = wmi::Value::uint32(3);
    row["Size"] = wmi::Value::uint32(5);
    for (const char* name : {"Description", "DESCRIPTION", "description", "NetConnectionID", "NETCONNECTIONID",
                             "netconnectionid", "INDEX", "index", "SIZE", "size"})
        EXPECT_NE(row.find(name), row.end()) << name;
    // Assigning under another spelling must reach the entry that is there and not add a second
    // one.
    row["INDEX"] = wmi::Value::uint32(4);
    row["SIZE"] = wmi::Value::uint32(6);
    // Two properties from described() plus Index and Size. A map that told case apart would hold 6
    // by now.
    EXPECT_EQ(row.size(), 4u);
    EXPECT_EQ(row.at("size").number, 6);
    EXPECT_EQ(row.at("index").number, 4);
}

TEST_P(WmiInLocale, LinuxRowSourceFindsTheFixtureFeatures)
{
    // The counts belong to the laptop test data: another adapter or device there that matches
    // changes them.
    const struct { const char* wql; size_t rows; } cases[] = {
        {"select *  from Win32_NetworkAdapter where NetConnectionID like '%Wireless%' or Description like '%Wireless%'", 1},
        {"select * from Win32_PnPEntity where Description like '%Accelerometer%'", 1},
        {"select Description from Win32_PnPEntity where Description like '%Webcam%' or Description like '%USB Video%'", 1},
    };
    wmi::LinuxRowSource source(std::string(WMI_TEST_DATA) + "/laptop");
    // The namespace is spelled in small letters here and in capitals for the queries below; both
    // must be accepted.
    ASSERT_EQ(source.connect("root\\cimv2"), wmi::kOk);
    for (const auto& c : cases) {
        std::vector<wmi::Row> rows;
        EXPECT_EQ(source.execQuery("ROOT\\CIMV2", c.wql, rows), wmi::kOk) << c.wql;
        EXPECT_EQ(rows.size(), c.rows) << c.wql;
    }
}

TEST_P(WmiInLocale, LinuxRowSourceKnowsAUsbVideoCameraInCapitals)
{
    // A UVC camera that names itself as such keeps its name; others are marked as one.
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("CORVENTA_TEST_TMP");
    // The locale is part of the directory name, so instances running side by side do not delete
    // each other's tree.
    const fs::path root = fs::path(tmp ? tmp : ::testing::TempDir()) / (std::string("wmi-camera-") + GetParam());
    // Clears what a failed run left behind; creating the links below would throw if they were
    // already there.
    fs::remove_all(root);
    const fs::path node = root / "sys/class/video4linux/video0";
    fs::create_directories(node);
    // Also creates the cam directory above it, the target of the first link and the place of the
    // second.
    fs::create_directories(root / "sys/devices/cam/drivers/uvcvideo");
    fs::create_directory_symlink(root / "sys/devices/cam", node / "device");
    // With both links in place, video0/device/driver leads to a directory named uvcvideo, as sysfs
    // shows the driver of a device.
    fs::create_directory_symlink(root / "sys/devices/cam/drivers/uvcvideo", root / "sys/devices/cam/driver");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // source reads it. The line end must not show up in the description.
    std::ofstream(node / "name") << "HD USB VIDEO CAMERA\n";
    std::ofstream(node / "index") << "0\n";

    wmi::LinuxRowSource source(root.string());
    std::vector<wmi::Row> rows;
    // Without a where clause every device found is returned, so the single row also shows that the
    // camera is not listed twice.
    ASSERT_EQ(source.execQuery("ROOT\\CIMV2", "select Description from Win32_PnPEntity", rows), wmi::kOk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Description").text, "HD USB VIDEO CAMERA");
    // Reached only when the ASSERTs above hold; otherwise the tree stays for inspection until the
    // next run clears it.
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Locales, WmiInLocale, ::testing::ValuesIn(ng::testing::kLocales),
                         ng::testing::localeTestName);

} // namespace
