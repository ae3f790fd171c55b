#include "platform/screensaver/displaytimeouts.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <algorithm>

namespace platform::screensaver {

namespace {

int lastXError = 0;

int recordError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// Keeps an X error of our own requests from ending the process, and restores the handler the
// toolkit installed.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        lastXError = 0;
        previous_ = XSetErrorHandler(recordError);
    }
    ~ErrorTrap()
    {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

private:
    Display* display_;
    XErrorHandler previous_;
};

class X11DisplayTimeouts : public DisplayTimeouts {
public:
    X11DisplayTimeouts() : display_(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0;
        dpms_ = display_ && DPMSQueryExtension(display_, &event, &error)
                && DPMSCapable(display_);
    }
    ~X11DisplayTimeouts() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    int timeout(Timeout which) override
    {
        if (!display_)
            return 0;
        if (which == Timeout::ScreenSaver) {
            int timeout = 0, interval = 0, blanking = 0, exposures = 0;
            XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
            return timeout;
        }
        if (!dpms_)
            return 0;
        CARD16 standby = 0, suspend = 0, off = 0;
        DPMSGetTimeouts(display_, &standby, &suspend, &off);
        if (which == Timeout::PowerOff)
            return off;
        // Standby and suspend are both low-power stages: the first one that is on says when the
        // display leaves full power. Both are remembered, so that setting that time again puts
        // each back as it was (standby off with suspend on included).
        savedStandby_ = standby;
        savedSuspend_ = suspend;
        savedLowPower_ = standby != 0 ? standby : suspend;
        return savedLowPower_;
    }

    void setTimeout(Timeout which, int seconds) override
    {
        if (!display_)
            return;
        seconds = std::clamp(seconds, 0, 0xffff);
        ErrorTrap trap(display_);
        if (which == Timeout::ScreenSaver) {
            int timeout = 0, interval = 0, blanking = 0, exposures = 0;
            XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
            XSetScreenSaver(display_, seconds, interval, blanking, exposures);
            return;
        }
        if (!dpms_)
            return;
        CARD16 standby = 0, suspend = 0, off = 0;
        DPMSGetTimeouts(display_, &standby, &suspend, &off);
        if (which == Timeout::PowerOff) {
            off = static_cast<CARD16>(seconds);
            // The server wants standby <= suspend <= off for the stages that are on.
            if (off != 0 && suspend > off)
                suspend = off;
            if (off != 0 && standby > off)
                standby = off;
        } else {
            if (seconds != 0 && seconds == savedLowPower_) {
                standby = savedStandby_;
                suspend = savedSuspend_;
            } else {
                standby = static_cast<CARD16>(seconds);
                suspend = seconds == 0 ? 0 : std::max<CARD16>(standby, savedSuspend_);
            }
            if (off != 0 && suspend > off)
                suspend = off;
            if (off != 0 && standby > off)
                standby = off;
        }
        DPMSSetTimeouts(display_, standby, suspend, off);
    }

private:
    Display* display_;
    bool dpms_ = false;
    CARD16 savedStandby_ = 0;
    CARD16 savedSuspend_ = 0;
    CARD16 savedLowPower_ = 0;
};

} // namespace

std::unique_ptr<DisplayTimeouts> createSystemDisplayTimeouts()
{
    return std::make_unique<X11DisplayTimeouts>();
}

} // namespace platform::screensaver
