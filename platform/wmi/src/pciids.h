#pragma once

#include <cstdint>
#include <string>

namespace wmi {

class FileTree;

// Names of a PCI vendor and device from the PCI id database (pci.ids). Both names stay empty
// when the database or the entry is missing.
void pciNames(const FileTree& tree, uint32_t vendor, uint32_t device, std::string& vendorName,
              std::string& deviceName);

}  // namespace wmi
