#include "tfw/glwidget.h"

#include <QDebug>

GLWidget::GLWidget(const QGLFormat& format, QWidget* parent)
    : QGLWidget(format, parent)
{
}

GLWidget::~GLWidget()
{
    qDebug("~GLWidget()");
}

void GLWidget::paintEvent(QPaintEvent*)
{
    if (m_painted)
        return;
    m_painted = true;
    initializeGL();
}

// QGLWidget would make the context current here to call resizeGL, on the GUI thread.
void GLWidget::resizeEvent(QResizeEvent*)
{
}

void GLWidget::initializeGL()
{
    emit glInitialized();
}
