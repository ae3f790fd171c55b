// The user of the whole-program tests, loaded into the real client with LD_PRELOAD. It
// starts with every application object the client builds and, driven by the environment:
//   E2E_REPORT=file        appends what it saw: one line per pass, modal dialog and main window
//   E2E_ANSWERS=a,b,...    answers the modal dialogs in turn by the object name of a button
//                          (dialogs beyond the list are closed, which rejects them)
//   E2E_SCREENSHOT=file    saves the main window as the X server shows it, once it is up
//   E2E_EXIT_CODES=c1,...  ends the event loop of pass n with code n once the main window is up
//   E2E_HIDE_OPENCL=1      makes the OpenCL loader library impossible to load
// The client itself is not changed for the tests.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

constexpr int kPollMs = 50;
// Polls with the main window up before it counts as shown and painted.
constexpr int kSettlePolls = 20;

QStringList listFromEnv(const char* name)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return value.isEmpty() ? QStringList() : value.split(QLatin1Char(','));
}

// Kept over the passes of the client's restart loop.
struct Script
{
    int pass = 0;
    int answered = 0;
};

Script& script()
{
    static Script s;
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

class Driver : public QObject
{
public:
    explicit Driver(QObject* parent) : QObject(parent), timer(new QTimer(this))
    {
        connect(timer, &QTimer::timeout, this, [this] { poll(); });
        timer->start(kPollMs);
    }

private:
    void poll()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isVisible() && dialog != lastAnswered) {
            answer(dialog);
            return;
        }
        watchMainWindow();
    }

    void answer(QWidget* dialog)
    {
        lastAnswered = dialog;
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            text = box->text();
        else if (auto* browser = dialog->findChild<QTextBrowser*>())
            text = browser->toPlainText().left(80);
        report(QStringLiteral("dialog\t%1\t%2\t%3")
                   .arg(QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), text));

        const QStringList answers = listFromEnv("E2E_ANSWERS");
        Script& s = script();
        if (s.answered < answers.size()) {
            const QString name = answers.at(s.answered++);
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>(name)) {
                if (button->isVisible() && button->isEnabled()) {
                    report(QStringLiteral("answer\t") + name);
                    button->click();
                    return;
                }
            }
            report(QStringLiteral("missing\t") + name);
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
                                            .arg(script().pass))
                                ? QStringLiteral("saved")
                                : QStringLiteral("failed")));
        }

        const QStringList codes = listFromEnv("E2E_EXIT_CODES");
        const int pass = script().pass;
        if (pass - 1 < codes.size()) {
            const int code = codes.at(pass - 1).toInt();
            report(QStringLiteral("exit\t%1").arg(code));
            QCoreApplication::exit(code);
        }
    }

    QTimer* timer;
    QPointer<QWidget> lastAnswered;
    int settle = 0;
    bool mainWindowDone = false;
};

void startDriver()
{
    Script& s = script();
    ++s.pass;
    report(QStringLiteral("pass\t%1").arg(s.pass));
    new Driver(QCoreApplication::instance());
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
