/*
 * Feeds hand-made version records to the functions that name an operating system and write the os/
 * keys. The Windows half checks the edition name by itself and then the keys built from it,
 * including records that are refused. The Unix half does the same with kernel release, machine and
 * distribution name, and checks how a release becomes one build number.
 */
#include <gtest/gtest.h>

#include <sysinfo/collector/osdescription.h>
#include <sysinfo/systeminfo.h>

namespace {

// Builds a record from the fields the tests vary, while build number and platform id stay fixed.
// In the tests below, architecture 9 stands for x64, 6 for Itanium, and 0 leaves os/arch
// unwritten.
WindowsVersionRecord version(uint32_t major, uint32_t minor, uint8_t productType,
                             uint16_t arch = 9, uint16_t suite = 0, uint32_t productInfo = 0,
                             const char* servicePack = "", bool serverR2 = false)
{
    WindowsVersionRecord v;
    v.majorVersion = major;
    v.minorVersion = minor;
    v.buildNumber = 7601;
    v.platformId = 2;
    v.productType = productType;
    v.processorArchitecture = arch;
    v.suiteMask = suite;
    v.productInfoType = productInfo;
    v.servicePack = servicePack;
    v.serverR2 = serverR2;
    return v;
}

TEST(WindowsEditionName, Table)
{
    struct Case { WindowsVersionRecord v; const char* name; };
    // The names are compared character for character, so blanks and commas count. Rows with major
    // version 6 take the edition from productInfo, and an unlisted value such as 5 adds nothing.
    // Rows with major version 5 take it from the suite mask and architecture. Product type
    // separates client from server: 6.1 is Windows 7 with type 1 and Server 2008 R2 with type 3.
    // In the last row 0x82 has both 0x80 and 0x2 set and gives the Datacenter name, so 0x80 must
    // be tested before 0x2.
    const Case cases[] = {
        {version(6, 1, 1, 9, 0, 1, "Service Pack 1"), "Windows 7 Ultimate Edition Service Pack 1"},
        {version(6, 2, 1, 9, 0, 48), "Windows 8 Professional"},
        {version(6, 3, 1, 9, 0, 48), "Windows [6.3]  Professional"},
        {version(6, 1, 3, 9, 0, 7), "Windows Server 2008 R2 Standard Edition"},
        {version(6, 0, 1, 0, 0, 3), "Windows Vista Home Premium Edition"},
        {version(6, 0, 3, 9, 0, 12), "Windows Server 2008 Datacenter Edition (core installation)"},
        {version(6, 2, 3, 9, 0, 0), "Windows Server 2012"},
        {version(6, 1, 1, 9, 0, 5), "Windows 7"},  // a type the table does not list
        {version(5, 1, 1, 0, 0x200), "Windows XP Home Edition"},
        {version(5, 1, 1, 0, 0), "Windows XP Professional"},
        {version(5, 2, 3, 9, 0x2), "Windows Server 2003, Enterprise x64 Edition"},
        {version(5, 2, 3, 9, 0x80), "Windows Server 2003, Datacenter x64 Edition"},
        {version(5, 2, 3, 9, 0), "Windows Server 2003, Standard x64 Edition"},
        {version(5, 2, 3, 6, 0x80), "Windows Server 2003, Datacenter Edition for Itanium-based Systems"},
        {version(5, 2, 3, 6, 0), "Windows Server 2003, "},
        {version(5, 2, 3, 0, 0x4000), "Windows Server 2003, Compute Cluster Edition"},
        {version(5, 2, 3, 0, 0x400), "Windows Server 2003, Web Edition"},
        {version(5, 2, 3, 0, 0), "Windows Server 2003, Standard Edition"},
        {version(5, 2, 3, 0, 0, 0, "", true), "Windows Server 2003 R2, Standard Edition"},
        {version(5, 2, 3, 0, 0x2000), "Windows Storage Server 2003Standard Edition"},
        {version(5, 2, 3, 0, 0x8000), "Windows Home ServerStandard Edition"},
        {version(5, 2, 1, 9, 0), "Windows XP Professional x64 Edition"},
        {version(5, 0, 1, 0, 0, 0, "Service Pack 4"), "Windows 2000 Professional Service Pack 4"},
        {version(5, 0, 3, 0, 0), "Windows 2000 "},
        {version(10, 0, 1, 9, 0), "Server"},
        {version(10, 0, 1, 9, 0x2), "Advanced Server"},
        {version(10, 0, 1, 9, 0x82), "Datacenter Server"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowsEditionName(c.v), c.name);
}

TEST(WindowsOsKeys, ArchitectureBitnessAndStop)
{
    SystemInfo info;
    ASSERT_TRUE(writeWindowsOsKeys(info, version(6, 1, 1, 9, 0, 1, "Service Pack 1")));
    EXPECT_EQ(info.getString("os/name"), "Windows 7 Ultimate Edition Service Pack 1");
    EXPECT_EQ(info.getString("os/arch"), "x64");
    EXPECT_EQ(info.getString("os/major"),
              "Microsoft Corporation Windows 7 Ultimate Edition Service Pack 1 64-bit");
    EXPECT_EQ(info.getString("os/short"), "windows");
    EXPECT_EQ(info.getInt("os/build"), 7601);

    SystemInfo xp;
    // Without a known architecture there is no bitness text, but the blank in front of it stays,
    // so the expected os/major ends in a space.
    ASSERT_TRUE(writeWindowsOsKeys(xp, version(5, 1, 1, 0, 0x200)));
    EXPECT_FALSE(xp.has("os/arch"));
    EXPECT_EQ(xp.getString("os/major"), "Microsoft Corporation Windows XP Home Edition ");

    // Two ways to be refused: major version 4, and an otherwise accepted 6.1 record with platform
    // id 1. The helper fixes the id at 2, hence the change inside the loop. A refusal must leave
    // the document untouched.
    for (WindowsVersionRecord old : {version(4, 0, 1), version(6, 1, 1)}) {
        if (old.majorVersion == 6)
            old.platformId = 1;
        SystemInfo none;
        EXPECT_FALSE(writeWindowsOsKeys(none, old));
        EXPECT_TRUE(none.empty());
    }
}

TEST(UnixOsKeys, DescribeTheRealSystem)
{
    // The record's fields are system name, kernel release, machine and distribution name, in that
    // order. The build is major * 1000000 + minor * 1000 + patch, so 5.15.148 gives 5015148. Text
    // after the patch digits is ignored: "6.6.31+rpt-rpi-v8" gives 6006031.
    struct Case {
        winsys::OsRecord os;
        const char* arch;  // nullptr: not written
        const char* major;
        int build;
    };
    const Case cases[] = {
        {{"Linux", "6.1.0-13-amd64", "x86_64", "Debian GNU/Linux 12 (bookworm)"}, "x64",
         "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-13-amd64 64-bit", 6001000},
        {{"Linux", "5.15.148", "i686", "Ubuntu"}, "x86", "Ubuntu Linux 5.15.148 32-bit", 5015148},
        {{"Linux", "6.6.31+rpt-rpi-v8", "aarch64", ""}, "ARM", "Linux 6.6.31+rpt-rpi-v8 ARM",
         6006031},
        {{"Linux", "6.8.0", "riscv64", "Fedora"}, nullptr, "Fedora Linux 6.8.0 ", 6008000},
    };
    for (const Case& c : cases) {
        SystemInfo info;
        writeUnixOsKeys(info, c.os);
        EXPECT_EQ(info.has("os/arch"), c.arch != nullptr) << c.os.machine;
        // A null expectation must not reach the string comparison, so the value is compared only
        // where a key is expected.
        if (c.arch) {
            EXPECT_EQ(info.getString("os/arch"), c.arch);
        }
        EXPECT_EQ(info.getString("os/short"), "windows");
        // With an empty distribution name the system name stands in for os/name, and os/major
        // starts directly with "Linux" instead of a blank.
        EXPECT_EQ(info.getString("os/name"), c.os.prettyName.empty() ? "Linux" : c.os.prettyName);
        EXPECT_EQ(info.getString("os/major"), c.major);
        EXPECT_EQ(info.find("os/build")->type(), "int");
        EXPECT_EQ(info.getInt("os/build"), c.build);
    }
    // Computed plainly, 10000 * 1000000 alone would exceed a 32-bit int. The result is capped at
    // 999999999, which fits. Below, text without a leading number gives 0, and missing parts count
    // as zero.
    EXPECT_EQ(kernelBuildNumber("10000.2000.30000"), 999999999);
    EXPECT_EQ(kernelBuildNumber("garbage"), 0);
    EXPECT_EQ(kernelBuildNumber("6"), 6000000);
}

}  // namespace
