#pragma once

#include "graphicscontext.h"

class QGLWidget;

// A GraphicsContext on the OpenGL context of a QGLWidget. The widget is not owned.
class QGraphicsContext : public GraphicsContext
{
public:
    // Throws ng::require_failed when widget is null.
    explicit QGraphicsContext(QGLWidget* widget);
    ~QGraphicsContext() override;

    bool isValid() const override;
    bool makeCurrent() override;
    bool doneCurrent() override;
    bool swapBuffers() override;

    QGLWidget* widget() const { return m_widget; }

private:
    QGLWidget* m_widget;
};
