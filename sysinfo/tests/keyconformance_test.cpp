/*
 * Checks the key schema at three levels: the pattern matcher alone, the rules found for sample
 * keys, and the problem list for whole documents. Many keys are spelled out as text while the
 * table is built from the SystemInfoKeys constants, so a changed constant can show up as a failing
 * row. The lookups and the document check rest on the matcher, so start with its test when several
 * fail.
 */
#include "conformance/keyconformance.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

namespace K = SystemInfoKeys;
using namespace SystemInfoConformance;

namespace {

TEST(KeyConformance, PatternsMatchIndexesAndNames)
{
    // display//res/x and display/a/res/x fail for want of a digit, display/0/res/xy for a leftover
    // character, and features/server/ because {name} needs at least one.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"display/{i}/res/x", "display/0/res/x", true},
        {"display/{i}/res/x", "display/12/res/x", true},
        {"display/{i}/res/x", "display//res/x", false},
        {"display/{i}/res/x", "display/a/res/x", false},
        {"display/{i}/res/x", "display/0/res/xy", false},
        {"api/cl/platforms/{i}/devices/{j}/name", "api/cl/platforms/1/devices/10/name", true},
        {"api/cl/platforms/{i}/name", "api/cl/platforms/1/devices/0/name", false},
        {"features/server/{name}", "features/server/nfc", true},
        {"features/server/{name}", "features/server/", false},
        {"battery/level", "battery/level", true},
        {"battery/level", "battery/levels", false},
    };
    for (const auto& [pattern, key, matches] : cases)
        EXPECT_EQ(matchesPattern(pattern, key), matches) << pattern << " ~ " << key;
}

TEST(KeyConformance, TableTypesAndWriters)
{
    // The key is a std::string, not a char pointer, because clDeviceKey and its relatives return
    // temporaries that would be gone by the time the loop reads them.
    const std::tuple<std::string, const char*, Writer> cases[] = {
        {"wmi", "string", Writer::Client},
        {"display/3/res/x", "long", Writer::Client},
        {"display/res/x", "int", Writer::Service},
        {"display/0/dpi/x", "int", Writer::Service},
        {"display/dpi/x", "double", Writer::Service},
        {"cpu/1/frequency", "long", Writer::Client},
        {"battery/level", "double", Writer::Client},
        {"battery/mah", "long", Writer::Client},
        {"features/camera (face)", "bool", Writer::Client},
        {"features/nfc", "bool", Writer::Service},
        {"api/gl/features/GL_MAX_TEXTURE_SIZE", "int", Writer::Client},
        {"api/gl/features/GL_RENDERER", "string", Writer::Client},
        {"api/gl/features/GL_MAX_SAMPLES", "any", Writer::Service},
        {K::clDeviceKey(0, 1, K::kClDevGlobalMemSize), "long", Writer::Client},
        {K::clDeviceKey(2, 0, K::kClDevMaxWorkGroupSize), "int", Writer::Client},
        {K::clDeviceKey(0, 0, K::kClDevImageSupport), "bool", Writer::Client},
        {K::clDeviceKey(0, 0, K::kClDevVendorId), "any", Writer::Nobody},
        {K::clPlatformKey(0, K::kClDeviceCount), "int", Writer::Client},
        {K::clConfigurationKey(1, K::kType), "string", Writer::Client},
        {"appinfo/locale", "string", Writer::Client},
        {"os/release", "any", Writer::Nobody},
    };
    for (const auto& [key, type, writer] : cases) {
        SCOPED_TRACE(key);
        const KeyRule* rule = findRule(key);
        // Ends the test on a missing rule, since the next lines dereference it.
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->type, type);
        EXPECT_EQ(rule->writer, writer);
    }
    EXPECT_EQ(findRule("display/0/res/z"), nullptr);
    EXPECT_EQ(findRule("cores/0"), nullptr);

    std::set<std::string> patterns;
    // insert reports false for a pattern already seen; findRule would never reach the second copy,
    // so its type and writer would have no effect.
    for (const KeyRule& rule : keyRules())
        EXPECT_TRUE(patterns.insert(rule.pattern).second) << "twice: " << rule.pattern;
}

TEST(KeyConformance, CollectedDocumentProblemsNameTheKey)
{
    SystemInfo good;
    good.setInt(K::kDisplayCount, 1);
    good.setString(indexedKey(K::kDisplay, 0, K::kMajor), "Generic PnP Display");
    good.setLong(indexedKey(K::kDisplay, 0, K::kResX), 1920);
    good.setString(K::kClAvailable, K::kYes);
    good.setLong(K::clDeviceKey(0, 0, K::kClDevLocalMemSize), 65536);
    EXPECT_TRUE(collectedDocumentProblems(good).empty());

    // One entry for each kind of problem: wrong type, wrong writer, unknown key.
    SystemInfo bad;
    bad.setInt(indexedKey(K::kDisplay, 0, K::kResX), 1920);  // long expected
    bad.setDouble(indexedKey(K::kDisplay, 0, K::kDiagonal), 23.8);  // service only
    bad.setString("display/0/colour", "x");  // unknown
    // Problems follow the byte order of the keys (colour, diagonal, res/x), here the reverse of
    // the order in which they were set.
    EXPECT_EQ(collectedDocumentProblems(bad),
              (std::vector<std::string>{
                  "'display/0/colour': not in the key schema",
                  "'display/0/diagonal': the client never writes display/{i}/diagonal",
                  "'display/0/res/x': stored as int, display/{i}/res/x is long"}));
}

}  // namespace
