/*
 * Opens its own X connection, creates an unmapped window with an OpenGL context and copies the
 * driver's strings and limits into GlReadings. GlxProbe::read() stores what it creates in
 * Resources, whose destructor undoes it on whichever return is taken. X errors arrive
 * asynchronously, so the code syncs with the server before it checks the error count. The probe's
 * display, that count and the previous handler are shared by the whole process, so two reads must
 * not overlap.
 */
#include <glprobe/glprobe.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <atomic>
#include <cstdlib>

namespace glprobe {

namespace {

// Xlib's default handler ends the process; an X error on the probe's own connection only means
// no OpenGL readings. The handler is process-wide, so errors of other connections (the
// application's) go on to the handler that was installed before.
std::atomic<Display*> probeDisplay{nullptr};
std::atomic<int> xErrors{0};
XErrorHandler previousHandler = nullptr;

int countXError(Display* display, XErrorEvent* event)
{
    if (display == probeDisplay.load()) {
        ++xErrors;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

// A null answer stays distinct from an empty string. The text is copied because it belongs to the
// driver and must outlast the context.
std::optional<std::string> glText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

// Everything the probe creates, released in reverse order however far it got.
struct Resources {
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GLXContext context = nullptr;

    ~Resources()
    {
        // Without a display no handler was installed either, so there is nothing to restore.
        if (!display)
            return;
        if (context) {
            // A context that is still current is not destroyed until it is released, so it is
            // detached first.
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (window)
            XDestroyWindow(display, window);
        if (colormap)
            XFreeColormap(display, colormap);
        if (visual)
            XFree(visual);
        // Brings in errors from the requests above while countXError is still installed; later
        // they would go to the previous handler, which may end the process.
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        probeDisplay = nullptr;
        XCloseDisplay(display);
    }
};

}  // namespace

std::optional<GlReadings> GlxProbe::read()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::nullopt;
    Resources r;
    r.display = XOpenDisplay(nullptr);
    if (!r.display)
        return std::nullopt;
    xErrors = 0;
    // Set before the handler goes in, so that it recognises this connection from its first call.
    probeDisplay = r.display;
    previousHandler = XSetErrorHandler(countXError);

    const int screen = DefaultScreen(r.display);
    int withAlpha[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                       GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                       GLX_STENCIL_SIZE, 8, None};
    r.visual = glXChooseVisual(r.display, screen, withAlpha);
    if (!r.visual) {
        // The nearest format: a 24-bit screen may offer no alpha channel.
        int withoutAlpha[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                              GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
        r.visual = glXChooseVisual(r.display, screen, withoutAlpha);
    }
    if (!r.visual)
        return std::nullopt;
    const Window root = RootWindow(r.display, r.visual->screen);
    // The chosen visual may differ from the root window's. A window cannot inherit the colormap or
    // border of a parent with another visual or depth, so both are given explicitly; otherwise the
    // server answers BadMatch.
    r.colormap = XCreateColormap(r.display, root, r.visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = r.colormap;
    attributes.border_pixel = 0;
    r.window = XCreateWindow(r.display, root, 0, 0, 100, 100, 0, r.visual->depth, InputOutput,
                             r.visual->visual, CWColormap | CWBorderPixel, &attributes);
    // XCreateWindow returns an id before the server has handled the request, so only the sync
    // shows whether it was refused.
    XSync(r.display, False);
    if (!r.window || xErrors)
        return std::nullopt;
    r.context = glXCreateContext(r.display, r.visual, nullptr, True);
    XSync(r.display, False);
    if (!r.context || xErrors)
        return std::nullopt;
    if (!glXMakeCurrent(r.display, r.window, r.context))
        return std::nullopt;

    GlReadings readings;
    readings.vendor = glText(GL_VENDOR);
    readings.renderer = glText(GL_RENDERER);
    readings.version = glText(GL_VERSION);
    readings.extensions = glText(GL_EXTENSIONS);

    struct Query { GLenum name; int values; };
    // The order fixes the indices callers use: two pairs fill 0 to 3, so alpha bits land at 4,
    // stencil at 5 and red at 6. Three pairs and sixteen single values make 22, which must stay
    // equal to kLimitCount, as the loop below does not check the array's end.
    static constexpr Query queries[] = {
        {GL_ALIASED_LINE_WIDTH_RANGE, 2}, {GL_ALIASED_POINT_SIZE_RANGE, 2},
        {GL_ALPHA_BITS, 1}, {GL_STENCIL_BITS, 1}, {GL_RED_BITS, 1}, {GL_GREEN_BITS, 1},
        {GL_BLUE_BITS, 1}, {GL_MAX_TEXTURE_SIZE, 1}, {GL_MAX_VIEWPORT_DIMS, 2},
        {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 1}, {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 1},
        {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 1}, {GL_MAX_FRAGMENT_UNIFORM_VECTORS, 1},
        {GL_MAX_RENDERBUFFER_SIZE, 1}, {GL_MAX_VARYING_VECTORS, 1}, {GL_MAX_VERTEX_ATTRIBS, 1},
        {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 1}, {GL_MAX_VERTEX_UNIFORM_VECTORS, 1},
        {GL_MAX_TEXTURE_IMAGE_UNITS, 1},
    };
    readings.limits.fill(-1);
    size_t at = 0;
    for (const Query& q : queries) {
        // A rejected query leaves the array untouched, so -1 remains. Declaring it inside the loop
        // keeps an earlier query's values from showing up here.
        GLint values[2] = {-1, -1};
        glGetIntegerv(q.name, values);
        for (int k = 0; k < q.values; ++k)
            readings.limits[at++] = values[k];
    }
    // Rejected queries leave errors behind; none of them must reach the next context user.
    while (glGetError() != GL_NO_ERROR) {
    }
    return readings;
}

}  // namespace glprobe
