/*
 * Checks the JSON form of test results in both directions: what the reader accepts, refuses or
 * replaces by defaults, and what the writer puts out or drops. Builders edit two constant member
 * lists as text, one for an item and one for its compute result, so that a case can break a single
 * member. Later tests write items, compare the exact text and read it back. Messages and written
 * text are compared letter for letter, so a change of wording, member order or spacing shows up
 * here.
 */
#include <tfw/testresult.h>

#include <ng/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The five required members, without a comma at the end. The builders take the next ", " as the
// end of a member, so no value here may contain one.
const char* const kItemHead =
    "\"version\": 1, \"test_id\": \"cl_x\", \"result_id\": 0, \"status\": \"OK\", \"error_string\": \"\"";

std::string resultDoc(const std::string& itemMembers)
{
    return std::string("{\"results\": [{") + kItemHead + (itemMembers.empty() ? "" : ", " + itemMembers) + "}]}";
}

// For version the match starts at 0 and the next separator is at 12, so 14 characters go and the
// text then starts with test_id. The member must be one of those in kItemHead, or erase throws
// std::out_of_range.
std::string itemWithout(const std::string& member)
{
    std::string head = kItemHead;
    const auto at = head.find("\"" + member + "\"");
    const auto end = head.find(", ", at);
    head.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    // Removing error_string, the last member, leaves its ", " behind, which has to go too.
    if (!head.empty() && head.back() == ' ')
        head.erase(head.size() - 2);
    return "{\"results\": [{" + head + "}]}";
}

// The value is raw JSON, so a string brings its own quotes; passing 1 for test_id makes it a
// number. The member has to be in kItemHead, because its position is used as found.
std::string itemWith(const std::string& member, const std::string& value)
{
    std::string head = kItemHead;
    const std::string needle = "\"" + member + "\": ";
    const auto at = head.find(needle) + needle.size();
    const auto end = head.find(", ", at);
    head.replace(at, (end == std::string::npos ? head.size() : end) - at, value);
    return "{\"results\": [{" + head + "}]}";
}

const char* const kCompute =
    "\"configId\": 1, \"platformId\": 0, \"deviceId\": 2, \"iteration_count\": 5, \"device_vendor\": \"V\","
    " \"device_name\": \"N\", \"device_type\": \"CPU\", \"device_driver\": \"1.0\"";

// An empty value removes the member, any other text replaces its value. Passing a quoted 2 for
// deviceId turns the number into a string and leaves the other seven members as they are.
std::string computeWith(const std::string& member, const std::string& value)
{
    std::string c = kCompute;
    const std::string needle = "\"" + member + "\": ";
    const auto at = c.find(needle);
    // The search includes the opening quote of the next key, so it stops only in front of another
    // member.
    auto end = c.find(", \"", at);
    if (end == std::string::npos)
        end = c.size();
    if (value.empty()) {
        if (end == c.size())
            c.erase(at - 2); // the last member and the separator before it
        else
            c.erase(at, end + 2 - at);
    } else {
        c.replace(at + needle.size(), end - at - needle.size(), value);
    }
    return resultDoc("\"compute_result\": {" + c + "}");
}

struct MessageCase
{
    const char* name;
    std::string json;
    std::string message;
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class TestResultMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(TestResultMessages, FailsWithFieldPath)
{
    tfw::TestResult result;
    std::string error;
    EXPECT_FALSE(tfw::fromJsonString(GetParam().json, result, &error));
    EXPECT_EQ(error, GetParam().message);
}

// A top-level array and an object without results give the same message, since neither has the
// member. An item that is a number is likewise reported by its first required member, version.
// ComputeString and the cases after it show that compute_result, though optional, is checked
// strictly once it is present.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestResultMessages,
    ::testing::Values(
        MessageCase{"Empty", "", "Object is null: json for object 'TestResult'"},
        MessageCase{"Array", "[]", "Value of required field is null: 'results'"},
        MessageCase{"NoResults", "{\"result\": []}", "Value of required field is null: 'results'"},
        MessageCase{"ResultsObject", "{\"results\": {}}", "Type of required field  is incorrect: 'results'"},
        MessageCase{"ItemNumber", "{\"results\": [1]}", "Value of required field is null: 'results[].version'"},
        MessageCase{"NoVersion", itemWithout("version"), "Value of required field is null: 'results[].version'"},
        MessageCase{"TestIdNumber", itemWith("test_id", "1"), "Type of required field  is incorrect: 'results[].test_id'"},
        MessageCase{"NoResultId", itemWithout("result_id"), "Value of required field is null: 'results[].result_id'"},
        MessageCase{"StatusLower", itemWith("status", "\"ok\""), "Value of required field is incorrect: 'results[].status'"},
        MessageCase{"StatusNumber", itemWith("status", "0"), "Type of required field  is incorrect: 'results[].status'"},
        MessageCase{"NoStatus", itemWithout("status"), "Value of required field is null: 'results[].status'"},
        MessageCase{"NoErrorString", itemWithout("error_string"), "Value of required field is null: 'results[].error_string'"},
        MessageCase{"ComputeString", resultDoc("\"compute_result\": \"x\""),
                    "Type of required field  is incorrect: 'results[].compute_result'"},
        MessageCase{"ComputeNoDriver", computeWith("device_driver", ""),
                    "Value of required field is null: 'results[].compute_result.device_driver'"},
        MessageCase{"ComputeNoConfigId", computeWith("configId", ""),
                    "Value of required field is null: 'results[].compute_result.configId'"},
        MessageCase{"ComputeDeviceIdText", computeWith("deviceId", "\"2\""),
                    "Type of required field  is incorrect: 'results[].compute_result.deviceId'"},
        MessageCase{"ComputeVendorNumber", computeWith("device_vendor", "1"),
                    "Type of required field  is incorrect: 'results[].compute_result.device_vendor'"},
        MessageCase{"Unterminated", "{\"results\": [", "JSON parser error at end of string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestResult, ReadsEveryMember)
{
    tfw::TestResult r;
    std::string error;
    // Whole-number members are cut, not rounded: 20.9 reads as 20 and 16.7 as 16. A wrong element
    // type does not fail the read: the 1 in extra_data gives an empty string and the "x" in
    // frametimes gives 0. 1e12 and -1e12 are clamped to the int limits.
    ASSERT_TRUE(tfw::fromJsonString(
        resultDoc("\"score\": 12.5, \"unit\": \"fps\", \"load_time\": 10, \"elapsed_time\": 20.9,"
                  " \"measured_time\": 30, \"compute_result\": {" + std::string(kCompute) + "},"
                  " \"gfx_result\": {\"fps\": 59.5, \"frame_count\": 100, \"egl_config_id\": 3,"
                  " \"surface_width\": 800, \"surface_height\": 600, \"renderer\": \"Mesa\","
                  " \"graphics_version\": \"4.5\", \"extra_data\": [1, \"s\"], \"frametimes\": [16.7, \"x\", 1e12, -1e12]}"),
        r, &error)) << error;
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::ResultItem& i = r.results[0];
    EXPECT_EQ(i.version, 1);
    EXPECT_EQ(i.test_id, "cl_x");
    EXPECT_EQ(i.result_id, 0);
    EXPECT_EQ(i.status, tfw::OK);
    EXPECT_EQ(i.score, 12.5);
    EXPECT_EQ(i.unit, "fps");
    EXPECT_EQ(i.load_time, 10);
    EXPECT_EQ(i.elapsed_time, 20);
    EXPECT_EQ(i.measured_time, 30);
    // Filled by position. The four numbers all differ, so two swapped members would be noticed.
    EXPECT_EQ(i.compute_result, (tfw::ComputeResult{1, 0, 2, 5, "V", "N", "CPU", "1.0"}));
    const tfw::GfxResult& g = i.gfx_result;
    EXPECT_EQ(g.fps, 59.5);
    EXPECT_EQ(g.frame_count, 100);
    EXPECT_EQ(g.egl_config_id, 3);
    EXPECT_EQ(g.surface_width, 800);
    EXPECT_EQ(g.surface_height, 600);
    EXPECT_EQ(g.renderer, "Mesa");
    EXPECT_EQ(g.graphics_version, "4.5");
    EXPECT_EQ(g.extra_data, (std::vector<std::string>{"", "s"}));
    EXPECT_EQ(g.frametimes, (std::vector<int>{16, 0, INT_MAX, INT_MIN}));
}

struct MeasureCase
{
    const char* name;
    std::string number;
    double read; // what the score and the frame rate read as
    friend void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }
};

class TestResultMeasures : public ::testing::TestWithParam<MeasureCase> {};

// A score or frame rate beyond what a number holds reads as none, as if it were absent.
TEST_P(TestResultMeasures, NotFiniteIsNoScore)
{
    tfw::TestResult r;
    std::string error;
    ASSERT_TRUE(tfw::fromJsonString(resultDoc("\"score\": " + GetParam().number + ", \"gfx_result\": {\"fps\": "
                                              + GetParam().number + "}"),
                                    r, &error)) << error;
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].score, GetParam().read);
    EXPECT_EQ(r.results[0].gfx_result.fps, GetParam().read);
}

// -1 is also the default score, so an overflow of either sign looks like a missing score. The
// largest double must pass unchanged, and an underflow gives 0, which is finite and therefore
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestResultMeasures,
    ::testing::Values(MeasureCase{"Overflow", "1e999", -1.0}, MeasureCase{"NegativeOverflow", "-1e999", -1.0},
                      MeasureCase{"Largest", "1.7976931348623157e308", 1.7976931348623157e308},
                      MeasureCase{"Underflow", "1e-999", 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestResult, StatusesAndDefaults)
{
    struct Case { const char* text; tfw::ResultStatus status; };
    for (const Case& c : {Case{"OK", tfw::OK}, Case{"INCOMPATIBLE", tfw::INCOMPATIBLE},
                          Case{"CANCELLED", tfw::CANCELLED}, Case{"FAILED", tfw::FAILED}}) {
        tfw::TestResult r;
        std::string error;
        ASSERT_TRUE(tfw::fromJsonString(itemWith("status", std::string("\"") + c.text + "\""), r, &error)) << error;
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, c.status);
        EXPECT_EQ(r.results[0].statusString(), c.text);
        // Only three members are set: the version 1 and the empty error string in kItemHead
        // already equal the defaults, so the comparison can cover the whole item.
        tfw::ResultItem expected;
        expected.test_id = "cl_x";
        expected.result_id = 0;
        expected.status = c.status;
        EXPECT_EQ(r.results[0], expected) << "optional members take their defaults";
    }
    tfw::ResultItem odd;
    odd.status = static_cast<tfw::ResultStatus>(4);
    EXPECT_EQ(odd.statusString(), "");
}

// Unlike compute_result, a gfx_result of the wrong type is no error: the 5 reads as if the member
// were absent.
TEST(TestResult, GfxResultThatIsNoObjectGivesDefaults)
{
    tfw::TestResult r;
    ASSERT_TRUE(tfw::fromJsonString(resultDoc("\"gfx_result\": 5"), r, nullptr));
    EXPECT_EQ(r.results.at(0).gfx_result, tfw::GfxResult());
}

TEST(TestResult, EmptyResultsAndPartialReads)
{
    tfw::TestResult r;
    r.results.resize(3); // emptied first
    std::string error;
    ASSERT_TRUE(tfw::fromJsonString("{\"results\": []}", r, &error)) << error;
    EXPECT_TRUE(r.results.empty());

    const std::string item = std::string("{") + kItemHead + "}";
    // The third item lacks its version, so the call fails but keeps the first two. A false return
    // therefore does not mean an empty result.
    EXPECT_FALSE(tfw::fromJsonString("{\"results\": [" + item + ", " + item + ", {}]}", r, nullptr));
    EXPECT_EQ(r.results.size(), 2u);
}

TEST(TestResult, WritesOnlyThePartsThatHoldData)
{
    tfw::TestResult r(tfw::TestResult{{tfw::ResultItem()}});
    // Unset numbers are written as -1, but a default item has neither result part. The members
    // come out in alphabetical order, which the expected text relies on.
    EXPECT_EQ(r.toJsonString(1),
              "{\"results\":[{\"elapsed_time\":-1,\"error_string\":\"\",\"load_time\":-1,"
              "\"measured_time\":-1,\"result_id\":-1,\"score\":-1,\"status\":\"OK\",\"test_id\":\"\","
              "\"unit\":\"\",\"version\":1}]}");

    // One set member is enough here for a part to be written with the defaults of its other
    // numbers and strings. The lists frametimes and extra_data stay out while they are empty.
    tfw::ResultItem& item = r.results[0];
    item.compute_result.iteration_count = 3;
    item.gfx_result.renderer = "R";
    EXPECT_EQ(r.toJsonString(1),
              "{\"results\":[{\"compute_result\":{\"configId\":-1,\"deviceId\":-1,\"device_driver\":\"\","
              "\"device_name\":\"\",\"device_type\":\"\",\"device_vendor\":\"\",\"iteration_count\":3,"
              "\"platformId\":-1},\"elapsed_time\":-1,\"error_string\":\"\",\"gfx_result\":{"
              "\"egl_config_id\":-1,\"fps\":-1,\"frame_count\":-1,\"graphics_version\":\"\","
              "\"renderer\":\"R\",\"surface_height\":-1,\"surface_width\":-1},\"load_time\":-1,"
              "\"measured_time\":-1,\"result_id\":-1,\"score\":-1,\"status\":\"OK\",\"test_id\":\"\","
              "\"unit\":\"\",\"version\":1}]}");

    ng::JsonValue gfx;
    item.gfx_result.frametimes = {16, 17};
    item.gfx_result.extra_data = {"e"};
    item.gfx_result.toJson(gfx);
    EXPECT_EQ(gfx["frametimes"].size(), 2u);
    EXPECT_EQ(gfx["extra_data"].size(), 1u);
}

// Cases where a written item reads back as a different one: the callers keep the raw text
// where that matters.
TEST(TestResult, LossyWrites)
{
    // Frame times alone do not make the graphics part count as filled, nor do configId and
    // device_vendor the compute part, so these values are lost on writing.
    tfw::ResultItem onlyFrames;
    onlyFrames.gfx_result.frametimes = {16, 17};
    tfw::ResultItem computeIds;
    computeIds.compute_result.configId = 4;
    computeIds.compute_result.device_vendor = "V";

    for (const tfw::ResultItem& item : {onlyFrames, computeIds}) {
        const std::string text = tfw::TestResult{{item}}.toJsonString(0);
        // "_result" occurs in compute_result and gfx_result but not in results or result_id, so
        // one search rules out both parts.
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("_result")));
        tfw::TestResult back;
        ASSERT_TRUE(tfw::fromJsonString(text, back, nullptr));
        EXPECT_EQ(back.results.at(0), tfw::ResultItem());
    }

    // The writer accepts a status without a name and writes an empty string, which the reader then
    // refuses, so this text cannot be read back.
    tfw::ResultItem oddStatus;
    oddStatus.status = static_cast<tfw::ResultStatus>(7);
    const std::string text = tfw::TestResult{{oddStatus}}.toJsonString(1);
    EXPECT_THAT(text, ::testing::HasSubstr("\"status\":\"\""));
    tfw::TestResult back;
    std::string error;
    EXPECT_FALSE(tfw::fromJsonString(text, back, &error));
    EXPECT_EQ(error, "Value of required field is incorrect: 'results[].status'");
}

TEST(TestResult, RoundTrips)
{
    // Every member differs from its default, so one that the writer or the reader forgets makes
    // the comparison fail.
    tfw::ResultItem full;
    full.version = 2;
    full.test_id = "cl_ocean_off";
    full.result_id = 7;
    full.status = tfw::FAILED;
    full.error_string = "Requirements not met. OpenGL 4.3 needed.";
    full.score = 1234.5678;
    full.unit = "frames";
    full.load_time = 100;
    full.elapsed_time = 2000;
    full.measured_time = 1900;
    // The quotes and the newline have to survive escaping, and the negative frame time has to come
    // back unchanged.
    full.gfx_result = {0.1, 60, 2, {16, 17, -3}, "Mesa \"llvmpipe\"", "4.5", 1920, 1080, {"a", "\n"}};
    full.compute_result = {0, 1, 2, 3, "vendor", "name", "type", "driver"};

    tfw::ResultItem scoreOnly;
    // Far beyond the int range, to show that a score is not clamped as the whole-number members
    // are.
    scoreOnly.score = 1e20;
    scoreOnly.status = tfw::CANCELLED;
    tfw::ResultItem incompatible;
    incompatible.status = tfw::INCOMPATIBLE;
    // A device name alone gets the compute part written. The frame rate of 0 below must survive as
    // well, since only -1 stands for unset.
    incompatible.compute_result.device_name = "only a name";
    incompatible.gfx_result.fps = 0;

    // No item, one item, and a mix in which items with and without result parts stand side by
    // side.
    const tfw::TestResult cases[] = {
        tfw::TestResult{},
        tfw::TestResult{{full}},
        tfw::TestResult{{scoreOnly, tfw::ResultItem(), incompatible, full}},
    };
    for (const tfw::TestResult& r : cases) {
        for (int compact : {0, 1}) {
            const std::string text = r.toJsonString(compact);
            tfw::TestResult back;
            std::string error;
            ASSERT_TRUE(tfw::fromJsonString(text, back, &error)) << error << "\n" << text;
            EXPECT_EQ(back, r) << text;
            // Writing the reread value once more catches differences that the comparison of the
            // objects might not see.
            EXPECT_EQ(back.toJsonString(compact), text);
        }
    }
}

} // namespace
