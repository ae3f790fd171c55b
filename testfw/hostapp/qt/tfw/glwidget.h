#pragma once

#include <QGLWidget>

// The OpenGL surface of one test run. While the test runs its context lives on the runner
// thread, so the widget itself never paints and never touches the context from the GUI thread.
class GLWidget : public QGLWidget
{
    Q_OBJECT
public:
    GLWidget(const QGLFormat& format, QWidget* parent);
    ~GLWidget() override;

signals:
    // Once, on the first paint event.
    void glInitialized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;

private:
    bool m_painted = false;
};
