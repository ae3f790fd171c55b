/*
 * Looks up the names of one PCI vendor and one of its devices by scanning a text id list line by
 * line. Vendor lines start in the first column and device lines stand one tab deeper below their
 * vendor, so the scan finds the vendor first and then considers only the lines under it. The
 * second database path is tried only when the first cannot be opened or does not hold the vendor.
 */
#include "pciids.h"

#include <fstream>

#include "sysfs.h"

namespace wmi {

namespace {

bool idAndName(const std::string& line, size_t at, uint32_t& id, std::string& name)
{
    // Four id digits and at least two further characters must follow the start position.
    if (line.size() < at + 6)
        return false;
    int64_t value = 0;
    if (!parseInt64("0x" + line.substr(at, 4), value))
        return false;
    id = static_cast<uint32_t>(value);
    name = trimmed(line.substr(at + 4));
    return true;
}

}  // namespace

void pciNames(const FileTree& tree, uint32_t vendor, uint32_t device, std::string& vendorName,
              std::string& deviceName)
{
    vendorName.clear();
    deviceName.clear();
    for (const char* rel : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        std::ifstream in(tree.path(rel));
        if (!in)
            continue;
        std::string line;
        bool inVendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            uint32_t id = 0;
            std::string name;
            if (line[0] != '\t') {
                if (line.compare(0, 2, "C ") == 0)  // the device classes follow the vendors
                    break;
                // The next vendor's line closes the block, so the device is not listed and only
                // the vendor name is returned.
                if (inVendor)
                    return;
                if (idAndName(line, 0, id, name) && id == vendor) {
                    vendorName = name;
                    inVendor = true;
                }
            } else if (inVendor && line.size() > 1 && line[1] != '\t') {
                if (idAndName(line, 1, id, name) && id == device) {
                    deviceName = name;
                    return;
                }
            }
        }
        if (inVendor)
            return;
    }
}

}  // namespace wmi
