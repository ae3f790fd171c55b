#pragma once

#include <QKeyEvent>
#include <QSet>

namespace QtUI {

// The keys whose press a window had. A window that acts on a key's release acts only on the
// release of its own press: a key pressed on another window (a message box that closed on it,
// the run's screen that went away) and let go over this one is not meant for it.
class OwnKeyPress
{
public:
    // From keyPressEvent, for a key the window acts on. Repeats of a held key are not presses.
    void pressed(const QKeyEvent* event)
    {
        if (!event->isAutoRepeat())
            keys.insert(event->key());
    }
    // From keyReleaseEvent: whether the window had this key's press, which the release ends.
    bool released(const QKeyEvent* event)
    {
        if (event->isAutoRepeat())
            return false;
        return keys.remove(event->key());
    }
    // Presses that can no longer be released here (the window lost the keyboard).
    void clear() { keys.clear(); }

private:
    QSet<int> keys;
};

} // namespace QtUI
