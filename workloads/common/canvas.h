#pragma once

#include <cstdint>
#include <vector>

namespace wl {

struct Box
{
    float x, y, w, h; // in the picture's pixels, origin top left
};

// A little fixed-function OpenGL drawing into the current context: pictures, points and
// boxes, placed in a picture area that keeps its aspect ratio inside the surface.
class Canvas
{
public:
    Canvas() = default;
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Starts a frame on a surface of the given size; the picture area is `width` by `height`
    // picture pixels, letterboxed and centred.
    void begin(int surfaceWidth, int surfaceHeight, int width, int height);
    // A frame that shows one RGBA picture: begin() with the picture's size, then picture().
    void show(const uint8_t* rgba, int width, int height, int surfaceWidth, int surfaceHeight);
    // RGBA picture, `width` by `height`, top row first, stretched over the picture area.
    void picture(const uint8_t* rgba, int width, int height);
    // Points in picture pixels (x, y pairs) with one RGBA colour each.
    void points(const std::vector<float>& xy, const std::vector<uint8_t>& rgba, float size);
    void boxes(const std::vector<Box>& boxes, float r, float g, float b, float lineWidth);
    // A bar along the bottom of the picture, filled to `fraction`.
    void bar(float fraction, float r, float g, float b);

private:
    unsigned m_texture = 0;
    int m_width = 1, m_height = 1;
};

// Frames drawn off the surface at a size of their own, then shown scaled onto the surface at
// their aspect ratio: what a custom test resolution draws.
class FrameTarget
{
public:
    FrameTarget() = default;
    ~FrameTarget();
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;

    // In the current context; false when it has no framebuffer of that size to give.
    bool create(int width, int height);
    bool active() const { return m_framebuffer != 0; }
    // Makes the frame the target of the drawing that follows.
    void bind();
    // Shows the frame on the surface, scaled and letterboxed, and makes the surface the target.
    void present(int surfaceWidth, int surfaceHeight);
    // Frees the framebuffer; its context must be current.
    void release();

private:
    unsigned m_framebuffer = 0, m_colour = 0;
    int m_width = 0, m_height = 0;
};

} // namespace wl
