#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

#include <glprobe/glprobe.h>

namespace {

int applicationHandler(Display*, XErrorEvent*)
{
    return 0;
}

// A desktop always has clients. Without one, a test server that resets when its last client
// leaves refuses the second probe's connection while it resets, so the test holds one open.
Display* openSession()
{
    Display* display = nullptr;
    for (int attempt = 0; !display && attempt < 20; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (!display)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return display;
}

TEST(GlxProbe, ReadsStringsAndAllLimitsFromMesa)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    Display* session = openSession();
    ASSERT_NE(session, nullptr);
    const auto readings = glprobe::GlxProbe().read();
    ASSERT_TRUE(readings);
    ASSERT_TRUE(readings->vendor && readings->renderer && readings->version &&
                readings->extensions);
    EXPECT_FALSE(readings->renderer->empty());
    EXPECT_NE(readings->extensions->find("GL_"), std::string::npos);
    for (size_t i = 0; i < glprobe::kLimitCount; ++i)
        EXPECT_GE(readings->limits[i], 0) << "limit " << i;
    EXPECT_GE(readings->limits[0], 1);                     // line width min
    EXPECT_GE(readings->limits[1], readings->limits[0]);   // max >= min
    EXPECT_EQ(readings->limits[6], 8);                     // red bits of the chosen format
    EXPECT_EQ(readings->limits[5], 8);                     // stencil bits
    EXPECT_GE(readings->limits[9], 64);                    // max texture size

    // A second probe on the same thread works just as well: nothing stays current. The
    // application's own X error handler is back in place afterwards.
    XSetErrorHandler(applicationHandler);
    EXPECT_TRUE(glprobe::GlxProbe().read());
    EXPECT_EQ(XSetErrorHandler(nullptr), &applicationHandler);
    XCloseDisplay(session);
}

TEST(GlxProbe, WithoutDisplayReadsNothing)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(glprobe::GlxProbe().read());
    setenv("DISPLAY", ":65000", 1);  // a display nobody serves
    EXPECT_FALSE(glprobe::GlxProbe().read());
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
