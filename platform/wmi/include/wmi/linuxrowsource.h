#pragma once

#include <string>

#include <wmi/rowsource.h>

namespace wmi {

// Answers the system-information queries from the Linux sources below a root folder ("/" for
// the machine): computer system (/sys/class/dmi/id), monitors (EDID of connected DRM
// connectors), processors (/proc/cpuinfo, cpufreq), memory modules (the SMBIOS table, else one
// record of the total memory), disks (/sys/block), display adapters (/sys/bus/pci, named from
// pci.ids), batteries (/sys/class/power_supply), network adapters (/sys/class/net,
// /sys/class/bluetooth) and devices (/sys/bus/iio, /sys/class/video4linux). Rows are shaped as
// WMI gives them; a missing source gives no rows.
class LinuxRowSource : public ClassRowSource {
public:
    explicit LinuxRowSource(std::string root = "/");

    int32_t connect(const std::string& nameSpace) override;

protected:
    int32_t classRows(const std::string& nameSpace, const std::string& className,
                      std::vector<Row>& rows) override;

private:
    std::string root_;
};

}  // namespace wmi
