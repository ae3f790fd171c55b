#pragma once

namespace platform::battery {
class BatterySource;
}

namespace QtUI {

// One battery reading. The caller presets every field; level -1.0 marks "no battery read".
struct BatteryStatus {
    bool charging = false;
    bool powerOnLine = false; // the machine runs on mains power
    double level = -1.0;      // remaining / full-charged capacity, 1.0 = full
};

// Fills the reading from the last system battery that answers; when none does, level becomes
// -1.0 and both flags keep the caller's values.
void queryBatteryStatus(BatteryStatus& status);
bool hasBattery();

// Tests substitute a fake; null stands for the system's power_supply tree. Not owned.
void setBatterySource(platform::battery::BatterySource* source);

} // namespace QtUI
