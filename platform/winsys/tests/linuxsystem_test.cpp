/*
 * Exercises the Linux system information at three levels: os-release text handed straight to the
 * parser, a LinuxSystem rooted at a test data folder, and LinuxSystem on the running machine. The
 * two monitor tests exclude each other through DISPLAY, so a single run skips one of them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <winsys/system.h>

namespace {

TEST(OsRelease, PrettyNameElseNameAndVersion)
{
    struct Case { const char* text; const char* name; };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora 39 (Workstation Edition)"},
        {"# comment\nPRETTY_NAME='Quoted \\\"x\\\"'\n", "Quoted \"x\""},
        {"ID=unknown\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsys::osReleasePrettyName(c.text), c.name) << c.text;
}

TEST(LinuxSystem, OsRecordFromUnameAndTheTreesOsRelease)
{
    winsys::LinuxSystem system(WINSYS_TEST_DATA "/debian");
    const auto record = system.osRecord();
    // Later lines dereference the record, so a missing one has to end the test here.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sysname, "Linux");
    EXPECT_FALSE(record->release.empty());
    EXPECT_FALSE(record->machine.empty());
    EXPECT_EQ(record->prettyName, "Debian GNU/Linux 12 (bookworm)");
}

TEST(LinuxSystem, NoDisplayGivesNoMonitors)
{
    // With DISPLAY set, real monitors may be found and the expectation of an empty list would not
    // hold.
    if (std::getenv("DISPLAY"))
        GTEST_SKIP() << "runs without a display";
    EXPECT_TRUE(winsys::LinuxSystem().monitors().empty());
}

TEST(LinuxSystemDisplay, MonitorsOfTheXServerInPhysicalPixels)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    const auto monitors = winsys::LinuxSystem().monitors();
    // Stops before monitors[0] is read from an empty list.
    ASSERT_FALSE(monitors.empty());
    // The test server's one screen is 1920x1080 (see the test runner).
    EXPECT_EQ(monitors[0].right - monitors[0].left, 1920);
    EXPECT_EQ(monitors[0].bottom - monitors[0].top, 1080);
}

}  // namespace
