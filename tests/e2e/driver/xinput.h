// Pointer and keyboard input through the X server's XTest extension: the client receives the
// same events as from a person's mouse and keyboard, at the same places.
#pragma once

#include <QPoint>
#include <QString>

namespace e2e {

class XInput
{
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Connects to $DISPLAY; false, with error(), when there is no X server or no XTest.
    bool open();
    QString error() const { return lastError; }

    // Positions are the X screen's pixels.
    bool move(QPoint position);
    bool click(QPoint position);
    // One notch of the mouse wheel at the position: away from the user (up) or towards.
    bool wheel(QPoint position, bool up);
    // "Escape", "Space", "Meta+Tab", "Ctrl+Shift+a": modifiers pressed in order, released
    // in reverse.
    // down/up: only the presses, or only the releases (in reverse), for a key held across
    // what it does (a box that closes on the press, the release then over another window).
    // Such a press does not repeat, as a quick press does not; hold: only the presses, left to
    // repeat as a key that a person keeps down.
    enum class Keys { PressAndRelease, Press, Release, Hold };
    bool keys(const QString& combination, Keys motion = Keys::PressAndRelease);
    // A held key's repeats as the X server makes them, a release and a press at once, each
    // pair with another event for the window between the two (a property change, as a window
    // manager makes when it changes the window).
    bool repeatsWithAnEventBetween(const QString& key, int pairs, unsigned long window);

private:
    void* display = nullptr;
    QString lastError;
};

} // namespace e2e
