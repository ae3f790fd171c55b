/*
 * Keeps the time-outs in a map that tests can preset and inspect, and logs reads as well as
 * writes. Seconds are stored as given, with no clamping, so a negative value comes back unchanged.
 */
#include "platform/screensaver/displaytimeouts.h"

namespace platform::screensaver {

std::string toString(Timeout which)
{
    switch (which) {
    case Timeout::LowPower:
        return "low-power";
    case Timeout::PowerOff:
        return "power-off";
    case Timeout::ScreenSaver:
        return "screen-saver";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

int FakeDisplayTimeouts::timeout(Timeout which)
{
    journal_.push_back("timeouts.get " + toString(which));
    return values[which];
}

void FakeDisplayTimeouts::setTimeout(Timeout which, int seconds)
{
    journal_.push_back("timeouts.set " + toString(which) + " " + std::to_string(seconds));
    values[which] = seconds;
}

} // namespace platform::screensaver
