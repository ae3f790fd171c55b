#pragma once

#include "qgraphicscontext.h"
#include "tfw/testbase.h"

#include <QThread>

class QGLWidget;

// Runs one test on its own thread, into the OpenGL context of the test's widget.
//
// The caller releases the context on the GUI thread and moves it to this thread before
// start(); run() hands it to the test, initialises and runs the test, then releases the
// context and moves it back to the thread that created the Runner before it emits its last
// signal. Connect the signals queued; the types are registered by the constructor.
class Runner : public QThread
{
    Q_OBJECT
public:
    // The widget becomes the parent of this thread object.
    Runner(QGLWidget* widget, tfw::TestBase* test);
    ~Runner() override;

signals:
    void finished(tfw::TestBase* test);
    void cancelled(tfw::TestBase* test);
    // init() returned false, or the test threw.
    void failed(tfw::TestBase* test);
    void initialized(tfw::TestBase* test);

protected:
    void run() override;

private:
    void handBackContext();

    QGraphicsContext context;
    tfw::TestBase* test;
};
