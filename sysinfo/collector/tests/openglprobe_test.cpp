/*
 * Checks how OpenGL readings turn into system-info entries. Made-up readings go straight into
 * writeOpenGlReadings, a fake probe covers the case without readings, and a GLX probe exercises
 * the real driver when a display exists. Each test fills its own SystemInfo and reads the keys
 * back, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <glprobe/glprobe.h>
#include <sysinfo/collector/openglprobe.h>
#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

#include "conformance/keyconformance.h"

namespace {

// A version text that contains "OpenGL" at any position is kept, as the Mesa row with the word in
// the middle shows. Other texts get the prefix, and an empty one gives the bare "OpenGL - ".
TEST(OpenGlProbe, VersionPrefixRule)
{
    struct Case { const char* version; const char* text; };
    const Case cases[] = {
        {"3.3.0 - Build 8.15.10.2752", "OpenGL - 3.3.0 - Build 8.15.10.2752"},
        {"4.5.0 NVIDIA 456.71", "OpenGL - 4.5.0 NVIDIA 456.71"},
        {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES 3.2 Mesa 22.3.6"},
        {"4.5 (Compatibility Profile) Mesa OpenGL 22.3", "4.5 (Compatibility Profile) Mesa OpenGL 22.3"},
        {"opengl 2.1", "OpenGL - opengl 2.1"},  // the test is case-sensitive
        {"", "OpenGL - "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openGlVersionText(c.version), c.text);
}

TEST(OpenGlProbe, WritesWhatTheDriverReturned)
{
    glprobe::GlReadings r;
    r.renderer = "llvmpipe";
    r.version = "2.1 Mesa";
    r.limits.fill(7);
    // Limits are matched to names by position, so index 17 must come out under
    // GL_MAX_VARYING_VECTORS. The -1 is stored, not dropped.
    r.limits[17] = -1;  // a rejected query
    SystemInfo info;
    writeOpenGlReadings(info, r);
    EXPECT_EQ(info.getString("api/gl/name"), "OpenGL");
    // The vendor and extension strings were not set in r, and such fields get no key.
    EXPECT_FALSE(info.has("api/gl/features/GL_VENDOR"));
    EXPECT_FALSE(info.has("api/gl/features/GL_EXTENSIONS"));
    EXPECT_EQ(info.getString("api/3d/major"), "llvmpipe");
    EXPECT_EQ(info.getString("api/3d/minor"), "2.1 Mesa");
    EXPECT_EQ(info.getString("api/gl/version"), "OpenGL - 2.1 Mesa");
    EXPECT_EQ(info.getInt("api/gl/features/GL_MAX_VARYING_VECTORS"), -1);
    EXPECT_EQ(info.getInt("api/gl/features/GL_MAX_TEXTURE_IMAGE_UNITS"), 7);
    // String entries share this prefix, so only entries of type int are counted.
    int limits = 0;
    for (auto it = info.keysWithPrefix("api/gl/features/"); !it.atEnd(); it.next())
        limits += info.find(it.key())->type() == "int";
    EXPECT_EQ(limits, 22);

    // A default fake probe has no readings, and then not even api/gl/name is written.
    glprobe::FakeProbe none;
    SystemInfo empty;
    probeOpenGl(empty, none);
    EXPECT_TRUE(empty.empty());
}

TEST(OpenGlProbeOnDisplay, MesaUnderTheTestServer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    glprobe::GlxProbe probe;
    SystemInfo info;
    probeOpenGl(info, probe);
    for (const char* key : {"api/gl/features/GL_VENDOR", "api/gl/features/GL_RENDERER",
                            "api/gl/features/GL_VERSION", "api/gl/features/GL_EXTENSIONS",
                            "api/3d/major", "api/3d/minor", "api/gl/version"})
        EXPECT_FALSE(info.getString(key).empty()) << key;
    for (const char* name : SystemInfoKeys::kGlIntegerFeatures) {
        const auto* entry = info.find(std::string("api/gl/features/") + name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->type(), "int") << name;
        EXPECT_GE(entry->toInt(), 0) << name;
    }
    // The info page reads the major and minor version from characters 0 and 2.
    const std::string version = info.getString("api/gl/features/GL_VERSION");
    // Stops the test before the indexing below could run past a short string.
    ASSERT_GE(version.size(), 3u);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0])));
    EXPECT_EQ(version[1], '.');
    EXPECT_TRUE(SystemInfoConformance::collectedDocumentProblems(info).empty());
}

}  // namespace
