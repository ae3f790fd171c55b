// Runs against the test's X server.
#include "platform/screensaver/displaytimeouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace platform::screensaver;

namespace {

const Timeout kAll[] = {Timeout::LowPower, Timeout::PowerOff, Timeout::ScreenSaver};

} // namespace

TEST(X11DisplayTimeouts, ZeroesAndRestoresEveryStage)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    auto timeouts = createSystemDisplayTimeouts();
    // Distinct start values, in the order the server accepts (standby <= off).
    timeouts->setTimeout(Timeout::ScreenSaver, 300);
    timeouts->setTimeout(Timeout::PowerOff, 1200);
    timeouts->setTimeout(Timeout::LowPower, 600);
    const int screenSaver = timeouts->timeout(Timeout::ScreenSaver);
    const int powerOff = timeouts->timeout(Timeout::PowerOff);
    const int lowPower = timeouts->timeout(Timeout::LowPower);
    EXPECT_EQ(screenSaver, 300);
    // Without DPMS on the server only the screen saver has a time-out.
    const bool dpms = powerOff != 0;
    if (dpms) {
        EXPECT_EQ(powerOff, 1200);
        EXPECT_EQ(lowPower, 600);
    }

    for (Timeout t : kAll)
        timeouts->setTimeout(t, 0);
    for (Timeout t : kAll) {
        SCOPED_TRACE(toString(t));
        EXPECT_EQ(timeouts->timeout(t), 0);
    }

    // Restored in the run guard's order: low power first, while power off is still 0.
    timeouts->setTimeout(Timeout::LowPower, lowPower);
    timeouts->setTimeout(Timeout::PowerOff, powerOff);
    timeouts->setTimeout(Timeout::ScreenSaver, screenSaver);
    EXPECT_EQ(timeouts->timeout(Timeout::ScreenSaver), 300);
    EXPECT_EQ(timeouts->timeout(Timeout::PowerOff), dpms ? 1200 : 0);
    EXPECT_EQ(timeouts->timeout(Timeout::LowPower), dpms ? 600 : 0);
}

TEST(X11DisplayTimeouts, WithoutDisplayNothingToDo)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    auto timeouts = createSystemDisplayTimeouts();
    for (Timeout t : kAll) {
        timeouts->setTimeout(t, 42);
        EXPECT_EQ(timeouts->timeout(t), 0);
    }
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
}
