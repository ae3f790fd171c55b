#pragma once

#include <string>

namespace wmi {

// The monitor name of an EDID block (display descriptor 0xFC); false when the data is no EDID.
// A valid EDID without a name descriptor gives true and an empty name.
bool edidMonitorName(const std::string& edid, std::string& name);

}  // namespace wmi
