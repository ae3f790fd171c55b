/*
 * Walks a raw SMBIOS table structure by structure, decodes the memory devices, and maps their type
 * codes to WMI's. Every step is bounded by the table size and by the length each structure states
 * for itself, because later fields exist only in longer structures.
 */
#include "smbios.h"

namespace wmi {

namespace {

// Reads a little-endian number from the highest byte down: bytes 60 09 give 0x0960, which is 2400.
// The caller must have checked that the bytes exist.
uint32_t le(const std::string& t, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(t[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

std::vector<SmbiosMemoryDevice> smbiosMemoryDevices(const std::string& t)
{
    std::vector<SmbiosMemoryDevice> devices;
    size_t pos = 0;
    while (pos + 4 <= t.size()) {
        const unsigned type = static_cast<unsigned char>(t[pos]);
        const size_t length = static_cast<unsigned char>(t[pos + 1]);
        if (length < 4 || pos + length > t.size())
            break;
        // A length of 0x15 covers the size at 0x0C and the type at 0x12; later fields get their
        // own length checks.
        if (type == 17 && length >= 0x15) {
            SmbiosMemoryDevice d;
            const uint32_t size = le(t, pos + 0x0C, 2);
            // 0x7FFF defers to the extended field in MiB. Otherwise the top bit selects KiB, so
            // 0x8200 is 512 KiB and 0x2000 is 8 GiB. 0xFFFF leaves the size at 0, which drops the
            // device below.
            if (size == 0x7FFF && length >= 0x20)
                d.sizeBytes = static_cast<uint64_t>(le(t, pos + 0x1C, 4) & 0x7FFFFFFFu) << 20;
            else if (size != 0xFFFF && size != 0x7FFF)
                d.sizeBytes = (size & 0x8000u) ? static_cast<uint64_t>(size & 0x7FFFu) << 10
                                               : static_cast<uint64_t>(size) << 20;
            d.memoryType = static_cast<uint8_t>(t[pos + 0x12]);
            if (length >= 0x17) {
                d.speed = le(t, pos + 0x15, 2);
                if (d.speed == 0xFFFF)
                    d.speed = length >= 0x58 ? le(t, pos + 0x54, 4) : 0;
            }
            if (d.sizeBytes != 0)
                devices.push_back(d);
        }
        // The formatted area is followed by its strings, ended by two NUL bytes.
        size_t next = pos + length;
        while (next + 1 < t.size() && !(t[next] == '\0' && t[next + 1] == '\0'))
            ++next;
        if (next + 1 >= t.size() || type == 127)
            break;
        pos = next + 2;
    }
    return devices;
}

int32_t wmiMemoryType(uint8_t smbiosType)
{
    switch (smbiosType) {
    case 0x01: return 1;   // other
    case 0x03: return 2;   // DRAM
    case 0x04: return 6;   // EDRAM
    case 0x05: return 7;   // VRAM
    case 0x06: return 8;   // SRAM
    case 0x07: return 9;   // RAM
    case 0x08: return 10;  // ROM
    case 0x09: return 11;  // Flash
    case 0x0A: return 12;  // EEPROM
    case 0x0B: return 13;  // FEPROM
    case 0x0C: return 14;  // EPROM
    case 0x0D: return 15;  // CDRAM
    case 0x0E: return 16;  // 3DRAM
    case 0x0F: return 17;  // SDRAM
    case 0x10: return 18;  // SGRAM
    case 0x11: return 19;  // RDRAM
    case 0x12: return 20;  // DDR
    case 0x13: return 21;  // DDR2
    case 0x14: return 22;  // DDR2 FB-DIMM
    case 0x18: return 24;  // DDR3
    case 0x19: return 25;  // FBD2
    default:
        break;
    }
    // These codes pass through unchanged, so 0x1A gives 26.
    if (smbiosType >= 0x1A && smbiosType <= 0x24)  // DDR4, LPDDR..LPDDR5, HBM, DDR5, HBM3
        return smbiosType;
    return 0;
}

}  // namespace wmi
