/*
 * Puts the machine into a measuring state and takes it out again. setup() reads the three idle
 * time-outs into process-wide state, enter() takes a power request, zeroes the time-outs and
 * allocates a console, and leave() reverses this from the saved values. The flags decide whether
 * the request and the time-outs are touched, while the console is handled either way. setup() has
 * to come before enter(), because enter() overwrites the values that leave() puts back. The state
 * has no lock.
 */
#include "testmode.h"

#include "logger.h"

#include "platform/console/hiddenconsole.h"
#include "platform/power/powerrequests.h"
#include "platform/screensaver/displaytimeouts.h"

#include <memory>

namespace QtUI {

namespace {

using platform::power::RequestHandle;
using platform::power::RequestType;
using platform::screensaver::Timeout;

const char* const kPowerRequestReason = "Performance Measurement";

// The saved time-outs and the held request are process-wide, like the settings they mirror.
struct GuardState {
    // Written by saveTimeouts(), so they hold the settings as of the last setup(), not those found
    // by the last enter().
    int savedLowPower = 0;
    int savedPowerOff = 0;
    int savedScreenSaver = 0;
    // 0 means that no request is held; leave() then skips the release.
    RequestHandle request = 0;

    TestMode* instance = nullptr;
    // Kept outside the guard, so the layers can be set before it exists and outlast shutdown().
    TestMode::Platform overrides;
    std::unique_ptr<platform::power::PowerRequests> systemPower;
    std::unique_ptr<platform::screensaver::DisplayTimeouts> systemTimeouts;
    std::unique_ptr<platform::console::HiddenConsole> systemConsole;

    // The override is looked up on each call, so a layer set later takes effect at once. The
    // system layer is created when first needed; with an override in place it is never built.
    platform::power::PowerRequests& power()
    {
        if (overrides.power)
            return *overrides.power;
        if (!systemPower)
            systemPower = platform::power::createSystemPowerRequests();
        return *systemPower;
    }
    platform::screensaver::DisplayTimeouts& timeouts()
    {
        if (overrides.timeouts)
            return *overrides.timeouts;
        if (!systemTimeouts)
            systemTimeouts = platform::screensaver::createSystemDisplayTimeouts();
        return *systemTimeouts;
    }
    platform::console::HiddenConsole& console()
    {
        if (overrides.console)
            return *overrides.console;
        if (!systemConsole)
            systemConsole = platform::console::createSystemConsole();
        return *systemConsole;
    }
};

GuardState& state()
{
    static GuardState s;
    return s;
}

} // namespace

TestMode* TestMode::instance()
{
    GuardState& s = state();
    if (!s.instance)
        s.instance = new TestMode();
    return s.instance;
}

void TestMode::setup(const std::string& logPath, int flags)
{
    TestMode* guard = instance();
    guard->path = logPath;
    guard->guardFlags = flags;
    guard->saveTimeouts();
}

void TestMode::shutdown()
{
    GuardState& s = state();
    if (!s.instance)
        return;
    // leave() needs the guard's flags, so it runs before the delete. A later instance() starts
    // afresh with flags 0.
    s.instance->leave();
    delete s.instance;
    s.instance = nullptr;
}

void TestMode::setPlatform(const Platform& layers)
{
    state().overrides = layers;
}

// Not for use between enter() and leave(): with GuardTimeouts set it would save the zeros of the
// run as the values to restore, and it drops the handle of a held request.
void TestMode::saveTimeouts()
{
    GuardState& s = state();
    s.savedLowPower = s.timeouts().timeout(Timeout::LowPower);
    s.savedPowerOff = s.timeouts().timeout(Timeout::PowerOff);
    s.savedScreenSaver = s.timeouts().timeout(Timeout::ScreenSaver);
    s.request = 0;
}

void TestMode::enter()
{
    GuardState& s = state();
    if (guardFlags & HoldPowerRequests) {
        // A request still held from an unpaired enter() is forgotten, as the caller pairs them.
        s.request = s.power().createRequest(kPowerRequestReason);
        if (s.request != 0) {
            s.power().setRequest(s.request, RequestType::SystemRequired);
            s.power().setRequest(s.request, RequestType::DisplayRequired);
        }
    }
    if (guardFlags & GuardTimeouts) {
        s.timeouts().setTimeout(Timeout::LowPower, 0);
        s.timeouts().setTimeout(Timeout::PowerOff, 0);
        s.timeouts().setTimeout(Timeout::ScreenSaver, 0);
    }
    // The result is not used: without a console the run still becomes active, and the failure is
    // only logged.
    allocHiddenConsole();
    active = true;
}

void TestMode::leave()
{
    GuardState& s = state();
    if ((guardFlags & HoldPowerRequests) && s.request != 0) {
        s.power().clearRequest(s.request, RequestType::SystemRequired);
        s.power().clearRequest(s.request, RequestType::DisplayRequired);
        s.power().closeRequest(s.request);
        // Makes a second leave(), such as the one in shutdown(), skip the request that is already
        // closed.
        s.request = 0;
    }
    // The values of the last setup() go back even without a run, so the exit restores them.
    if (guardFlags & GuardTimeouts) {
        s.timeouts().setTimeout(Timeout::LowPower, s.savedLowPower);
        s.timeouts().setTimeout(Timeout::PowerOff, s.savedPowerOff);
        s.timeouts().setTimeout(Timeout::ScreenSaver, s.savedScreenSaver);
    }
    freeHiddenConsole();
    active = false;
}

bool TestMode::allocHiddenConsole()
{
    auto& console = state().console();
    if (!console.allocate()) {
        Logger::log("[TestMode]: cannot alloc hidden console", false);
        return false;
    }
    if (!console.hideWindow()) {
        Logger::log("[TestMode]: cannot get console window", false);
        // The console stays allocated here; leave() releases it.
        return false;
    }
    return true;
}

bool TestMode::freeHiddenConsole()
{
    if (!state().console().release()) {
        Logger::log("[TestMode]: cannot release hidden console", false);
        return false;
    }
    return true;
}

} // namespace QtUI
