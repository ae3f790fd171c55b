#pragma once

#include <string>

namespace platform::power {
class PowerRequests;
}
namespace platform::screensaver {
class DisplayTimeouts;
}
namespace platform::console {
class HiddenConsole;
}

namespace QtUI {

// The run guard: while a benchmark runs it keeps the machine and the display awake, switches
// the display's idle time-outs off and holds a hidden console; leave() undoes all of it.
// One process-wide instance, on the GUI thread.
class TestMode {
public:
    enum Flags {
        GuardTimeouts = 1,      // zero the three time-outs during a run, restore them afterwards
        HoldPowerRequests = 2,  // keep the machine and the display awake during a run
    };

    // The layers the guard talks to; a null member stands for the system's own.
    struct Platform {
        platform::power::PowerRequests* power = nullptr;
        platform::screensaver::DisplayTimeouts* timeouts = nullptr;
        platform::console::HiddenConsole* console = nullptr;
    };

    // Created on first use: inactive, flags 0, no log path.
    static TestMode* instance();
    // Creates the guard when needed, stores the path and the flags, then saves the time-outs.
    static void setup(const std::string& logPath, int flags);
    // The exit hook: leave() once more, then delete the guard.
    static void shutdown();
    // Tests substitute fakes before the guard acts; the pointers are not owned.
    static void setPlatform(const Platform& layers);

    void saveTimeouts();
    void enter();
    void leave();
    bool allocHiddenConsole();
    bool freeHiddenConsole();

    bool isActive() const { return active; }
    int flags() const { return guardFlags; }
    const std::string& logPath() const { return path; }

private:
    TestMode() = default;

    bool active = false;
    int guardFlags = 0;
    std::string path;
};

} // namespace QtUI
