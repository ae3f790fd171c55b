/*
 * Turns the attribute files of a power_supply directory into battery readings. batteries() lists
 * and sorts the entries, passes over them once to learn from the other supplies whether external
 * power is present, and then again to build a reading per battery. Nothing is cached, so every
 * call reads the files afresh. A file that cannot be opened counts as a missing value, not as an
 * error.
 */
#include "platform/battery/batterysource.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace platform::battery {

namespace {

// An empty result means the file could not be opened; an empty file gives an empty string.
// Trailing blanks are cut so that callers can compare the text exactly.
std::optional<std::string> readAttribute(const fs::path& dir, const char* name)
{
    std::ifstream in(dir / name);
    if (!in)
        return std::nullopt;
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t'))
        value.pop_back();
    return value;
}

std::optional<std::uint64_t> readNumber(const fs::path& dir, const char* name)
{
    auto text = readAttribute(dir, name);
    if (!text || text->empty())
        return std::nullopt;
    try {
        size_t used = 0;
        // stoll stops at the first character that does not fit, so the used count is what refuses
        // text such as "12abc". It throws on text without digits or out of range, which the
        // handler turns into no value.
        long long v = std::stoll(*text, &used);
        if (used != text->size() || v < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Energy (uWh) is preferred to charge (uAh); the percentage is the last resort.
bool readCapacities(const fs::path& dir, BatteryReading& r)
{
    static const char* const pairs[][2] = {
        {"energy_now", "energy_full"},
        {"charge_now", "charge_full"},
    };
    // Both values must come from the same pair, since mixing units would give a meaningless ratio.
    // With energy_now but no energy_full, the charge pair is tried next. A full value of 0 is
    // accepted, so callers must check before dividing.
    for (const auto& p : pairs) {
        auto now = readNumber(dir, p[0]);
        auto full = readNumber(dir, p[1]);
        if (now && full) {
            r.remainingCapacity = *now;
            r.fullChargedCapacity = *full;
            return true;
        }
    }
    if (auto percent = readNumber(dir, "capacity")) {
        r.remainingCapacity = *percent;
        r.fullChargedCapacity = 100;
        return true;
    }
    return false;
}

} // namespace

SysfsBatterySource::SysfsBatterySource(std::string root) : root_(std::move(root)) {}

std::string SysfsBatterySource::defaultRoot()
{
    const char* env = std::getenv("CORVENTA_POWER_SUPPLY_ROOT");
    // A variable that is set but empty counts as unset.
    return env && *env ? std::string(env) : std::string("/sys/class/power_supply");
}

std::vector<BatteryReading> SysfsBatterySource::batteries()
{
    std::vector<fs::path> entries;
    std::error_code ec;
    // With the error code overloads a missing or unreadable directory ends the loop instead of
    // throwing, and the result is then an empty list.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());

    // Mains power is a property of the adapters, not of the batteries.
    std::optional<bool> adapterOnline;
    for (const auto& dir : entries) {
        auto type = readAttribute(dir, "type");
        if (!type || *type == "Battery")
            continue;
        // The value stays unset until a supply has a readable "online"; after that one online
        // supply is enough, so 1 and 0 give true in either order.
        if (auto online = readNumber(dir, "online"))
            adapterOnline = adapterOnline.value_or(false) || *online != 0;
    }

    std::vector<BatteryReading> result;
    for (const auto& dir : entries) {
        if (readAttribute(dir, "type").value_or("") != "Battery")
            continue;
        // Only an explicit 0 skips the battery; without a "present" file it is kept.
        if (auto present = readNumber(dir, "present"); present && *present == 0)
            continue;
        BatteryReading r;
        r.name = dir.filename().string();
        r.systemBattery = readAttribute(dir, "scope").value_or("System") != "Device";
        auto status = readAttribute(dir, "status");
        // A battery whose status or capacities cannot be read is still listed, with statusRead
        // false and the other readings at their defaults.
        if (status && readCapacities(dir, r)) {
            r.statusRead = true;
            r.charging = *status == "Charging";
            // Without an adapter entry only a discharging battery says the machine is unplugged.
            r.powerOnLine = adapterOnline.value_or(*status != "Discharging" && *status != "Unknown");
        }
        result.push_back(r);
    }
    return result;
}

std::unique_ptr<BatterySource> createSystemBatterySource()
{
    return std::make_unique<SysfsBatterySource>();
}

} // namespace platform::battery
