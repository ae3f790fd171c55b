/*
 * Passes the GraphicsContext calls on to a borrowed QGLWidget, which must outlive this object.
 */
#include "qgraphicscontext.h"

#include <ng/require.h>

#include <QGLWidget>

QGraphicsContext::QGraphicsContext(QGLWidget* widget)
    : m_widget(widget)
{
    if (!widget)
        ng::throwRequireFailed("widget", "testfw/graphics/qgraphicscontext", __LINE__,
                               "QGraphicsContext::QGraphicsContext", nullptr);
}

QGraphicsContext::~QGraphicsContext()
{
    m_widget = nullptr;
}

bool QGraphicsContext::isValid() const
{
    return m_widget && m_widget->isValid();
}

bool QGraphicsContext::makeCurrent()
{
    m_widget->makeCurrent();
    // QGLWidget::makeCurrent() returns nothing, so true says only that the call was made. The same
    // goes for doneCurrent() and swapBuffers().
    return true;
}

bool QGraphicsContext::doneCurrent()
{
    m_widget->doneCurrent();
    return true;
}

bool QGraphicsContext::swapBuffers()
{
    m_widget->swapBuffers();
    return true;
}
