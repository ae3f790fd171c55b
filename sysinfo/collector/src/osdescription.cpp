/*
 * Turns raw operating system records into readable names and a build number, and writes them under
 * the OS keys. Windows and Unix records take separate paths, writeWindowsOsKeys and
 * writeUnixOsKeys, which fill the same keys. The Windows path builds its edition name from
 * version, suite and product codes; the Unix path works from the machine string and the kernel
 * release. On both, an unrecognised processor leaves the architecture key unwritten and the
 * bitness text empty.
 */
#include <sysinfo/collector/osdescription.h>


#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>
#include <ng/ascii.h>

namespace K = SystemInfoKeys;

namespace {

// These are single bits of suiteMask and can be set together, so the order in which
// windowsEditionName tests them decides the name.
constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteBlade = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteWhServer = 0x8000;
constexpr uint16_t kArchX86 = 0;
constexpr uint16_t kArchArm = 5;
constexpr uint16_t kArchIa64 = 6;
constexpr uint16_t kArchAmd64 = 9;

// Each text starts with a space because it is appended directly to the Windows name. An unlisted
// code adds nothing, so the name stays usable without an edition.
const char* productSuffix(uint32_t type)
{
    switch (type) {
    case 1: return " Ultimate Edition";
    case 2: return " Home Basic Edition";
    case 3: return " Home Premium Edition";
    case 4: return " Enterprise Edition";
    case 6: return " Business Edition";
    case 7: return " Standard Edition";
    case 8: return " Datacenter Edition";
    case 9: return " Small Business Server";
    case 10: return " Enterprise Edition";
    case 11: return " Starter Edition";
    case 12: return " Datacenter Edition (core installation)";
    case 13: return " Standard Edition (core installation)";
    case 14: return " Enterprise Edition (core installation)";
    case 15: return " Enterprise Edition for Itanium-based Systems";
    case 17: return " Web Server Edition";
    case 18: return " Cluster Server Edition";
    case 25: return " Small Business Server Premium Edition";
    case 48: return " Professional";
    default: return "";
    }
}

struct Architecture
{
    const char* arch;
    const char* bitness;
};

}  // namespace

std::string windowsEditionName(const WindowsVersionRecord& v)
{
    std::string name;
    const bool workstation = v.productType == 1;
    auto suite = [&](uint16_t bit) { return (v.suiteMask & bit) != 0; };

    if (v.majorVersion == 6) {
        switch (v.minorVersion) {
        case 0: name += workstation ? "Windows Vista" : "Windows Server 2008"; break;
        case 1: name += workstation ? "Windows 7" : "Windows Server 2008 R2"; break;
        case 2: name += workstation ? "Windows 8" : "Windows Server 2012"; break;
        // A minor version without a name of its own is shown by number: 6.3 gives "Windows [6.3] "
        // before the product suffix.
        default: name += "Windows [6." + std::to_string(v.minorVersion) + "] "; break;
        }
        name += productSuffix(v.productInfoType);
    } else if (v.majorVersion == 5 && v.minorVersion == 2) {
        if (v.serverR2)
            name += "Windows Server 2003 R2, ";
        else if (suite(kSuiteStorageServer))
            name += "Windows Storage Server 2003";
        else if (suite(kSuiteWhServer))
            name += "Windows Home Server";
        else if (workstation && v.processorArchitecture == kArchAmd64)
            name += "Windows XP Professional x64 Edition";
        else
            name += "Windows Server 2003, ";
        // Workstations get no server edition here. For the others the first matching suite bit
        // wins: on x64, a mask of 0x82 holds both the Datacenter and Enterprise bits and yields
        // "Datacenter x64 Edition".
        if (!workstation) {
            if (v.processorArchitecture == kArchIa64) {
                if (suite(kSuiteDatacenter))
                    name += "Datacenter Edition for Itanium-based Systems";
                else if (suite(kSuiteEnterprise))
                    name += "Enterprise Edition for Itanium-based Systems";
            } else if (v.processorArchitecture == kArchAmd64) {
                if (suite(kSuiteDatacenter))
                    name += "Datacenter x64 Edition";
                else if (suite(kSuiteEnterprise))
                    name += "Enterprise x64 Edition";
                else
                    name += "Standard x64 Edition";
            } else {
                if (suite(kSuiteComputeServer))
                    name += "Compute Cluster Edition";
                else if (suite(kSuiteDatacenter))
                    name += "Datacenter Edition";
                else if (suite(kSuiteEnterprise))
                    name += "Enterprise Edition";
                else if (suite(kSuiteBlade))
                    name += "Web Edition";
                else
                    name += "Standard Edition";
            }
        }
    } else if (v.majorVersion == 5 && v.minorVersion == 1) {
        name += "Windows XP ";
        name += suite(kSuitePersonal) ? "Home Edition" : "Professional";
    } else if (v.majorVersion == 5 && v.minorVersion == 0) {
        name += "Windows 2000 ";
        if (workstation)
            name += "Professional";
    } else {
        if (suite(kSuiteDatacenter))
            name += "Datacenter Server";
        else if (suite(kSuiteEnterprise))
            name += "Advanced Server";
        else
            name += "Server";
    }
    // The service pack goes last for every version, and an empty one adds no stray space.
    if (!v.servicePack.empty())
        name += " " + v.servicePack;
    return name;
}

bool writeWindowsOsKeys(SystemInfo& info, const WindowsVersionRecord& v)
{
    // The refusal comes before the first write, so a false result means that info was left
    // untouched.
    if (v.platformId != 2 || v.majorVersion <= 4)
        return false;
    const std::string edition = windowsEditionName(v);
    std::string bitness;
    // For major version 5 this lookup is skipped: no architecture key is written, and the bitness
    // part of kOsMajor stays empty.
    if (v.majorVersion >= 6) {
        static constexpr struct { uint16_t code; Architecture a; } table[] = {
            {kArchX86, {"x86", "32-bit"}},
            {kArchArm, {"ARM", "ARM"}},
            {kArchIa64, {"Intel Itanium", "IA64"}},
            {kArchAmd64, {"x64", "64-bit"}},
        };
        for (const auto& row : table) {
            if (row.code == v.processorArchitecture) {
                info.setString(K::kOsArch, row.a.arch);
                bitness = row.a.bitness;
            }
        }
    }
    info.setString(K::kOsShort, K::kOsShortValue);
    info.setString(K::kOsMajor, "Microsoft Corporation " + edition + " " + bitness);
    info.setString(K::kOsName, edition);
    info.setInt(K::kOsBuild, static_cast<int>(v.buildNumber));
    return true;
}

// Packs up to three dotted numbers into one comparable integer, three decimal digits each for the
// second and third. "5.15.167-generic" gives 5 * 1000000 + 15 * 1000 + 167 = 5015167. Parts that
// are absent count as 0, so "6.8" gives 6008000 and text without a leading digit gives 0.
int kernelBuildNumber(const std::string& release)
{
    int parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        if (i >= release.size() || !ng::ascii::isDigit(release[i]))
            break;
        long value = 0;
        while (i < release.size() && ng::ascii::isDigit(release[i])) {
            // Growth stops once the value has reached 1000, while the loop still consumes the
            // remaining digits. A very long number therefore cannot overflow, and the next part is
            // still found.
            if (value < 1000)
                value = value * 10 + (release[i] - '0');
            ++i;
        }
        // Capping at 999 keeps a part from spilling into its neighbour: "5.4.1234" gives 5004999.
        // It also bounds the result at 999999999, which fits an int.
        parts[p] = static_cast<int>(value > 999 ? 999 : value);
        if (i >= release.size() || release[i] != '.')
            break;
        ++i;
    }
    return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

void writeUnixOsKeys(SystemInfo& info, const winsys::OsRecord& os)
{
    const std::string& m = os.machine;
    // A null arch marks an unknown machine, while bitness must be a real string because it is
    // appended further down in either case.
    Architecture a{nullptr, ""};
    if (m == "x86_64" || m == "amd64")
        a = {"x64", "64-bit"};
    else if (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0)
        a = {"x86", "32-bit"};
    else if (m == "aarch64" || m == "arm64" || m.compare(0, 3, "arm") == 0)
        a = {"ARM", "ARM"};
    else if (m == "ia64")
        a = {"Intel Itanium", "IA64"};
    if (a.arch)
        info.setString(K::kOsArch, a.arch);
    info.setString(K::kOsShort, K::kOsShortValue);
    // With a pretty name, the kernel name moves into the second part so that it is not lost:
    // "Debian GNU/Linux 12 Linux 6.1.0 64-bit". Without one, sysname takes its place and only the
    // release follows: "Linux 6.1.0 64-bit".
    const std::string name = os.prettyName.empty() ? os.sysname : os.prettyName;
    const std::string kernel = os.prettyName.empty() ? os.release : os.sysname + " " + os.release;
    info.setString(K::kOsMajor, name + " " + kernel + " " + a.bitness);
    info.setString(K::kOsName, name);
    info.setInt(K::kOsBuild, kernelBuildNumber(os.release));
}
