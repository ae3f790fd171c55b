/*
 * Checks how fromJsonString turns the JSON text of a test catalogue into a list of entries, and
 * which message it gives when it refuses. Small builders make one complete entry as text and
 * replace, add or null a single member, so a failing case can differ from a good entry in just one
 * place. A parameterised suite holds the refusals; separate tests cover defaults, partial lists,
 * the entry bound and number conversion. Rewording a message in the reader breaks the cases here.
 */
#include <tfw/testlist.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// A complete entry; cases replace one member's text to break it.
std::string entry(const std::string& extra = "", const std::string& runOrder = "\"run_order\": 3,")
{
    // Both arguments are raw JSON that brings its own trailing comma, because they stand between
    // other members. An empty runOrder leaves the member out altogether, as NoRunOrder needs.
    return "{\"version\": 1, \"test_id\": \"cl_facedetect\", \"title\": \"T\", \"group\": \"G\","
           " \"description\": \"D\", \"minimum_api\": [{\"type\": \"GL\", \"major\": 4, \"minor\": 3}], "
           + runOrder + " " + extra + " \"force_running_alone\": false}";
}

// Same as entry() with one member replaced by the given JSON text.
std::string entryWith(const std::string& key, const std::string& value)
{
    std::string text = entry("\"multi_context_enabled\": true,");
    const std::string needle = "\"" + key + "\": ";
    const auto at = text.find(needle);
    // A member that the text lacks, such as subresults, is added at the end: the closing brace is
    // cut off and put back after it.
    if (at == std::string::npos)
        return text.substr(0, text.size() - 1) + ", " + needle + value + "}";
    auto end = at + needle.size();
    int depth = 0;
    // Walks to the end of the old value. In minimum_api the depth reaches 2 at the inner brace, so
    // the commas there are passed over and the value ends at the comma after the outer bracket.
    // Strings are not recognised, so the texts in entry() must hold no commas or brackets.
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 is the entry's own brace, which ends the last member,
            // force_running_alone.
            if (depth == 0)
                break;
            --depth;
        } else if (c == ',' && depth == 0)
            break;
    }
    return text.substr(0, at) + needle + value + text.substr(end);
}

std::string withoutMember(const std::string& key)
{
    // The key stays in the text with a null value; the reader reports that with the same message
    // as an absent key.
    return entryWith(key, "null");
}

struct MessageCase
{
    const char* name;
    std::string json;
    std::string message; // a regular expression when it starts with "re:"
    // GoogleTest finds this through the argument type and prints the short name; without it a
    // failure would show the raw bytes of the object.
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class TestListMessages : public ::testing::TestWithParam<MessageCase> {};

// MatchesRegex compares the whole message, so a pattern has to cover it from start to end.
// substr(3) drops the "re:" marker first.
TEST_P(TestListMessages, FailsWithFieldPath)
{
    const MessageCase& c = GetParam();
    tfw::TestList list;
    std::string error;
    EXPECT_FALSE(tfw::fromJsonString(c.json, list, &error));
    if (c.message.rfind("re:", 0) == 0)
        EXPECT_THAT(error, ::testing::MatchesRegex(c.message.substr(3)));
    else
        EXPECT_EQ(error, c.message);
}

// An entry that is a number has no members, so [1] is reported as a missing version and not as a
// wrong type. SubresultNumber needs a pattern because its message ends in a source file and line
// number. The case names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestListMessages,
    ::testing::Values(
        MessageCase{"Empty", "", "Object is null: json for object 'TestList'"},
        MessageCase{"Object", "{}", "Type of json object is incorrect: 'TestList'"},
        MessageCase{"EntryIsNumber", "[1]", "Value of required field is null: 'TestList[].version'"},
        MessageCase{"VersionString", "[" + entryWith("version", "\"1\"") + "]",
                    "Type of required field  is incorrect: 'TestList[].version'"},
        MessageCase{"TitleNumber", "[" + entryWith("title", "5") + "]",
                    "Type of required field  is incorrect: 'TestList[].title'"},
        MessageCase{"NoGroup", "[" + withoutMember("group") + "]",
                    "Value of required field is null: 'TestList[].group'"},
        MessageCase{"NoRunOrder", "[" + entry("", "") + "]",
                    "Value of required field is null: 'TestList[].run_order'"},
        MessageCase{"NoForceAlone", "[" + withoutMember("force_running_alone") + "]",
                    "Value of required field is null: 'TestList[].force_running_alone'"},
        MessageCase{"ForceAloneNumber", "[" + entryWith("force_running_alone", "0") + "]",
                    "Type of required field  is incorrect: 'TestList[].force_running_alone'"},
        MessageCase{"SubresultsObject", "[" + entryWith("subresults", "{}") + "]",
                    "Type of required field  is incorrect: 'TestList[].subresults'"},
        MessageCase{"SubresultNumber", "[" + entryWith("subresults", "[\"a\", 1]") + "]",
                    "re:^Required condition not met, cond: \\(isString\\(\\)\\) in "
                    "ng::JsonValue::string, file: .*:#[0-9]+$"},
        MessageCase{"NoMinimumApi", "[" + withoutMember("minimum_api") + "]",
                    "Value of required field is null: 'TestList[].minimum_api'"},
        MessageCase{"MinimumApiObject", "[" + entryWith("minimum_api", "{}") + "]",
                    "Type of required field  is incorrect: 'TestList[].minimum_api'"},
        MessageCase{"MultiContextNumber", "[" + entryWith("multi_context_enabled", "1") + "]",
                    "Type of required field  is incorrect: 'TestList[].multi_context_enabled'"},
        MessageCase{"ApiTypeLowerCase", "[" + entryWith("minimum_api", "[{\"type\": \"gl\"}]") + "]",
                    "Value of required field is incorrect: 'Version.type'"},
        MessageCase{"ApiTypeMissing", "[" + entryWith("minimum_api", "[{\"major\": 2}]") + "]",
                    "Required field is null: 'Version.type'"},
        MessageCase{"ApiTypeNumber", "[" + entryWith("minimum_api", "[{\"type\": 0}]") + "]",
                    "Type of required field is incorrect: 'Version.type'"},
        MessageCase{"ApiEntryNumber", "[" + entryWith("minimum_api", "[7]") + "]",
                    "Required field is null: 'Version.type'"},
        MessageCase{"Unterminated", "[" + entry(), "JSON parser error at end of string"},
        MessageCase{"TrailingComma", "[1,]", "JSON parser error at line 1 byte 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestList, ReadsEveryMember)
{
    // The leading comment checks that the parser skips comments. The second entry gives 3.7 as
    // major and no minor, to show the truncation and the -1 for a missing number.
    const std::string json = "/* catalogue */ [" + entry("\"subresults\": [\"a\", \"b\"], \"multi_context_enabled\": true,")
                             + ", " + entryWith("minimum_api", "[{\"type\": \"ES\", \"major\": 3.7}, {\"type\": \"DX\"}]") + "]";
    tfw::TestList list;
    std::string error;
    ASSERT_TRUE(tfw::fromJsonString(json, list, &error)) << error;
    ASSERT_EQ(list.size(), 2u);

    const tfw::TestInfo& a = list[0];
    EXPECT_EQ(a.version, 1);
    EXPECT_EQ(a.test_id, "cl_facedetect");
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.group, "G");
    EXPECT_EQ(a.description, "D");
    EXPECT_EQ(a.subresults, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(a.minimum_api.size(), 1u);
    EXPECT_EQ(a.minimum_api[0].type, tfw::GL);
    EXPECT_EQ(a.minimum_api[0].major, 4);
    EXPECT_EQ(a.minimum_api[0].minor, 3);
    EXPECT_TRUE(a.multi_context_enabled);
    EXPECT_EQ(a.run_order, 3);
    EXPECT_FALSE(a.force_running_alone);

    const tfw::TestInfo& b = list[1];
    ASSERT_EQ(b.minimum_api.size(), 2u);
    EXPECT_EQ(b.minimum_api[0].type, tfw::ES);
    EXPECT_EQ(b.minimum_api[0].major, 3); // truncated toward zero
    EXPECT_EQ(b.minimum_api[0].minor, -1);
    EXPECT_EQ(b.minimum_api[1].type, tfw::DX);
    EXPECT_EQ(b.minimum_api[1].major, -1);
}

TEST(TestList, OptionalMembersTakeDefaults)
{
    tfw::TestList list;
    std::string error;
    ASSERT_TRUE(tfw::fromJsonString("[" + entry() + "]", list, &error)) << error;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].subresults.empty());
    EXPECT_FALSE(list[0].multi_context_enabled);
}

TEST(TestList, FailingEntryKeepsTheEntriesBeforeIt)
{
    tfw::TestList list(5); // emptied first
    std::string error;
    // The third of four entries is broken: the two before it stay, the good one after it is not
    // added.
    const std::string json = "[" + entry() + ", " + entry() + ", " + entryWith("title", "null") + ", " + entry() + "]";
    EXPECT_FALSE(tfw::fromJsonString(json, list, &error));
    EXPECT_EQ(error, "Value of required field is null: 'TestList[].title'");
    EXPECT_EQ(list.size(), 2u);
}

TEST(TestList, EntriesUpToTheBound)
{
    auto entries = [](std::size_t n) {
        std::string json = "[";
        for (std::size_t i = 0; i < n; ++i)
            json += (i ? ", " : "") + entry();
        return json + "]";
    };
    tfw::TestList list;
    std::string error;
    ASSERT_TRUE(tfw::fromJsonString(entries(tfw::kMaxTestListEntries), list, &error)) << error;
    EXPECT_EQ(list.size(), tfw::kMaxTestListEntries);

    // The list is still full from the first call, so finding it empty shows that a refusal also
    // drops old entries.
    EXPECT_FALSE(tfw::fromJsonString(entries(tfw::kMaxTestListEntries + 1), list, &error));
    EXPECT_EQ(error, "Too many entries in 'TestList': more than " + std::to_string(tfw::kMaxTestListEntries));
    EXPECT_TRUE(list.empty()); // refused before any entry is read
}

TEST(TestList, NullErrorPointerStillFails)
{
    tfw::TestList list;
    EXPECT_FALSE(tfw::fromJsonString("{}", list, nullptr));
    EXPECT_TRUE(tfw::fromJsonString("[]", list, nullptr));
    EXPECT_TRUE(list.empty());
}

// Fractions are cut toward zero, so -2.9 gives -2 and not -3. 1e999 does not even fit a double and
// still has to give INT_MAX instead of an error. The two int limits show that clamping leaves
// values on the edge alone.
TEST(TestList, NumbersBeyondIntSaturate)
{
    struct Case { const char* number; int expected; };
    const Case cases[] = {
        {"2.9", 2}, {"-2.9", -2}, {"1e10", INT_MAX}, {"-1e10", INT_MIN},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"1e999", INT_MAX}, {"-1e999", INT_MIN}};
    for (const Case& c : cases) {
        tfw::TestList list;
        std::string error;
        ASSERT_TRUE(tfw::fromJsonString("[" + entryWith("run_order", c.number) + "]", list, &error))
            << c.number << ": " << error;
        EXPECT_EQ(list.at(0).run_order, c.expected) << c.number;
    }
}

TEST(Version, TypeString)
{
    tfw::Version v;
    EXPECT_EQ(v.typeString(), "GL");
    v.type = tfw::ES;
    EXPECT_EQ(v.typeString(), "ES");
    v.type = tfw::DX;
    EXPECT_EQ(v.typeString(), "DX");
    // A value without a name gives an empty string, so callers cannot count on getting some text.
    v.type = static_cast<tfw::GraphicsApi>(3);
    EXPECT_EQ(v.typeString(), "");
}

} // namespace
