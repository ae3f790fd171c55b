#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::screensaver {

enum class Timeout { LowPower, PowerOff, ScreenSaver };

// The display's idle time-outs in seconds; 0 turns that stage off.
class DisplayTimeouts {
public:
    virtual ~DisplayTimeouts() = default;
    virtual int timeout(Timeout which) = 0;
    virtual void setTimeout(Timeout which, int seconds) = 0;
};

// Records the calls into a journal shared with other fakes, so tests see one ordered list.
class FakeDisplayTimeouts : public DisplayTimeouts {
public:
    explicit FakeDisplayTimeouts(std::vector<std::string>& journal) : journal_(journal) {}
    std::map<Timeout, int> values{{Timeout::LowPower, 0}, {Timeout::PowerOff, 0},
                                  {Timeout::ScreenSaver, 0}};
    int timeout(Timeout which) override;
    void setTimeout(Timeout which, int seconds) override;

private:
    std::vector<std::string>& journal_;
};

// The X server's screen saver (XSetScreenSaver) and DPMS time-outs of $DISPLAY: low power is
// DPMS standby and suspend, power off is DPMS off. Without a display there is nothing to do:
// every time-out reads 0 and setting one does nothing.
std::unique_ptr<DisplayTimeouts> createSystemDisplayTimeouts();

std::string toString(Timeout which);

} // namespace platform::screensaver
