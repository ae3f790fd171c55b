#include "platform/battery/batterysource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

using platform::battery::BatteryReading;
using platform::battery::SysfsBatterySource;

namespace {

// name, system, statusRead, charging, powerOnLine, remaining, full
using Row = std::tuple<std::string, bool, bool, bool, bool, std::uint64_t, std::uint64_t>;

Row row(const BatteryReading& r)
{
    return {r.name, r.systemBattery, r.statusRead, r.charging, r.powerOnLine,
            r.remainingCapacity, r.fullChargedCapacity};
}

struct Case {
    const char* tree;
    std::vector<Row> expected;
};

} // namespace

TEST(SysfsBatterySource, ReadsFixtureTrees)
{
    const Case cases[] = {
        {"desktop", {}},
        {"charging", {Row{"BAT0", true, true, true, true, 3000, 6000}}},
        {"peripheral",
         {Row{"BAT1", true, true, false, false, 1500, 2000},
          Row{"hidpp_battery_0", false, true, false, false, 80, 100}}},
        // BAT0 is absent; BAT2 reports no capacity; BAT3 reports a full capacity of 0.
        {"mixed",
         {Row{"BAT1", true, true, false, true, 97, 100},
          Row{"BAT2", true, false, false, false, 0, 0},
          Row{"BAT3", true, true, false, false, 10, 0}}},
        // The machine is on mains when any adapter is: here the mains adapter is on line beside
        // an idle USB-C input, listed after it and before it.
        {"two-adapters-mains-first", {Row{"BAT0", true, true, false, true, 5400, 6000}}},
        {"two-adapters-mains-last", {Row{"BAT0", true, true, false, true, 5400, 6000}}},
        // Charging through USB-C while the mains input is empty.
        {"usbc-charging-mains-idle", {Row{"BAT0", true, true, true, true, 3000, 4000}}},
        {"no-such-tree", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        SysfsBatterySource source(std::string(BATTERY_FIXTURES) + "/" + c.tree);
        std::vector<Row> got;
        for (const auto& r : source.batteries())
            got.push_back(row(r));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SysfsBatterySource, RootFollowsEnvironment)
{
    ::setenv("CORVENTA_POWER_SUPPLY_ROOT", BATTERY_FIXTURES "/charging", 1);
    EXPECT_EQ(SysfsBatterySource().root(), BATTERY_FIXTURES "/charging");
    ::unsetenv("CORVENTA_POWER_SUPPLY_ROOT");
    EXPECT_EQ(SysfsBatterySource().root(), "/sys/class/power_supply");
}
