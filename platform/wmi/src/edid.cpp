/*
 * Reads the monitor name from the first 128 bytes of an EDID after checking its eight-byte header.
 */
#include "edid.h"

#include "sysfs.h"

namespace wmi {

bool edidMonitorName(const std::string& edid, std::string& name)
{
    static const char header[8] = {0, '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', 0};
    if (edid.size() < 128 || edid.compare(0, 8, std::string(header, 8)) != 0)
        return false;
    name.clear();
    // The four descriptors start at 54, 72, 90 and 108; the first with zero in bytes 0 and 1 and
    // 0xFC in byte 3 is used.
    for (size_t at = 54; at + 18 <= 126; at += 18) {
        if (edid[at] != 0 || edid[at + 1] != 0 || static_cast<unsigned char>(edid[at + 3]) != 0xFC)
            continue;
        std::string text;
        for (size_t i = at + 5; i < at + 18 && edid[i] != '\n' && edid[i] != '\0'; ++i) {
            const unsigned char c = static_cast<unsigned char>(edid[i]);
            text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        name = trimmed(text);
        break;
    }
    return true;
}

}  // namespace wmi
