/*
 * Sets the swap interval of the calling thread's current GLX drawable to 0 through the EXT or else
 * the MESA extension, and otherwise leaves it as it is.
 */
#include "swapcontrol.h"

// Kept apart from the rest: the X11 headers define macros that clash with other code.
#include <GL/glx.h>

#include <string>

namespace wl {

void noSwapWait()
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // The added spaces let has() match whole names only, the first and last included.
    const std::string list = std::string(" ") + (extensions ? extensions : "") + " ";
    const auto has = [&](const char* name) { return list.find(std::string(" ") + name + " ") != std::string::npos; };
    const auto proc = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
    // The list is asked first, as glXGetProcAddressARB may give a pointer even for an unsupported
    // function.
    if (has("GLX_EXT_swap_control")) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto f = reinterpret_cast<SwapIntervalExt>(proc("glXSwapIntervalEXT")))
            f(display, drawable, 0);
    } else if (has("GLX_MESA_swap_control")) {
        using SwapIntervalMesa = int (*)(unsigned);
        if (auto f = reinterpret_cast<SwapIntervalMesa>(proc("glXSwapIntervalMESA")))
            f(0);
    }
}

} // namespace wl
