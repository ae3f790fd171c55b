#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmi {

// One installed memory device (SMBIOS structure type 17).
struct SmbiosMemoryDevice {
    uint64_t sizeBytes = 0;
    uint8_t memoryType = 0;  // the SMBIOS memory type code
    uint32_t speed = 0;      // MT/s; 0 when unknown
};

// Walks a raw SMBIOS structure table (as /sys/firmware/dmi/tables/DMI holds it) and lists the
// populated memory devices of known size. A truncated structure ends the walk.
std::vector<SmbiosMemoryDevice> smbiosMemoryDevices(const std::string& table);

// Translates an SMBIOS memory type code to the code WMI reports in MemoryType. Types that WMI's
// own list lacks (DDR4 and later) keep their SMBIOS code, which lies above that list; codes
// that name no type give 0 (unknown).
int32_t wmiMemoryType(uint8_t smbiosType);

}  // namespace wmi
