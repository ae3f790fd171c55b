#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::battery {

// One battery device as the system reports it. The caller decides which readings count.
struct BatteryReading {
    std::string name;
    // False for the battery of a peripheral (mouse, headset): it does not power the machine.
    bool systemBattery = true;
    // True when the status and both capacities could be read.
    bool statusRead = false;
    bool charging = false;
    bool powerOnLine = false;
    std::uint64_t remainingCapacity = 0;
    std::uint64_t fullChargedCapacity = 0;
};

class BatterySource {
public:
    virtual ~BatterySource() = default;
    // The present batteries, in enumeration order.
    virtual std::vector<BatteryReading> batteries() = 0;
};

// Reads the supplies under a sysfs power_supply directory (entries sorted by name).
class SysfsBatterySource : public BatterySource {
public:
    explicit SysfsBatterySource(std::string root = defaultRoot());
    std::vector<BatteryReading> batteries() override;
    const std::string& root() const { return root_; }

    // "/sys/class/power_supply", or CORVENTA_POWER_SUPPLY_ROOT when that is set.
    static std::string defaultRoot();

private:
    std::string root_;
};

// A fixed list of readings for tests.
class FakeBatterySource : public BatterySource {
public:
    std::vector<BatteryReading> readings;
    int calls = 0;
    std::vector<BatteryReading> batteries() override
    {
        ++calls;
        return readings;
    }
};

std::unique_ptr<BatterySource> createSystemBatterySource();

} // namespace platform::battery
