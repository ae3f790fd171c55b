/*
 * Feeds the SMBIOS and EDID decoders with complete, shortened and overwritten bytes, and checks
 * the table of memory type codes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "edid.h"
#include "smbios.h"

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Binary, TruncatedSmbiosTablesAndEdidBlocksAreSafe)
{
    const std::string table = fileBytes(WMI_TEST_DATA "/laptop/sys/firmware/dmi/tables/DMI");
    ASSERT_EQ(wmi::smbiosMemoryDevices(table).size(), 2u);
    // Every shorter prefix is tried, so the cut falls once at each position in headers, fields and
    // strings.
    for (size_t n = 0; n < table.size(); ++n)
        EXPECT_LE(wmi::smbiosMemoryDevices(table.substr(0, n)).size(), 2u);
    std::string garbage = table;
    // Index 1 is the first structure's length byte, so that length becomes 255; further bytes
    // follow in steps of seven.
    for (size_t i = 1; i < garbage.size(); i += 7)
        garbage[i] = static_cast<char>(0xFF);
    wmi::smbiosMemoryDevices(garbage);  // must only stay within the bytes (checked under ASan)

    const std::string edid = fileBytes(WMI_TEST_DATA "/laptop/sys/class/drm/card0-DP-1/edid");
    std::string name;
    ASSERT_TRUE(wmi::edidMonitorName(edid, name));
    EXPECT_EQ(name, "DELL U2415");
    // One byte short of the 128-byte EDID base block.
    EXPECT_FALSE(wmi::edidMonitorName(edid.substr(0, 127), name));
    EXPECT_FALSE(wmi::edidMonitorName(std::string(128, '\0'), name));
}

TEST(Binary, SmbiosMemoryTypesAsWmiCodes)
{
    struct Case { uint8_t smbios; int32_t wmi; };
    // The three cases that expect 0 are codes without a WMI counterpart, while 0x1A and above keep
    // their number.
    const Case cases[] = {{0x12, 20}, {0x13, 21}, {0x18, 24}, {0x1A, 26}, {0x22, 34},
                          {0x23, 35}, {0x0F, 17}, {0x02, 0}, {0x15, 0}, {0xFF, 0}};
    // The cast makes a failure print the code as a number, since uint8_t would print as a
    // character.
    for (const Case& c : cases)
        EXPECT_EQ(wmi::wmiMemoryType(c.smbios), c.wmi) << int(c.smbios);
}

}  // namespace
