/*
 * Draws pictures, points, outlines and a progress bar with fixed-function OpenGL in the current
 * context, and can send a frame through an offscreen buffer first. Canvas::begin() clears the
 * surface, fits the viewport and sets picture-pixel coordinates; the other drawing calls rely on
 * that, so they come after it within a frame. FrameTarget runs in the order create(), bind(),
 * draw, present(). Neither destructor calls OpenGL.
 */
#include "canvas.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace wl {

Canvas::~Canvas()
{
    // The texture goes with its context; deleting it here would need that context current.
}

void Canvas::begin(int surfaceWidth, int surfaceHeight, int width, int height)
{
    // Sizes of at least 1 keep the scale below from dividing by zero, as with a minimised window.
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    surfaceWidth = std::max(surfaceWidth, 1);
    surfaceHeight = std::max(surfaceHeight, 1);
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // glClear ignores the viewport, so the bars beside the picture get this colour too.
    glClearColor(0.06f, 0.07f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // Letterbox: the picture area keeps the picture's aspect ratio.
    const double scale = std::min(double(surfaceWidth) / m_width, double(surfaceHeight) / m_height);
    // The smaller ratio wins: a 640x640 picture on a 1920x1080 surface scales by 1.6875 to
    // 1080x1080, starting at x = 420.
    const double w = m_width * scale, h = m_height * scale;
    glViewport(int((surfaceWidth - w) / 2), int((surfaceHeight - h) / 2), int(w), int(h));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_width, m_height, 0, -1, 1); // picture pixels, y down
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Canvas::show(const uint8_t* rgba, int width, int height, int surfaceWidth, int surfaceHeight)
{
    begin(surfaceWidth, surfaceHeight, width, height);
    picture(rgba, width, height);
}

void Canvas::picture(const uint8_t* rgba, int width, int height)
{
    // The texture name is made on the first picture and kept; glTexImage2D below sets its size
    // anew on each call, so pictures may differ in size.
    if (!m_texture) {
        GLuint t = 0;
        glGenTextures(1, &t);
        m_texture = t;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Replacing makes the picture ignore the current colour, which boxes() or bar() may have left
    // behind.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // Texture row 0 is the first uploaded row, and y = 0 is the top of the picture, so nothing
    // needs flipping.
    glTexCoord2f(0, 0); glVertex2f(0, 0);
    glTexCoord2f(1, 0); glVertex2f(float(m_width), 0);
    glTexCoord2f(1, 1); glVertex2f(float(m_width), float(m_height));
    glTexCoord2f(0, 1); glVertex2f(0, float(m_height));
    glEnd();
    // Left on, texturing would also apply to the points, boxes and bar drawn next.
    glDisable(GL_TEXTURE_2D);
}

void Canvas::points(const std::vector<float>& xy, const std::vector<uint8_t>& rgba, float size)
{
    glPointSize(size);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
    // The shorter array decides: 10 coordinates and 16 colour bytes give min(5, 4) = 4 points.
    glDrawArrays(GL_POINTS, 0, GLsizei(std::min(xy.size() / 2, rgba.size() / 4)));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void Canvas::boxes(const std::vector<Box>& list, float r, float g, float b, float lineWidth)
{
    glLineWidth(lineWidth);
    glColor3f(r, g, b);
    for (const Box& box : list) {
        glBegin(GL_LINE_LOOP);
        glVertex2f(box.x, box.y);
        glVertex2f(box.x + box.w, box.y);
        glVertex2f(box.x + box.w, box.y + box.h);
        glVertex2f(box.x, box.y + box.h);
        glEnd();
    }
}

void Canvas::bar(float fraction, float r, float g, float b)
{
    // A sixtieth of the picture but at least 4 pixels: 18 for a height of 1080, 4 for 120.
    const float h = std::max(4.0f, m_height / 60.0f);
    glColor3f(0.2f, 0.2f, 0.2f);
    glRectf(0, m_height - h, float(m_width), float(m_height));
    glColor3f(r, g, b);
    glRectf(0, m_height - h, float(m_width) * std::clamp(fraction, 0.0f, 1.0f), float(m_height));
}

FrameTarget::~FrameTarget()
{
    // As the canvas's texture: the framebuffer goes with its context.
}

bool FrameTarget::create(int width, int height)
{
    // The old target goes first, so the context must be current, and a failed call leaves none.
    release();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width <= 0 || height <= 0 || width > largest || height > largest)
        return false;
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Stored even when incomplete, so that release() finds the names to delete.
    m_framebuffer = framebuffer;
    m_colour = colour;
    m_width = width;
    m_height = height;
    if (!complete)
        release();
    return complete;
}

// Without a created target this changes nothing. The viewport stays as it was; Canvas::begin()
// sets it.
void FrameTarget::bind()
{
    if (m_framebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void FrameTarget::present(int surfaceWidth, int surfaceHeight)
{
    if (!m_framebuffer)
        return;
    surfaceWidth = std::max(surfaceWidth, 1);
    surfaceHeight = std::max(surfaceHeight, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    glClearColor(0.06f, 0.07f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const double scale = std::min(double(surfaceWidth) / m_width, double(surfaceHeight) / m_height);
    // A 1280x720 frame on an 800x800 surface scales by 0.625 to 800x450, placed at y = 175.
    const int w = int(m_width * scale), h = int(m_height * scale);
    const int x = (surfaceWidth - w) / 2, y = (surfaceHeight - h) / 2;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_width, m_height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameTarget::release()
{
    if (m_framebuffer) {
        GLuint framebuffer = m_framebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (m_colour) {
        GLuint colour = m_colour;
        glDeleteRenderbuffers(1, &colour);
    }
    // Zeroed names make active() false and a second release() do nothing.
    m_framebuffer = m_colour = 0;
    m_width = m_height = 0;
}

} // namespace wl
