/*
 * Pins down the behaviour of SystemInfo, a store of keys that each hold a text and a type name.
 * The tests follow a value through it: setters turn it into text, getters parse it back, iteration
 * and export show entries in key order, and a merge from JSON adds or replaces entries. Table rows
 * that write to the store each get a fresh one, so they do not depend on one another. The last
 * test switches the locale of the whole process while it runs.
 */
#include <sysinfo/systeminfo.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commalocale.h"

namespace {

using Fill = std::function<void(SystemInfo&)>;

std::vector<std::string> visit(const SystemInfo& info, const std::string& prefix)
{
    std::vector<std::string> keys;
    for (auto it = info.keysWithPrefix(prefix); !it.atEnd(); it.next())
        keys.push_back(it.key());
    return keys;
}

// ---- Setters: text form and type -------------------------------------------------------------

struct SetterCase
{
    const char* name;
    Fill fill;
    const char* text;
    const char* type;
};

TEST(SystemInfo, SettersStoreTextAndType)
{
    // The row with a NUL passes the length 5 explicitly; without it the string would already end
    // at the NUL before setString saw it, and the row would prove nothing.
    const SetterCase cases[] = {
        {"bool true", [](SystemInfo& s) { s.setBool("k", true); }, "1", "bool"},
        {"bool false", [](SystemInfo& s) { s.setBool("k", false); }, "0", "bool"},
        {"negative int", [](SystemInfo& s) { s.setInt("k", -5); }, "-5", "int"},
        {"int minimum", [](SystemInfo& s) { s.setInt("k", std::numeric_limits<int>::min()); },
         "-2147483648", "int"},
        {"long", [](SystemInfo& s) { s.setLong("k", int64_t(1) << 40); }, "1099511627776", "long"},
        {"long minimum",
         [](SystemInfo& s) { s.setLong("k", std::numeric_limits<int64_t>::min()); },
         "-9223372036854775808", "long"},
        {"double fraction", [](SystemInfo& s) { s.setDouble("k", 0.57); }, "0.57", "double"},
        {"double whole", [](SystemInfo& s) { s.setDouble("k", 2.0); }, "2", "double"},
        {"double rounded", [](SystemInfo& s) { s.setDouble("k", 1234.5678); }, "1234.57", "double"},
        {"double third", [](SystemInfo& s) { s.setDouble("k", 1.0 / 3.0); }, "0.333333", "double"},
        {"double six digits", [](SystemInfo& s) { s.setDouble("k", 123456.0); }, "123456",
         "double"},
        {"double million", [](SystemInfo& s) { s.setDouble("k", 1234567.0); }, "1.23457e+06",
         "double"},
        {"double small fixed", [](SystemInfo& s) { s.setDouble("k", 0.0001); }, "0.0001", "double"},
        {"double small exponent", [](SystemInfo& s) { s.setDouble("k", 0.00001); }, "1e-05",
         "double"},
        {"double negative", [](SystemInfo& s) { s.setDouble("k", -0.5); }, "-0.5", "double"},
        {"string", [](SystemInfo& s) { s.setString("k", "Generic PnP Display"); },
         "Generic PnP Display", "string"},
        {"string cut at NUL", [](SystemInfo& s) { s.setString("k", std::string("ab\0cd", 5)); },
         "ab", "string"},
        {"last setter wins",
         [](SystemInfo& s) {
             s.setInt("k", 4);
             // Text and type must both be replaced, and the size check below shows that no second
             // entry was added.
             s.setString("k", "four");
         },
         "four", "string"},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo info;
        c.fill(info);
        const SystemInfo::Entry* entry = info.find("k");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), c.text);
        EXPECT_EQ(entry->type(), c.type);
        EXPECT_EQ(info.size(), 1u);
    }
}

// ---- Getters: accepted types and parsing ------------------------------------------------------

struct GetterCase
{
    const char* name;
    Fill fill;  // stores key "k" (or nothing)
    bool asBool;
    int asInt;
    int64_t asLong;
    double asDouble;
    const char* asString;
};

// An entry is readable through the getter of its own type or, if stored as a string, through all
// of them. Number types are not converted into one another: an int entry of -5 reads as 0 with
// getLong and 0.0 with getDouble. getString returns the text whatever the type.
TEST(SystemInfo, GettersAcceptOwnTypeOrString)
{
    auto str = [](const char* text) { return [text](SystemInfo& s) { s.setString("k", text); }; };
    // Strings are parsed up to the first character that does not fit, so 1.5e3 is 1 as an int but
    // 1500 as a double; it is also a true bool, as its whole part is 1, while 2 is not. Whole
    // numbers out of range stop at the limit of the type: 99999999999 becomes the int maximum. A
    // double out of range, such as 1e999, gives 0.0 instead, as do the words inf and nan.
    const GetterCase cases[] = {
        {"absent key", [](SystemInfo&) {}, false, 0, 0, 0.0, ""},
        {"bool entry", [](SystemInfo& s) { s.setBool("k", true); }, true, 0, 0, 0.0, "1"},
        {"int entry", [](SystemInfo& s) { s.setInt("k", -5); }, false, -5, 0, 0.0, "-5"},
        {"long entry", [](SystemInfo& s) { s.setLong("k", 7); }, false, 0, 7, 0.0, "7"},
        {"double entry", [](SystemInfo& s) { s.setDouble("k", 0.57); }, false, 0, 0, 0.57, "0.57"},
        {"double entry of one", [](SystemInfo& s) { s.setDouble("k", 1.0); }, false, 0, 0, 1.0,
         "1"},
        {"string 17", str("17"), false, 17, 17, 17.0, "17"},
        {"string 1", str("1"), true, 1, 1, 1.0, "1"},
        {"string 0", str("0"), false, 0, 0, 0.0, "0"},
        {"string 2 is no bool", str("2"), false, 2, 2, 2.0, "2"},
        {"word true", str("true"), false, 0, 0, 0.0, "true"},
        {"fraction", str("3.7"), false, 3, 3, 3.7, "3.7"},
        {"N/A", str("N/A"), false, 0, 0, 0.0, "N/A"},
        {"empty", str(""), false, 0, 0, 0.0, ""},
        {"leading blank and trailing junk", str(" 12abc"), false, 12, 12, 12.0, " 12abc"},
        {"exponent", str("1.5e3"), true, 1, 1, 1500.0, "1.5e3"},
        {"plus sign", str("+4"), false, 4, 4, 4.0, "+4"},
        {"minus sign", str("-42"), false, -42, -42, -42.0, "-42"},
        {"double sign", str("+-4"), false, 0, 0, 0.0, "+-4"},
        {"leading point", str(".5"), false, 0, 0, 0.5, ".5"},
        {"infinity word", str("inf"), false, 0, 0, 0.0, "inf"},
        {"nan word", str("nan"), false, 0, 0, 0.0, "nan"},
        {"beyond int", str("99999999999"), false, std::numeric_limits<int>::max(), 99999999999,
         99999999999.0, "99999999999"},
        {"beyond long", str("-99999999999999999999"), false, std::numeric_limits<int>::min(),
         std::numeric_limits<int64_t>::min(), -99999999999999999999.0, "-99999999999999999999"},
        {"beyond double", str("1e999"), true, 1, 1, 0.0, "1e999"},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo info;
        c.fill(info);
        EXPECT_EQ(info.getBool("k"), c.asBool);
        EXPECT_EQ(info.getInt("k"), c.asInt);
        EXPECT_EQ(info.getLong("k"), c.asLong);
        EXPECT_DOUBLE_EQ(info.getDouble("k"), c.asDouble);
        EXPECT_EQ(info.getString("k"), c.asString);
        // Covers the entry with empty text too, which getString alone cannot tell from an absent
        // key.
        EXPECT_EQ(info.has("k"), info.find("k") != nullptr);
    }
}

// ---- Key order and prefix iteration -----------------------------------------------------------

struct PrefixCase
{
    const char* prefix;
    std::vector<std::string> expected;
};

// Order is by byte value, not by number or alphabet: cpu/10 comes before cpu/2 because '1' is
// below '2', Zeta before alpha because capitals are below small letters, and the UTF-8 key last
// because it starts with 0xC3.
TEST(SystemInfo, KeysWithPrefixVisitsContiguousKeysInByteOrder)
{
    SystemInfo info;
    for (const char* key : {"display/0/major", "display/count", "gpu/count", "cpu/2/name",
                            "cpu/10/name", "features/server", "features/serverish",
                            "features/server/nfc", "Zeta", "alpha", "\xC3\xA9t\xC3\xA9"})
        info.setString(key, "x");

    // A prefix is plain text, not a path: features/server also finds features/serverish, with
    // features/server/nfc between them as '/' is below 'i'. Ending the prefix with a slash limits
    // it to the children and leaves out the key itself, as gpu/count/ shows.
    const PrefixCase cases[] = {
        {"display/", {"display/0/major", "display/count"}},
        {"battery/", {}},
        {"cpu/", {"cpu/10/name", "cpu/2/name"}},
        {"features/server",
         {"features/server", "features/server/nfc", "features/serverish"}},
        {"gpu/count", {"gpu/count"}},
        {"gpu/count/", {}},
        {"zzz", {}},
        {"",
         {"Zeta", "alpha", "cpu/10/name", "cpu/2/name", "display/0/major", "display/count",
          "features/server", "features/server/nfc", "features/serverish", "gpu/count",
          "\xC3\xA9t\xC3\xA9"}},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(visit(info, c.prefix), c.expected);
    }

    auto it = info.keysWithPrefix("gpu/");
    // gpu/count is the one key under this prefix, so a single step reaches the end.
    it.next();
    ASSERT_TRUE(it.atEnd());
    it.next();  // stays at its end
    EXPECT_TRUE(it.atEnd());
}

TEST(SystemInfo, IndexedKeyJoinsPrefixIndexAndSubKey)
{
    // The index is written as given, with no range check: -1 gives camera/-1/type.
    const std::tuple<const char*, int, const char*, const char*> cases[] = {
        {"display", 0, "res/x", "display/0/res/x"},
        {"storage", 1, "major", "storage/1/major"},
        {"cpu", 12, "name", "cpu/12/name"},
        {"camera", -1, "type", "camera/-1/type"},
    };
    for (const auto& [prefix, index, sub, expected] : cases)
        EXPECT_EQ(indexedKey(prefix, index, sub), expected);
}

// ---- Export -----------------------------------------------------------------------------------

TEST(SystemInfo, ExportIsFlatObjectOfStringsInKeyOrder)
{
    SystemInfo empty;
    // An empty store exports as null rather than {}; merging null back changes nothing, as a later
    // test shows.
    EXPECT_EQ(empty.toJson(true), "null");

    SystemInfo info;
    info.setInt("gpu/count", 3);
    info.setBool("features/wifi", true);
    // Numbers and bools leave as quoted text, so their types are lost in the export.
    EXPECT_EQ(info.toJson(true), R"({"features/wifi":"1","gpu/count":"3"})");
    EXPECT_EQ(info.toJson(false), "{\n \"features/wifi\": \"1\",\n \"gpu/count\": \"3\"\n}\n");

    info.setString("display/10/major", "ten");
    info.setString("display/2/major", "two \"quoted\"");
    info.setDouble("battery/level", 0.57);
    EXPECT_EQ(info.toJson(true),
              R"({"battery/level":"0.57","display/10/major":"ten",)"
              R"("display/2/major":"two \"quoted\"","features/wifi":"1","gpu/count":"3"})");

    // The pretty form carries the same members; read back, every value is a string entry.
    const std::string pretty = info.toJson(false);
    EXPECT_NE(pretty, info.toJson(true));
    EXPECT_EQ(pretty.back(), '\n');
    SystemInfo copy;
    copy.fromJson(pretty);
    // The types differ after the round trip, but the export carries only texts, so both must be
    // equal.
    EXPECT_EQ(copy.toJson(true), info.toJson(true));
    for (auto it = copy.keysWithPrefix(""); !it.atEnd(); it.next())
        EXPECT_EQ(copy.find(it.key())->type(), "string") << it.key();
    EXPECT_EQ(copy.getInt("gpu/count"), 3);
    EXPECT_TRUE(copy.getBool("features/wifi"));
}

// ---- Merge ------------------------------------------------------------------------------------

struct MergeCase
{
    const char* name;
    std::string json;
    // key, text, type; a null text means the key must be absent.
    std::vector<std::tuple<std::string, const char*, const char*>> expected;
};

// The JSON kind decides the stored type: true and false become bool, and a number becomes a double
// even when whole, so 2 is stored as text 2 of type double. Null, arrays and objects add no entry.
// Entries the JSON does not name keep their text and type.
TEST(SystemInfo, FromJsonMergesMembersByKind)
{
    const MergeCase cases[] = {
        {"members of every kind",
         R"({"b":true,"n":2,"s":"text","z":null,"a":[1],"o":{"x":"1"}})",
         {{"b", "1", "bool"},
          {"n", "2", "double"},
          {"s", "text", "string"},
          {"z", nullptr, ""},
          {"a", nullptr, ""},
          {"o", nullptr, ""},
          {"keep", "old", "string"},
          {"count", "4", "int"}}},
        {"overwrites text and type",
         R"({"count":"5","keep":0.5})",
         {{"count", "5", "string"}, {"keep", "0.5", "double"}}},
        {"seven-digit number", R"({"big":1234567})", {{"big", "1.23457e+06", "double"}}},
        {"false", R"({"f":false})", {{"f", "0", "bool"}}},
        {"comment", "/* answer */ {\"s\":\"x\"}", {{"s", "x", "string"}}},
        {"string with NUL escape", R"({"s":"a\u0000b"})", {{"s", "a", "string"}}},
        {"last repeated name wins", R"({"s":"1","s":"2"})", {{"s", "2", "string"}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo info;
        // Present before the merge, so that rows can show one entry left alone and another
        // replaced together with its type.
        info.setString("keep", "old");
        info.setInt("count", 4);
        info.fromJson(c.json);
        for (const auto& [key, text, type] : c.expected) {
            SCOPED_TRACE(key);
            const SystemInfo::Entry* entry = info.find(key);
            if (!text) {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->text(), text);
            EXPECT_EQ(entry->type(), type);
        }
    }
}

// A text is merged as a whole or not at all: {"a":1,} has a readable first member, yet no entry a
// remains from it. Valid JSON whose top level is not an object is ignored as well.
TEST(SystemInfo, FromJsonIgnoresTextsThatAreNoObject)
{
    for (const char* json : {"", "   ", "{\"a\":", "not json", "[1,2]", "[{\"a\":\"1\"}]", "3",
                             "\"s\"", "null", "{\"a\":1,}", "{} {}"}) {
        SCOPED_TRACE(json);
        SystemInfo info;
        info.setInt("count", 4);
        info.fromJson(json);
        EXPECT_EQ(info.toJson(true), R"({"count":"4"})");
        EXPECT_EQ(info.find("count")->type(), "int");
    }
}

// A merged number keeps its double type, which the int getter refuses: the info page relies on
// that to keep its own configuration list.
TEST(SystemInfo, MergedNumberCountIsNoInt)
{
    SystemInfo info;
    info.setInt("api/cl/configuration_count", 2);
    info.fromJson(R"({"api/cl/configuration_count":2})");
    // The merge replaced the int by a double, so getInt gives 0 although the number is the same.
    EXPECT_EQ(info.getInt("api/cl/configuration_count"), 0);
    EXPECT_DOUBLE_EQ(info.getDouble("api/cl/configuration_count"), 2.0);
    // Quoted, the same number becomes a string entry, which getInt accepts.
    info.fromJson(R"({"api/cl/configuration_count":"2"})");
    EXPECT_EQ(info.getInt("api/cl/configuration_count"), 2);
}

// ---- Locale independence ----------------------------------------------------------------------

TEST(SystemInfo, DoublesUseThePointUnderACommaLocale)
{
    // Lives to the end of the test, so the former C++ global locale returns even if an assertion
    // leaves early.
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no comma-decimal locale (de_DE.UTF-8)";
    // Proves that the comma is in force; otherwise the checks below could pass without testing
    // anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    SystemInfo info;
    info.setDouble("battery/level", 0.57);
    info.setDouble("big", 1234567.0);
    // A parser that followed the locale would stop at the point and return 2.
    info.setString("s", "2.5");
    EXPECT_EQ(info.getString("battery/level"), "0.57");
    EXPECT_EQ(info.getString("big"), "1.23457e+06");
    EXPECT_DOUBLE_EQ(info.getDouble("battery/level"), 0.57);
    EXPECT_DOUBLE_EQ(info.getDouble("s"), 2.5);
    info.fromJson(R"({"n":0.25})");
    EXPECT_EQ(info.getString("n"), "0.25");
    // The second argument counts significant digits, not decimals: 23.8 with 2 is rounded to 24,
    // and 1.5 with 3 is not padded to 1.50.
    EXPECT_EQ(SystemInfo::formatDouble(23.8, 2), "24");
    EXPECT_EQ(SystemInfo::formatDouble(1.5, 3), "1.5");
}

}  // namespace
