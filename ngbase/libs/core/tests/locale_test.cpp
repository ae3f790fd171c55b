// Machine text in the locales users run the client in: case, classes and numbers stay those
// of the "C" locale, and JSON numbers keep their point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ng/ascii.h"
#include "ng/deserialize.h"
#include "ng/json.h"
#include "ng/numbertext.h"
#include "ng/serialize.h"
#include "ng/testlocale_gtest.h"

namespace {

// The fixture adds nothing of its own; it gives the tests below a suite name. The instantiation at
// the end runs each of them once per entry of kLocales, so an expectation here has to hold in all
// those locales alike.
class InLocale : public ng::testing::LocaleTest {};

TEST_P(InLocale, CaseFoldsAsciiOnly)
{
    struct Row { const char* a; const char* b; bool equal; };
    const Row rows[] = {
        {"like", "LIKE", true},
        {"WIRELESS", "Wireless", true},
        {"Win32_PnPEntity", "WIN32_PNPENTITY", true},
        {"index", "Index", true},
        // Bytes above 0x7F are no letters to fold: "I" and ISO-8859-9's dotless i differ.
        {"I", "\xFD", false},
        {"\xDD", "i", false},
        {"I", "J", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " / " + r.b);
        EXPECT_EQ(ng::ascii::equalNoCase(r.a, r.b), r.equal);
        // Rows that compare equal must not be ordered in either direction, or a sorted container
        // using lessNoCase would disagree with equalNoCase. For unequal rows both checks pass
        // whatever the order is.
        EXPECT_FALSE(ng::ascii::lessNoCase(r.a, r.b) && r.equal);
        EXPECT_FALSE(ng::ascii::lessNoCase(r.b, r.a) && r.equal);
    }
    EXPECT_EQ(ng::ascii::lower("SELECT * FROM Win32_Battery WHERE ID = 'I'"), "select * from win32_battery where id = 'i'");
    EXPECT_TRUE(ng::ascii::containsNoCase("Intel(R) WIRELESS-AC 9560", "wireless"));
    EXPECT_FALSE(ng::ascii::containsNoCase("Intel(R) Ethernet", "wireless"));
    // The counter is an int so that the loop can end after 0xFF. Where char is signed, the
    // narrowed values are negative, and the helpers must cope with that too.
    for (int c = 0x80; c <= 0xFF; ++c) {
        EXPECT_FALSE(ng::ascii::isAlnum(char(c))) << c;
        EXPECT_FALSE(ng::ascii::isSpace(char(c))) << c;
        EXPECT_EQ(ng::ascii::toLower(char(c)), char(c)) << c;
    }
}

TEST_P(InLocale, NumbersKeepTheirPoint)
{
    EXPECT_EQ(ng::fixedText(131.7, 1), "131.7");
    EXPECT_EQ(ng::fixedText(0.99834, 4), "0.9983");
    EXPECT_EQ(ng::fixedText(23.1073571, 6), "23.107357");
    // No grouping separator may appear between the thousands, whatever the locale uses.
    EXPECT_EQ(ng::fixedText(1234567.5, 1), "1234567.5");
    // The second argument counts significant digits here, not decimals: 1234.5678 with 6 becomes
    // 1234.57.
    EXPECT_EQ(ng::generalText(1234.5678, 6), "1234.57");
    EXPECT_EQ(ng::generalText(1.5e-7, 6), "1.5e-07");
    struct Row { const char* text; bool ok; double value; };
    const Row rows[] = {
        {"131.7", true, 131.7}, {"-0.25", true, -0.25}, {"+2.5e3", true, 2500}, {".5", true, 0.5},
        {"131,7", false, 0}, {"1.234,5", false, 0}, {"", false, 0}, {"inf", false, 0}, {"nan", false, 0},
        {" 1.5", false, 0}, {"1.5 ms", false, 0},
    };
    for (const Row& r : rows) {
        // The value -99 marks an untouched output: a refused text must leave the variable as it
        // was.
        double v = -99;
        EXPECT_EQ(ng::readNumber(r.text, v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -99) << r.text;
    }
}

TEST_P(InLocale, JsonNumbersAreWrittenAndReadWithAPoint)
{
    ng::JsonValue v;
    ng::JsonError error;
    ng::deserialize(v, "{\"score\": 1234.5, \"list\": [0.9983, -2.5e-3, 131.7]}", &error);
    ASSERT_FALSE(error.failed);
    EXPECT_EQ(v["score"].number(), 1234.5);
    EXPECT_EQ(v["list"][0].number(), 0.9983);
    EXPECT_EQ(v["list"][1].number(), -2.5e-3);
    std::string text;
    ng::serialize(v, text, 1);
    // Keys come out sorted, so "list" precedes "score" although the input had them the other way
    // round, and -2.5e-3 is written as -0.0025.
    EXPECT_EQ(text, "{\"list\":[0.9983,-0.0025,131.7],\"score\":1234.5}");
}

INSTANTIATE_TEST_SUITE_P(Locales, InLocale, ::testing::ValuesIn(ng::testing::kLocales),
                         ng::testing::localeTestName);

} // namespace
