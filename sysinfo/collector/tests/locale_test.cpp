// The machine description of a fixture laptop, collected in the locales users run the client
// in: the same features and numbers as in the "C" locale, written with a point.
#include <gtest/gtest.h>

#include <string>

#include <glprobe/glprobe.h>
#include <ng/testlocale_gtest.h>
#include <winsys/system.h>
#include <wmi/linuxrowsource.h>

#include <sysinfo/collector/systeminfocollector.h>
#include <sysinfo/systeminfo.h>

namespace {

class CollectorInLocale : public ng::testing::LocaleTest {};

TEST_P(CollectorInLocale, LaptopDescriptionHasItsFeaturesAndPointNumbers)
{
    // The rows come from fixture files and the system and OpenGL answers from fakes, so the host's
    // own hardware does not decide the expected values.
    wmi::LinuxRowSource rows(COLLECTOR_TEST_DATA "/laptop");
    winsys::FakeSystem system;
    system.os = winsys::OsRecord{"Linux", "6.1.0-13-amd64", "x86_64", "Debian GNU/Linux 12"};
    glprobe::FakeProbe openGl;
    SystemInfo info;
    SystemInfoCollector(&info, {&rows, &system, &openGl, "libNoSuchOpenCL.so.1"}).collect();

    const struct { const char* key; const char* text; } expected[] = {
        {"features/wifi", "1"},
        {"features/bluetooth", "1"},
        {"features/accelerometer", "1"},
        {"features/camera (face)", "1"},
        {"battery/level", "0.5"},
        {"battery/mah", "4000"},
        {"device/major", "LENOVO"},
    };
    // Writing and reading back both happen under the test's locale, so a comma slipping in on
    // either side shows.
    const std::string json = info.toJson(true);
    SystemInfo back;
    back.fromJson(json);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(info.getString(e.key), e.text);
        // The value must stand in the JSON as a quoted string with a point; a level written as 0,5
        // fails here.
        EXPECT_NE(json.find("\"" + std::string(e.key) + "\":\"" + e.text + "\""), std::string::npos) << json;
        EXPECT_EQ(back.getString(e.key), e.text);
    }
    // Comparing texts does not exercise number parsing: a parser expecting a decimal comma could
    // stop at the point and read 0.
    EXPECT_DOUBLE_EQ(back.getDouble("battery/level"), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Locales, CollectorInLocale, ::testing::ValuesIn(ng::testing::kLocales),
                         ng::testing::localeTestName);

} // namespace
