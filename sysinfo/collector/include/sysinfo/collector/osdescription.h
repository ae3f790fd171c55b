#pragma once

#include <cstdint>
#include <string>

#include <winsys/system.h>

class SystemInfo;

// The Windows version as the version, system-information and metrics queries report it, in a
// portable record.
struct WindowsVersionRecord
{
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;        // 2: the NT platform
    std::string servicePack;        // "Service Pack 1", or empty
    uint16_t suiteMask = 0;
    uint8_t productType = 0;        // 1: workstation
    uint16_t processorArchitecture = 0;  // 0 x86, 5 ARM, 6 IA64, 9 AMD64
    bool serverR2 = false;          // the SM_SERVERR2 metric is non-zero
    uint32_t productInfoType = 0;   // what GetProductInfo reported; 0 when it is not available
};

// The product and edition name, such as "Windows 7 Ultimate Edition Service Pack 1".
std::string windowsEditionName(const WindowsVersionRecord& version);

// The operating-system keys of a Windows version; false (and nothing written) when the platform
// is not NT or the version is 4 or older, which ends the collection.
bool writeWindowsOsKeys(SystemInfo& info, const WindowsVersionRecord& version);

// The operating-system keys of the running Unix-like system: "os/arch" as one of "x86", "x64",
// "ARM", "Intel Itanium" (not written for other machines); "os/short" "windows", the value the
// service keys on; "os/name" the distribution's name; "os/major" the name, the kernel and the
// bitness; "os/build" the kernel version as major * 1000000 + minor * 1000 + patch (so
// 6.1.55 gives 6001055; parts above 999 are cut to 999).
void writeUnixOsKeys(SystemInfo& info, const winsys::OsRecord& os);

// The kernel version number of "os/build" from a release text such as "6.1.0-13-amd64".
int kernelBuildNumber(const std::string& release);
