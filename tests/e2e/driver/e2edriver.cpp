// The user of the whole-program tests, loaded into the real client with LD_PRELOAD. It
// starts with every application object the client builds and, driven by the environment:
//   E2E_REPORT=file        appends what it saw: one line per pass, modal dialog and main window,
//                          the windows' shows, exposures and title changes with the time of the
//                          system's monotonic clock in ms, and what the script's steps found
//   E2E_ANSWERS=a,b,...    answers the modal dialogs in turn by the object name of a button
//                          (dialogs beyond the list are closed, which rejects them, unless a
//                          script is still running, which then deals with them itself)
//   E2E_SCREENSHOT=file    saves the main window as the X server shows it, once it is up
//   E2E_EXIT_CODES=c1,...  ends the event loop of pass n with code n once the main window is up
//   E2E_HIDE_OPENCL=1      makes the OpenCL loader library impossible to load
//   E2E_SCRIPT=file        a script of steps played as a person would (script.h, selector.h):
//     wait SEL [visible|hidden|enabled|disabled|checked|unchecked|fullscreen|active|changed]
//                          (changed: what the screen shows of the widget differs from what it
//                          showed when the step began, e.g. the first frame a test draws)
//     click SEL            a pointer click through the X server at the widget's centre, after
//                          turning the mouse wheel over its list until that centre shows
//     key KEYS             key presses through the X server: Escape, Space, Meta+Tab
//     keydown KEYS; keyup KEYS   the presses alone, and later their releases (held, a key does not repeat)
//     sleep MS; mark TEXT; answer BUTTON; exit CODE
//     signal N             raises signal N in the client (a crash, a kill of the OOM killer)
//     shot FILE [SEL]      the screen, or the part of it that the widget covers, as PNG
//     texts SEL [TAG]      the texts of the labels and buttons at and below each match
//     layout SEL [TAG]     what a person cannot read on the window of the first match
//                          (layoutcheck.h): a "layout" line for each problem, then
//                          "layoutchecked" with the window's size and the count
//     proc TAG             the process's threads, open file descriptors and resident kB
//     repeat N ... end
//   Every waiting step gives up after timeout=MS (default E2E_STEP_TIMEOUT, else 60000) times
//   E2E_PACE (how many times slower than an idle machine this one runs, at least 1): the
//   driver reports the failure and the windows it sees, saves E2E_FAILSHOT when set, and ends
//   the client with exit code 97.
//   E2E_STEPS="step; step"  the same script inline
//   E2E_WATCH=Class,...    also reports the shows ("shown") and hides ("gone") of the widgets of
//                          these classes inside the windows, with the time
//   E2E_SHOT_DIR=dir       where relative screenshot names of the script go
// The client itself is not changed for the tests.

#include "layoutcheck.h"
#include "script.h"
#include "selector.h"
#include "xinput.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>

namespace {

constexpr int kPollMs = 50;
// Polls with the main window up before it counts as shown and painted.
constexpr int kSettlePolls = 20;
// Time the client gets to take in a click or key press before the next step looks.
constexpr qint64 kInputSettleMs = 150;
constexpr int kDefaultStepTimeoutMs = 60000;
constexpr int kFailExitCode = 97;
// Wheel notches a click may turn to bring its target into view.
constexpr int kMaxScrolls = 100;

QStringList listFromEnv(const char* name)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return value.isEmpty() ? QStringList() : value.split(QLatin1Char(','));
}

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Kept over the passes of the client's restart loop.
struct State
{
    int pass = 0;
    int answered = 0;
    QStringList answers = listFromEnv("E2E_ANSWERS");
    e2e::Script script;
    bool scripted = false;
    int next = 0;          // the step being played
    qint64 stepStart = -1; // when it began; -1 before
    QRect lastRect;        // a click waits until its target stands still
    QImage before;         // what a "changed" wait saw first
    int scrolls = 0;       // wheel notches the step has turned
    bool failed = false;
    e2e::XInput input;
};

State& state()
{
    static State s;
    return s;
}

void report(const QString& line)
{
    const QByteArray path = qgetenv("E2E_REPORT");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QString flat = line;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        file.write(flat.toUtf8() + "\n");
    }
}

QString describe(const QWidget* widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// X screen pixels of a point in Qt's device-independent global coordinates.
QPoint devicePoint(const QWidget* widget, QPoint global)
{
    const qreal ratio = widget->devicePixelRatioF();
    return QPoint(qRound(global.x() * ratio), qRound(global.y() * ratio));
}

// What the person sees: the widget covers the whole screen (a window that only asked for full
// screen, with no window manager to grant it, does not).
bool isFullScreen(const QWidget* widget)
{
    const QScreen* screen = widget->window()->screen();
    return screen && globalRect(widget) == screen->geometry();
}

long statusField(const QByteArray& status, const char* field)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QString processFigures()
{
    QFile file(QStringLiteral("/proc/self/status"));
    QByteArray status;
    if (file.open(QIODevice::ReadOnly))
        status = file.readAll();
    long fds = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++fds;
        }
        closedir(dir);
        --fds; // the listing's own descriptor
    }
    return QStringLiteral("%1\t%2\t%3")
        .arg(statusField(status, "Threads:"))
        .arg(fds)
        .arg(statusField(status, "VmRSS:"));
}

QString shotPath(const QString& name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("E2E_SHOT_DIR"));
    return dir.isEmpty() || QDir::isAbsolutePath(name) ? name : dir + QLatin1Char('/') + name;
}

// What the X server shows of the screen, or of a part of it.
QPixmap grabPixmap(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPixmap();
    return area.isNull() ? screen->grabWindow(0)
                         : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

QImage grabArea(const QRect& area)
{
    return grabPixmap(area).toImage();
}

bool grabScreen(const QString& file, const QRect& area, QSize* size)
{
    const QPixmap pixmap = grabPixmap(area);
    *size = pixmap.size();
    const QFileInfo info(file);
    QDir().mkpath(info.path());
    return !pixmap.isNull() && pixmap.save(file, "PNG");
}

// Reports the windows' shows, exposures and title changes, with the time, for the timings of
// the start-up.
class Timeline : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            if (auto* widget = qobject_cast<QWidget*>(object); widget && !widget->isWindow() && watched(widget)) {
                report(QStringLiteral("%1\t%2\t%3\t%4")
                           .arg(event->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("gone"))
                           .arg(nowMs())
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName()));
                break;
            }
            if (event->type() == QEvent::Hide)
                break;
            Q_FALLTHROUGH();
        case QEvent::WindowTitleChange:
            if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow()) {
                report(QStringLiteral("%1\t%2\t%3\t%4")
                           .arg(event->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("title"))
                           .arg(nowMs())
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle()));
            }
            break;
        case QEvent::Expose:
            if (auto* window = qobject_cast<QWindow*>(object)) {
                const bool exposed = window->isExposed();
                if (exposedState.value(window, false) != exposed) {
                    exposedState.insert(window, exposed);
                    connect(window, &QObject::destroyed, this, [this, window] { exposedState.remove(window); },
                            Qt::UniqueConnection);
                    QString owner = QStringLiteral("QWindow");
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (top->windowHandle() == window)
                            owner = QString::fromLatin1(top->metaObject()->className());
                    }
                    report(QStringLiteral("%1\t%2\t%3")
                               .arg(exposed ? QStringLiteral("exposed") : QStringLiteral("hidden"))
                               .arg(nowMs())
                               .arg(owner));
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Widgets inside the windows whose shows and hides E2E_WATCH asks for, by class.
    bool watched(const QWidget* widget) const
    {
        for (const QString& name : watchedClasses) {
            if (e2e::inheritsClass(widget, name))
                return true;
        }
        return false;
    }

    QHash<QObject*, bool> exposedState;
    const QStringList watchedClasses = listFromEnv("E2E_WATCH");
};

class Driver : public QObject
{
public:
    explicit Driver(QObject* parent) : QObject(parent), timer(new QTimer(this))
    {
        connect(timer, &QTimer::timeout, this, [this] { poll(); });
        timer->start(kPollMs);
    }

private:
    enum class Outcome { Done, Pending, Failed };

    void poll()
    {
        // A click or an answer can run a nested event loop, in which this timer fires again.
        if (busy)
            return;
        busy = true;
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isVisible() && dialog != lastSeen) {
            lastSeen = dialog;
            answer(dialog);
        } else {
            watchMainWindow();
            play();
        }
        busy = false;
    }

    bool scriptRunning() const
    {
        const State& s = state();
        return s.scripted && !s.failed && s.next < s.script.steps.size();
    }

    void answer(QWidget* dialog)
    {
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            text = box->text();
        else if (auto* browser = dialog->findChild<QTextBrowser*>())
            text = browser->toPlainText().left(80);
        report(QStringLiteral("dialog\t%1\t%2\t%3")
                   .arg(QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), text));

        State& s = state();
        if (s.answered < s.answers.size()) {
            const QString name = s.answers.at(s.answered++);
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>(name)) {
                if (button->isVisible() && button->isEnabled()) {
                    report(QStringLiteral("answer\t") + name);
                    button->click();
                    return;
                }
            }
            report(QStringLiteral("missing\t") + name);
        } else if (scriptRunning()) {
            // The script clicks in it, or its waiting step times out.
            return;
        } else {
            report(QStringLiteral("unexpected"));
        }
        dialog->close();
    }

    void watchMainWindow()
    {
        if (mainWindowDone)
            return;
        QMainWindow* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible())
                window = main;
        }
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) {
            settle = 0;
            return;
        }
        if (++settle < kSettlePolls)
            return;
        mainWindowDone = true;
        report(QStringLiteral("mainwindow\t") + window->windowTitle());

        const QByteArray shot = qgetenv("E2E_SCREENSHOT");
        if (!shot.isEmpty() && window->screen()) {
            const QPixmap pixmap = window->screen()->grabWindow(window->winId());
            report(QStringLiteral("screenshot\t%1x%2\t%3")
                       .arg(pixmap.width())
                       .arg(pixmap.height())
                       .arg(pixmap.save(QString::fromLocal8Bit(shot) + QStringLiteral(".%1.png")
                                            .arg(state().pass))
                                ? QStringLiteral("saved")
                                : QStringLiteral("failed")));
        }

        const QStringList codes = listFromEnv("E2E_EXIT_CODES");
        const int pass = state().pass;
        if (pass - 1 < codes.size()) {
            const int code = codes.at(pass - 1).toInt();
            report(QStringLiteral("exit\t%1").arg(code));
            QCoreApplication::exit(code);
        }
    }

    void play()
    {
        State& s = state();
        // Several quick steps may follow each other within one poll.
        for (int guard = 0; guard < 32 && scriptRunning(); ++guard) {
            const e2e::Step& step = s.script.steps.at(s.next);
            if (s.stepStart < 0) {
                s.stepStart = nowMs();
                s.lastRect = QRect();
                s.before = QImage();
                s.scrolls = 0;
                reason.clear();
            }
            const Outcome outcome = run(step);
            if (outcome == Outcome::Pending) {
                const qint64 limit = qint64((step.timeoutMs >= 0 ? step.timeoutMs : stepTimeout()) * pace());
                if (nowMs() - s.stepStart > limit)
                    fail(step, reason.isEmpty() ? QStringLiteral("timed out") : QStringLiteral("timed out: ") + reason);
                return;
            }
            if (outcome == Outcome::Failed) {
                fail(step, reason);
                return;
            }
            report(QStringLiteral("done\t%1\t%2").arg(nowMs()).arg(step.text));
            ++s.next;
            s.stepStart = -1;
            if (!scriptRunning())
                report(QStringLiteral("script\tdone"));
            if (step.command == QLatin1String("exit"))
                return;
        }
    }

    // How many times slower than an idle machine this one runs (E2E_PACE, at least 1): every
    // step's bound is for an idle machine.
    static double pace()
    {
        bool ok = false;
        const double value = qEnvironmentVariable("E2E_PACE").toDouble(&ok);
        return ok && value > 1.0 ? value : 1.0;
    }

    static int stepTimeout()
    {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("E2E_STEP_TIMEOUT", &ok);
        return ok && ms > 0 ? ms : kDefaultStepTimeoutMs;
    }

    // The visible matches of a selector word; sets `reason` while there are none.
    QList<QWidget*> find(const QString& word)
    {
        const e2e::Selector selector = e2e::parseSelector(word);
        if (!selector.isValid()) {
            reason = selector.error;
            return {};
        }
        const QList<QWidget*> found = e2e::findWidgets(selector);
        if (found.isEmpty())
            reason = QStringLiteral("nothing visible matches ") + word;
        return found;
    }

    bool holds(QWidget* widget, const QString& condition)
    {
        if (condition == QLatin1String("visible"))
            return true;
        if (condition == QLatin1String("enabled"))
            return widget->isEnabled();
        if (condition == QLatin1String("disabled"))
            return !widget->isEnabled();
        if (condition == QLatin1String("checked") || condition == QLatin1String("unchecked")) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            return button && button->isChecked() == (condition == QLatin1String("checked"));
        }
        if (condition == QLatin1String("fullscreen"))
            return isFullScreen(widget);
        if (condition == QLatin1String("active"))
            return QApplication::activeWindow() == widget->window();
        if (condition == QLatin1String("changed")) {
            const QImage now = grabArea(globalRect(widget));
            State& s = state();
            if (s.before.isNull() || s.before.size() != now.size()) {
                s.before = now;
                reason = describe(widget) + QStringLiteral(" shows what it showed");
                return false;
            }
            return now != s.before;
        }
        return false;
    }

    Outcome run(const e2e::Step& step)
    {
        State& s = state();
        const QString& command = step.command;
        const qint64 elapsed = nowMs() - s.stepStart;

        if (command == QLatin1String("wait")) {
            const QString condition = step.args.value(1, QStringLiteral("visible"));
            static const QStringList known = {QStringLiteral("visible"),   QStringLiteral("hidden"),
                                              QStringLiteral("enabled"),   QStringLiteral("disabled"),
                                              QStringLiteral("checked"),   QStringLiteral("unchecked"),
                                              QStringLiteral("fullscreen"), QStringLiteral("active"),
                                              QStringLiteral("changed")};
            if (!known.contains(condition)) {
                reason = QStringLiteral("unknown condition ") + condition;
                return Outcome::Failed;
            }
            const QList<QWidget*> found = find(step.args.first());
            if (condition == QLatin1String("hidden")) {
                if (!found.isEmpty())
                    reason = QStringLiteral("still visible: ") + describe(found.first());
                return found.isEmpty() && e2e::parseSelector(step.args.first()).isValid() ? Outcome::Done
                                                                                           : Outcome::Pending;
            }
            for (QWidget* widget : found) {
                if (holds(widget, condition)) {
                    const QRect r = globalRect(widget);
                    report(QStringLiteral("found\t%1\t%2\t%3,%4 %5x%6")
                               .arg(step.args.first(), describe(widget))
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height()));
                    return Outcome::Done;
                }
            }
            if (!found.isEmpty())
                reason = QStringLiteral("%1 is not %2").arg(describe(found.first()), condition);
            return Outcome::Pending;
        }

        if (command == QLatin1String("click")) {
            if (clicked >= 0)
                return nowMs() - clicked >= kInputSettleMs ? (clicked = -1, Outcome::Done) : Outcome::Pending;
            const QList<QWidget*> found = find(step.args.first());
            QWidget* target = nullptr;
            for (QWidget* widget : found) {
                if (widget->isEnabled() && widget->window()->windowHandle()
                    && widget->window()->windowHandle()->isExposed()) {
                    target = widget;
                    break;
                }
            }
            if (!target) {
                if (!found.isEmpty())
                    reason = describe(found.first()) + QStringLiteral(" is disabled or not on the screen");
                return Outcome::Pending;
            }
            // A window that has asked the window manager for full screen or back, and is not
            // there yet, is about to move its widgets.
            const QWidget* window = target->window();
            if (bool(window->windowState() & Qt::WindowFullScreen) != isFullScreen(window)) {
                reason = describe(window) + QStringLiteral(" is still changing between full screen and normal");
                s.lastRect = QRect();
                return Outcome::Pending;
            }
            // A widget that is still being laid out or animated moves under the pointer.
            const QRect r = globalRect(target);
            if (r != s.lastRect) {
                s.lastRect = r;
                reason = describe(target) + QStringLiteral(" is still moving");
                return Outcome::Pending;
            }
            // A row below the fold of a list is scrolled into view first, with the wheel.
            if (!target->visibleRegion().contains(target->rect().center())) {
                QAbstractScrollArea* area = nullptr;
                for (QWidget* up = target->parentWidget(); up && !area; up = up->parentWidget())
                    area = qobject_cast<QAbstractScrollArea*>(up);
                if (!area || ++s.scrolls > kMaxScrolls) {
                    reason = describe(target) + QStringLiteral(" is outside the window's visible part");
                    return Outcome::Pending;
                }
                QWidget* view = area->viewport();
                const QPoint centre = view->mapToGlobal(view->rect().center());
                const bool up = target->mapToGlobal(target->rect().center()).y() < centre.y();
                s.input.wheel(devicePoint(view, centre), up);
                s.lastRect = QRect();
                reason = describe(target) + QStringLiteral(" is being scrolled into view");
                return Outcome::Pending;
            }
            const QPoint at = devicePoint(target, r.center());
            if (!s.input.click(at)) {
                reason = s.input.error();
                return Outcome::Failed;
            }
            report(QStringLiteral("click\t%1\t%2\t%3,%4").arg(step.args.first(), describe(target)).arg(at.x()).arg(at.y()));
            clicked = nowMs();
            return Outcome::Pending;
        }

        if (command == QLatin1String("key") || command == QLatin1String("keydown") || command == QLatin1String("keyup")) {
            if (clicked >= 0)
                return nowMs() - clicked >= kInputSettleMs ? (clicked = -1, Outcome::Done) : Outcome::Pending;
            const e2e::XInput::Keys motion = command == QLatin1String("keydown") ? e2e::XInput::Keys::Press
                                             : command == QLatin1String("keyup") ? e2e::XInput::Keys::Release
                                                                                  : e2e::XInput::Keys::PressAndRelease;
            if (!s.input.keys(step.args.first(), motion)) {
                reason = s.input.error();
                return Outcome::Failed;
            }
            QWidget* focus = QApplication::focusWidget();
            report(QStringLiteral("%1\t%2\t%3").arg(command, step.args.first(), focus ? describe(focus) : QStringLiteral("-")));
            clicked = nowMs();
            return Outcome::Pending;
        }

        if (command == QLatin1String("sleep"))
            return elapsed >= step.args.first().toInt() ? Outcome::Done : Outcome::Pending;

        if (command == QLatin1String("shot")) {
            QRect area;
            if (step.args.size() > 1) {
                const QList<QWidget*> found = find(step.args.at(1));
                if (found.isEmpty())
                    return Outcome::Pending;
                area = globalRect(found.first());
            }
            const QString file = shotPath(e2e::unquote(step.args.first()));
            QSize size;
            const bool saved = grabScreen(file, area, &size);
            report(QStringLiteral("shot\t%1\t%2x%3\t%4")
                       .arg(file)
                       .arg(size.width())
                       .arg(size.height())
                       .arg(saved ? QStringLiteral("saved") : QStringLiteral("failed")));
            if (!saved)
                reason = QStringLiteral("cannot save ") + file;
            return saved ? Outcome::Done : Outcome::Failed;
        }

        if (command == QLatin1String("texts")) {
            const QList<QWidget*> found = find(step.args.first());
            if (found.isEmpty())
                return Outcome::Pending;
            const QString tag = e2e::unquote(step.args.value(1, step.args.first()));
            for (int i = 0; i < found.size(); ++i) {
                for (QWidget* widget : e2e::textWidgets(found.at(i)))
                    report(QStringLiteral("text\t%1\t%2\t%3\t%4").arg(tag).arg(i).arg(describe(widget), e2e::widgetText(widget)));
            }
            return Outcome::Done;
        }

        if (command == QLatin1String("layout")) {
            const QList<QWidget*> found = find(step.args.first());
            if (found.isEmpty())
                return Outcome::Pending;
            const QString tag = e2e::unquote(step.args.value(1, step.args.first()));
            QWidget* window = found.first()->window();
            const QList<e2e::LayoutProblem> problems = e2e::layoutProblems(window);
            for (const e2e::LayoutProblem& problem : problems)
                report(QStringLiteral("layout\t%1\t%2\t%3\t%4").arg(tag, problem.kind, problem.widget, problem.detail));
            report(QStringLiteral("layoutchecked\t%1\t%2x%3\t%4")
                       .arg(tag)
                       .arg(window->width())
                       .arg(window->height())
                       .arg(problems.size()));
            return Outcome::Done;
        }

        if (command == QLatin1String("proc")) {
            report(QStringLiteral("proc\t%1\t%2").arg(e2e::unquote(step.args.first()), processFigures()));
            return Outcome::Done;
        }
        if (command == QLatin1String("answer")) {
            s.answers << e2e::unquote(step.args.first());
            return Outcome::Done;
        }
        if (command == QLatin1String("mark")) {
            report(QStringLiteral("mark\t%1\t%2").arg(nowMs()).arg(e2e::unquote(step.args.first())));
            return Outcome::Done;
        }
        if (command == QLatin1String("signal")) {
            // The process ends as a driver's crash or the out-of-memory killer would end it.
            report(QStringLiteral("signal\t") + step.args.first());
            ::raise(step.args.first().toInt());
            return Outcome::Done;
        }
        if (command == QLatin1String("exit")) {
            report(QStringLiteral("exit\t") + step.args.first());
            QCoreApplication::exit(step.args.first().toInt());
            return Outcome::Done;
        }
        reason = QStringLiteral("unknown step ") + command;
        return Outcome::Failed;
    }

    void fail(const e2e::Step& step, const QString& why)
    {
        State& s = state();
        s.failed = true;
        report(QStringLiteral("fail\t%1\t%2\t%3").arg(step.line).arg(step.text, why));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            const QRect r = top->geometry();
            report(QStringLiteral("window\t%1\t%2\t%3,%4 %5x%6")
                       .arg(describe(top), top->windowTitle())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height()));
        }
        const QString failShot = QString::fromLocal8Bit(qgetenv("E2E_FAILSHOT"));
        QSize size;
        if (!failShot.isEmpty())
            grabScreen(failShot, QRect(), &size);
        QCoreApplication::exit(kFailExitCode);
    }

    QTimer* timer;
    QPointer<QWidget> lastSeen;
    QString reason;
    qint64 clicked = -1;
    int settle = 0;
    bool mainWindowDone = false;
    bool busy = false;
};

void loadScript()
{
    State& s = state();
    QString text;
    const QByteArray file = qgetenv("E2E_SCRIPT");
    if (!file.isEmpty()) {
        QFile f(QString::fromLocal8Bit(file));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            report(QStringLiteral("fail\t0\tE2E_SCRIPT\tcannot read ") + f.fileName());
            s.failed = true;
            return;
        }
        text = QString::fromUtf8(f.readAll());
    }
    const QByteArray inline_ = qgetenv("E2E_STEPS");
    if (!inline_.isEmpty())
        text += QLatin1Char('\n') + QString::fromUtf8(inline_);
    if (text.trimmed().isEmpty())
        return;
    s.script = e2e::parseScript(text);
    s.scripted = true;
    if (!s.script.error.isEmpty()) {
        report(QStringLiteral("fail\t0\tscript\t") + s.script.error);
        s.failed = true;
    }
}

void startDriver()
{
    State& s = state();
    if (++s.pass == 1) {
        loadScript();
        report(QStringLiteral("started\t%1").arg(nowMs()));
    }
    if (s.scripted && s.failed) {
        // A script that does not parse would leave the client waiting for nobody.
        QTimer::singleShot(0, [] { QCoreApplication::exit(kFailExitCode); });
    }
    report(QStringLiteral("pass\t%1").arg(s.pass));
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new Timeline(app));
    new Driver(app);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

// The client binds the OpenCL loader with dlopen; with E2E_HIDE_OPENCL it is not there.
extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    const char* hide = std::getenv("E2E_HIDE_OPENCL");
    if (file && hide && std::strcmp(hide, "1") == 0 && std::strstr(file, "libOpenCL"))
        return nullptr;
    return next(file, mode);
}
