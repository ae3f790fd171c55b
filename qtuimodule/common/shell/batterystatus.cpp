#include "batterystatus.h"

#include "platform/battery/batterysource.h"

#include <cstdint>
#include <memory>

namespace QtUI {

namespace {

// As many battery devices as the system is asked about.
constexpr std::size_t kMaxBatteries = 100;

struct SourceState {
    platform::battery::BatterySource* override = nullptr;
    std::unique_ptr<platform::battery::BatterySource> system;
};

SourceState& sourceState()
{
    static SourceState s;
    return s;
}

platform::battery::BatterySource& source()
{
    SourceState& s = sourceState();
    if (s.override)
        return *s.override;
    if (!s.system)
        s.system = platform::battery::createSystemBatterySource();
    return *s.system;
}

} // namespace

void setBatterySource(platform::battery::BatterySource* source)
{
    sourceState().override = source;
}

void queryBatteryStatus(BatteryStatus& status)
{
    const auto batteries = source().batteries();
    bool read = false;
    std::uint32_t remaining = 0;
    std::uint32_t full = 0;
    bool charging = false;
    bool onLine = false;
    for (std::size_t i = 0; i < batteries.size() && i < kMaxBatteries; ++i) {
        const auto& b = batteries[i];
        // A peripheral's battery does not power the machine, and a full capacity of 0 gives no
        // level; the last battery that answers everything is the reading.
        if (!b.systemBattery || !b.statusRead || b.fullChargedCapacity == 0)
            continue;
        read = true;
        charging = b.charging;
        onLine = b.powerOnLine;
        remaining = static_cast<std::uint32_t>(b.remainingCapacity);
        full = static_cast<std::uint32_t>(b.fullChargedCapacity);
    }
    if (!read) {
        status.level = -1.0;
        return;
    }
    status.charging = charging;
    status.powerOnLine = onLine;
    status.level = static_cast<double>(static_cast<float>(remaining) / static_cast<float>(full));
}

bool hasBattery()
{
    BatteryStatus status;
    status.charging = false;
    status.powerOnLine = false;
    status.level = -1.0;
    queryBatteryStatus(status);
    return status.level != -1.0;
}

} // namespace QtUI
