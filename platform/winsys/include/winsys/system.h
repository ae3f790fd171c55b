#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winsys {

// One display monitor's rectangle in physical pixels, as the desktop places it.
struct MonitorRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// The running system as uname and os-release describe it.
struct OsRecord {
    std::string sysname;     // "Linux"
    std::string release;     // kernel release, "6.1.0-13-amd64"
    std::string machine;     // "x86_64"
    std::string prettyName;  // os-release PRETTY_NAME (else NAME and VERSION); may be empty
};

// The system queries of the machine description: display monitors and the system version.
class System {
public:
    virtual ~System() = default;
    // Every monitor, in the order the display server reports them; none without a display.
    virtual std::vector<MonitorRect> monitors() = 0;
    // Nothing when the system version cannot be read.
    virtual std::optional<OsRecord> osRecord() = 0;
};

// Monitors from the X server's RandR monitors (on a connection of the calling thread's own,
// opened and closed per call); the version from uname and <root>/etc/os-release.
class LinuxSystem : public System {
public:
    explicit LinuxSystem(std::string root = "/");
    std::vector<MonitorRect> monitors() override;
    std::optional<OsRecord> osRecord() override;

private:
    std::string root_;
};

// A system for tests: answers what it is given.
class FakeSystem : public System {
public:
    std::vector<MonitorRect> monitorList;
    std::optional<OsRecord> os;

    std::vector<MonitorRect> monitors() override { return monitorList; }
    std::optional<OsRecord> osRecord() override { return os; }
};

// PRETTY_NAME of an os-release text, else NAME and VERSION joined by a blank; quotes and
// backslash escapes removed.
std::string osReleasePrettyName(const std::string& osRelease);

}  // namespace winsys
