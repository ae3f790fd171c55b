#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>

namespace QtUI {

namespace detail {

// The time of each key's last release in the program, whatever widget it reached. The X server
// repeats a held key as a release and a press at one time; Qt tells them from a real release
// and press only when nothing came between the two, and a window manager's events (a window
// leaving full screen) often do.
class KeyReleaseTimes : public QObject
{
public:
    static KeyReleaseTimes* instance()
    {
        static QPointer<KeyReleaseTimes> times;
        if (!times && QCoreApplication::instance()) {
            times = new KeyReleaseTimes;
            times->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(times);
        }
        return times;
    }
    bool releasedAt(int key, ulong time) const { return time != 0 && times.value(key, 0) == time; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && event->spontaneous()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->timestamp() != 0)
                times.insert(key->key(), key->timestamp());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QHash<int, ulong> times;
};

} // namespace detail

// The keys whose press a window had. A window that acts on a key's release acts only on the
// release of its own press: a key pressed on another window (a message box that closed on it,
// the run's screen that went away) and let go over this one is not meant for it.
class OwnKeyPress
{
public:
    // Made with its window, so that the releases are watched before its first key.
    OwnKeyPress() { detail::KeyReleaseTimes::instance(); }

    // From keyPressEvent, for a key the window acts on. Repeats of a held key are not presses,
    // also where Qt takes one for a press: one at the time of the key's last release.
    void pressed(const QKeyEvent* event)
    {
        if (event->isAutoRepeat())
            return;
        const detail::KeyReleaseTimes* times = detail::KeyReleaseTimes::instance();
        if (times && times->releasedAt(event->key(), event->timestamp()))
            return;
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
