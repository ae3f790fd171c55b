/*
 * Runs one test on its own thread and reports the outcome by signal. The test gets the graphics
 * context, then init, then run, each behind a guard that turns a throw into false. Whatever
 * happens, the context goes back first and then exactly one of finished, cancelled or failed is
 * emitted.
 */
#include "tfw/runner.h"

#include "tfw/metatypes.h"

#include <ng/formatter.h>
#include <ng/log.h>

#include <QDebug>
#include <QGLContext>
#include <QGLWidget>

#include <exception>
#include <string>

namespace {

// Runs one call into the test; a throw is logged and reported as false.
template <class Call>
bool guardedTestCall(const char* what, Call call)
{
    // An exception leaving QThread::run would terminate the process.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        ng::log::write(ng::log::defaultLogger(), ng::log::ERROR,
                       ng::Formatter("test threw in %s: %s").arg(what).arg(e.what()).str());
    } catch (...) {
        ng::log::write(ng::log::defaultLogger(), ng::log::ERROR,
                       ng::Formatter("test threw in %s: unknown exception")(what));
    }
    return false;
}

} // namespace

Runner::Runner(QGLWidget* widget, tfw::TestBase* test)
    : QThread(widget)
    , context(widget)
    , test(test)
{
    tfw::registerMetaTypes();
}

Runner::~Runner()
{
    qDebug().noquote() << QStringLiteral("exiting thread: ")
                              + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

void Runner::handBackContext()
{
    // Order matters: the context is released on the thread where it is current, then moved.
    // thread() is the thread this object lives in, not the one executing run().
    QGLWidget* widget = context.widget();
    widget->doneCurrent();
    if (QGLContext* glContext = widget->context())
        glContext->moveToThread(thread());
}

void Runner::run()
{
    bool initOk = false;
    // The && skips init when setGraphicsContext threw; initOk stays false when init threw.
    const bool initCalled =
        guardedTestCall("setGraphicsContext", [&] { test->setGraphicsContext(&context); })
        && guardedTestCall("init", [&] { initOk = test->init(); });

    if (initCalled && initOk) {
        emit initialized(test);
        const bool ran = guardedTestCall("run", [&] { test->run(); });
        handBackContext();
        // A throw counts as failed even if the test was also cancelled.
        if (!ran)
            emit failed(test);
        else if (test->cancelled)
            emit cancelled(test);
        else
            emit finished(test);
        return;
    }

    handBackContext();
    // After a throw the guard has already logged the reason, so error() is asked only when init
    // returned false.
    if (initCalled) {
        std::string reason;
        guardedTestCall("error", [&] { reason = test->error(); });
        qDebug().noquote() << QStringLiteral("Failed to init test: ") + QString::fromStdString(reason);
    }
    emit failed(test);
}
