#include "xinput.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace e2e {

namespace {

Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}

// Names a person reads on the keys, as the X server's key symbols.
QString keysymName(const QString& key)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("meta"), QStringLiteral("Super_L")},   {QStringLiteral("super"), QStringLiteral("Super_L")},
        {QStringLiteral("win"), QStringLiteral("Super_L")},    {QStringLiteral("ctrl"), QStringLiteral("Control_L")},
        {QStringLiteral("control"), QStringLiteral("Control_L")}, {QStringLiteral("alt"), QStringLiteral("Alt_L")},
        {QStringLiteral("shift"), QStringLiteral("Shift_L")},  {QStringLiteral("space"), QStringLiteral("space")},
        {QStringLiteral("esc"), QStringLiteral("Escape")},     {QStringLiteral("enter"), QStringLiteral("Return")},
    };
    return aliases.value(key.toLower(), key);
}

// Whether the X server repeats a held key. A key that a script holds (keydown ... keyup) does
// not repeat, as a quick press of a person's does not: on a busy machine the steps between its
// press and its release can take longer than the server's repeat delay, and each repeat would
// reach the window as a new press.
void setRepeats(Display* display, KeyCode code, bool repeats)
{
    XKeyboardControl control;
    control.key = code;
    control.auto_repeat_mode = repeats ? AutoRepeatModeDefault : AutoRepeatModeOff;
    XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
}

} // namespace

XInput::XInput() = default;

XInput::~XInput()
{
    if (display)
        XCloseDisplay(dpy(display));
}

bool XInput::open()
{
    if (display)
        return true;
    Display* connection = XOpenDisplay(nullptr);
    if (!connection) {
        lastError = QStringLiteral("cannot open the X display");
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
        XCloseDisplay(connection);
        lastError = QStringLiteral("the X server has no XTest extension");
        return false;
    }
    display = connection;
    return true;
}

bool XInput::move(QPoint position)
{
    if (!open())
        return false;
    XTestFakeMotionEvent(dpy(display), -1, position.x(), position.y(), CurrentTime);
    XSync(dpy(display), False);
    return true;
}

bool XInput::click(QPoint position)
{
    if (!move(position))
        return false;
    // A short press, as a finger gives; the server delays the release, not this thread.
    XTestFakeButtonEvent(dpy(display), Button1, True, 20);
    XTestFakeButtonEvent(dpy(display), Button1, False, 60);
    XSync(dpy(display), False);
    return true;
}

bool XInput::wheel(QPoint position, bool up)
{
    if (!move(position))
        return false;
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const unsigned button = up ? Button4 : Button5;
    XTestFakeButtonEvent(dpy(display), button, True, 10);
    XTestFakeButtonEvent(dpy(display), button, False, 10);
    XSync(dpy(display), False);
    return true;
}

bool XInput::keys(const QString& combination, Keys motion)
{
    if (!open())
        return false;
    QVector<KeyCode> codes;
    for (const QString& key : combination.split(QLatin1Char('+'))) {
        const QString name = keysymName(key.trimmed());
        const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(dpy(display), symbol);
        if (!code) {
            lastError = QStringLiteral("no key %1 on this keyboard").arg(key);
            return false;
        }
        codes << code;
    }
    if (motion != Keys::Release) {
        for (KeyCode code : codes) {
            if (motion == Keys::Press)
                setRepeats(dpy(display), code, false);
            XTestFakeKeyEvent(dpy(display), code, True, 10);
        }
    }
    if (motion != Keys::Press && motion != Keys::Hold) {
        for (int i = codes.size() - 1; i >= 0; --i) {
            XTestFakeKeyEvent(dpy(display), codes.at(i), False, 30);
            if (motion == Keys::Release)
                setRepeats(dpy(display), codes.at(i), true);
        }
    }
    XSync(dpy(display), False);
    return true;
}

bool XInput::repeatsWithAnEventBetween(const QString& key, int pairs, unsigned long window)
{
    if (!open())
        return false;
    const KeySym symbol = XStringToKeysym(keysymName(key).toLatin1().constData());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(dpy(display), symbol);
    if (!code) {
        lastError = QStringLiteral("no key %1 on this keyboard").arg(key);
        return false;
    }
    const Atom mark = XInternAtom(dpy(display), "E2E_REPEAT_MARK", False);
    const unsigned char value = 'x';
    for (int i = 0; i < pairs; ++i) {
        XTestFakeKeyEvent(dpy(display), code, False, CurrentTime);
        XChangeProperty(dpy(display), window, mark, XA_STRING, 8, PropModeReplace, &value, 1);
        XTestFakeKeyEvent(dpy(display), code, True, CurrentTime);
        XSync(dpy(display), False);
    }
    return true;
}

} // namespace e2e
