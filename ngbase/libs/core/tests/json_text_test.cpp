/*
 * Checks the JSON reader and writer through their texts: a document is deserialized, and either
 * the value written back or the error message is compared with an expected string. The two big
 * tables go through parse(), which folds both outcomes into one string so that a row needs a
 * single expectation. Later tests call deserialize and serialize directly for the nesting limit,
 * the error holder, the layouts, escapes, non-finite numbers and a comma locale. The last test
 * drives PushParser itself, byte by byte and in bulk, with a callback that records events or
 * refuses one.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ng/deserialize.h"
#include "ng/serialize.h"
#include "ng/testlocale.h"

namespace {

// A compact of 1 gives text without blanks or line feeds; 0 gives the indented layout, which ends
// in a line feed.
std::string write(const ng::JsonValue& v, int compact = 1)
{
    std::string out;
    ng::serialize(v, out, compact);
    return out;
}

// Parses text; returns the compact text of the result, or "!" + the error message.
std::string parse(const std::string& text)
{
    ng::JsonValue v;
    // With a holder passed, a syntax error lands here instead of being thrown, so a rejected row
    // does not end the table.
    ng::JsonError error;
    ng::deserialize(v, text.c_str(), &error);
    if (error.failed)
        return "!" + error.message;
    return write(v);
}

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected; // compact result, or "!" + message
};

void runCases(const std::vector<ParseCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.name << ": " << c.text;
}

// The expected texts also fix how values are written back: "1.5e+3" returns as 1500, "-0" keeps
// its sign, and a repeated key keeps its last value. 1e400 overflows to infinity, which is written
// as 1e999, while 1e-400 underflows to 0. A text with nothing but blanks and comments is accepted
// as null.
TEST(JsonText, AcceptedDocuments)
{
    runCases({
        {"empty text", "", "null"},
        {"blanks and comment", "  /* x */ \n\t", "null"},
        {"comment after value", "[1] /* c */", "[1]"},
        {"comment before value", "/* c */ {}", "{}"},
        {"numbers", "[0e5, 1.5e+3, -0, 1E2]", "[0,1500,-0,100]"},
        {"fraction and exponent", "[-12.5e-1, 3.25E+2, 0.5]", "[-1.25,325,0.5]"},
        {"comment after exponent blank", "[1e5 /**/]", "[100000]"},
        {"comment after integer", "[15/**/]", "[15]"},
        {"comment after literal", "[true/**/,null /**/]", "[true,null]"},
        {"comment with stars", "[1 /*** a * b **/ ]", "[1]"},
        {"comments everywhere", "/**/{/**/\"a\"/**/:/**/1/**/,/**/\"b\"/**/:[/**/]/**/}/**/",
         "{\"a\":1,\"b\":[]}"},
        {"literals", "[true,false,null]", "[true,false,null]"},
        {"nested", "{\"a\":{\"b\":[1,{\"c\":[]}]}}", "{\"a\":{\"b\":[1,{\"c\":[]}]}}"},
        {"repeated key", "{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"repeated key with container", "{\"a\":[1],\"a\":{\"x\":2}}", "{\"a\":{\"x\":2}}"},
        {"surrogate pair", "[\"\\ud83d\\ude00\"]", "[\"\xF0\x9F\x98\x80\"]"},
        {"first surrogate pair", "[\"\\ud800\\udc00\"]", "[\"\xF0\x90\x80\x80\"]"},
        {"pair with the last low surrogate", "[\"\\ud83c\\udfff\"]", "[\"\xF0\x9F\x8F\xBF\"]"},
        {"last surrogate pair", "[\"\\udbff\\udfff\"]", "[\"\xF4\x8F\xBF\xBF\"]"},
        {"last pair in upper case", "[\"\\uDBFF\\uDFFF\"]", "[\"\xF4\x8F\xBF\xBF\"]"},
        {"escaped zero", "[\"a\\u0000b\"]", "[\"a\"]"},
        {"short escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]",
         "[\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009\"]"},
        {"u escapes", "[\"\\u00e4\\u20AC\\u0041\"]", "[\"\xC3\xA4\xE2\x82\xAC" "A\"]"},
        {"utf8 passes", "[\"\xC3\xA4\"]", "[\"\xC3\xA4\"]"},
        {"utf8 in comment", "[/* \xC3\xA4 */]", "[]"},
        {"crlf", "{\r\n\"a\" : 1\r\n}\r\n", "{\"a\":1}"},
        {"large number", "[1e400,-1e400,1e-400]", "[1e999,-1e999,0]"},
    });
}

TEST(JsonText, RejectedDocuments)
{
    runCases({
        {"trailing comma in array", "[1,2,]", "!JSON parser error at line 1 byte 6"},
        {"trailing comma in object", "{\"a\":1,}", "!JSON parser error at line 1 byte 8"},
        {"lone number", "1", "!JSON parser error at line 1 byte 1"},
        {"lone string", "\"x\"", "!JSON parser error at line 1 byte 1"},
        {"lone literal", " true", "!JSON parser error at line 1 byte 2"},
        {"two documents", "{} {}", "!JSON parser error at line 1 byte 4"},
        {"text after value", "[1] x", "!JSON parser error at line 1 byte 5"},
        {"point without digit", "[1.]", "!JSON parser error at line 1 byte 4"},
        {"leading zero", "[01]", "!JSON parser error at line 1 byte 3"},
        {"comment after exponent", "[1e5/**/]", "!JSON parser error at line 1 byte 5"},
        {"short literal", "[tru]", "!JSON parser error at line 1 byte 5"},
        {"long literal", "[truee]", "!JSON parser error at line 1 byte 6"},
        {"literal before comment", "[nul/**/]", "!JSON parser error at line 1 byte 5"},
        {"upper case literal", "[True]", "!JSON parser error at line 1 byte 2"},
        {"lone low surrogate", "[\"\\ude00\"]", "!JSON parser error at line 1 byte 8"},
        {"high surrogate then blank", "[\"\\ud83d x\"]", "!JSON parser error at line 1 byte 9"},
        {"high surrogate then other escape", "[\"\\ud83d\\u0041\"]",
         "!JSON parser error at line 1 byte 14"},
        {"high surrogate then one past the low ones", "[\"\\ud83d\\ue000\"]",
         "!JSON parser error at line 1 byte 14"},
        {"high surrogate then one below the low ones", "[\"\\udbff\\udbff\"]",
         "!JSON parser error at line 1 byte 14"},
        {"lone last low surrogate", "[\"\\udfff\"]", "!JSON parser error at line 1 byte 8"},
        {"bad escape", "[\"\\x\"]", "!JSON parser error at line 1 byte 4"},
        {"bad hex digit", "[\"\\u00g0\"]", "!JSON parser error at line 1 byte 7"},
        {"tab in string", "[\"\t\"]", "!JSON parser error at line 1 byte 3"},
        {"line feed in string", "[\"a\nb\"]", "!JSON parser error at line 2 byte 1"},
        {"control byte outside string", "[1,\x01]", "!JSON parser error at line 1 byte 4"},
        {"control byte in comment", "[/*\x02*/]", "!JSON parser error at line 1 byte 4"},
        {"byte order mark", "\xEF\xBB\xBF[]", "!JSON parser error at line 1 byte 1"},
        {"line comment", "[1] // x", "!JSON parser error at line 1 byte 6"},
        {"plus sign", "[+1]", "!JSON parser error at line 1 byte 2"},
        {"leading point", "[.5]", "!JSON parser error at line 1 byte 2"},
        {"lone minus", "[-]", "!JSON parser error at line 1 byte 3"},
        {"exponent without digits", "[1e]", "!JSON parser error at line 1 byte 4"},
        {"missing colon", "{\"a\" 1}", "!JSON parser error at line 1 byte 6"},
        {"key not a string", "{1:2}", "!JSON parser error at line 1 byte 2"},
        {"mismatched close", "[1}", "!JSON parser error at line 1 byte 3"},
        {"missing comma", "[1 2]", "!JSON parser error at line 1 byte 4"},
        {"value after key", "{\"a\":}", "!JSON parser error at line 1 byte 6"},
        {"open array", "[1, 2", "!JSON parser error at end of string"},
        {"open string", "[\"abc", "!JSON parser error at end of string"},
        {"open comment", "[] /* x", "!JSON parser error at end of string"},
        {"line feed position", "{\n\"a\" 1}", "!JSON parser error at line 2 byte 6"},
        {"crlf position", "{\r\n\"a\" 1}", "!JSON parser error at line 2 byte 6"},
        {"leading line feed", "\n x", "!JSON parser error at line 1 byte 3"},
        {"leading carriage return", "\r\n x", "!JSON parser error at line 2 byte 3"},
        {"lone carriage return", "[1,\r x]", "!JSON parser error at line 1 byte 6"},
        {"crlf in string", "[\"a\r\nb\"]", "!JSON parser error at line 2 byte 1"},
        {"third line", "[\n1,\n\n  x]", "!JSON parser error at line 4 byte 4"},
    });
}

TEST(JsonText, NestingLimitIsAParseError)
{
    // Taken from the library rather than written as a number, so the test follows a changed limit.
    const int limit = ng::JsonDetail::kMaxNestingDepth;
    const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
    ng::JsonValue v;
    ng::JsonError error;
    ng::deserialize(v, deepest.c_str(), &error);
    ASSERT_FALSE(error.failed) << error.message;
    std::string text;
    ng::serialize(v, text, 1);
    EXPECT_EQ(text, deepest);
    ng::JsonValue copy(v); // copying and freeing a document at the limit are safe too

    const std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    // The first limit brackets fill bytes 1 to limit, so the one refused is at limit + 1.
    EXPECT_EQ(parse(tooDeep),
              "!JSON parser error at line 1 byte " + std::to_string(limit + 1));

    // A document far deeper than any stack allows is refused, not a crash.
    const std::string hostile(400000, '[');
    EXPECT_EQ(parse(hostile), "!JSON parser error at line 1 byte " + std::to_string(limit + 1));
    // Each level takes five bytes, so an object's position differs from an array's at the same
    // depth.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 300000; ++i)
            s += "{\"a\":";
        return s;
    }();
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the prefix; the byte number is left open.
    EXPECT_EQ(parse(objects).rfind("!JSON parser error at line 1 byte ", 0), 0u);
}

TEST(JsonText, HolderAndTarget)
{
    ng::JsonValue target;
    target = "old";
    ng::JsonError error;
    // The holder starts with leftovers of an earlier failure: a failing call must replace the
    // message, and a later successful one must reset both fields.
    error.failed = true;
    error.message = "stale";
    ng::deserialize(target, "[1, 2", &error);
    EXPECT_TRUE(error.failed);
    EXPECT_EQ(error.message, "JSON parser error at end of string");
    EXPECT_STREQ(target.string(), "old"); // unchanged on failure

    ng::deserialize(target, "{\"a\": [1]}", &error);
    EXPECT_FALSE(error.failed);
    EXPECT_EQ(error.message, "");
    EXPECT_EQ(target["a"][0].number(), 1.0);

    // A null text counts as an empty one: it succeeds and turns the target into null, unlike a
    // failed parse, which leaves the target as it was.
    ng::deserialize(target, nullptr, &error);
    EXPECT_FALSE(error.failed);
    EXPECT_TRUE(target.isNull());
}

TEST(JsonText, FailureWithoutHolderThrows)
{
    ng::JsonValue target;
    target = 5.0;
    try {
        ng::deserialize(target, "{\n\"a\" 1}", nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exception carries the same text the holder would get.
        EXPECT_STREQ(e.what(), "JSON parser error at line 2 byte 6");
    }
    // An unfinished document throws as well, and the target still has its 5 after both failures.
    EXPECT_THROW(ng::deserialize(target, "[", nullptr), std::runtime_error);
    EXPECT_EQ(target.number(), 5.0);
}

TEST(JsonText, PrettyLayout)
{
    ng::JsonValue v;
    // v starts as null; the first access by key makes it an object, as push_back makes the null
    // member "b" an array.
    v["a"] = 1.0;
    v["b"].push_back(1.0);
    v["b"].push_back(2.0);
    v["c"]["d"] = true;
    // Each level indents by one space. An array of plain values stays on the line of its key,
    // while an object starts below the key.
    EXPECT_EQ(write(v, 0), "{\n \"a\": 1,\n \"b\": [ 1, 2 ],\n \"c\":\n {\n  \"d\": true\n }\n}\n");
    EXPECT_EQ(write(v, 1), "{\"a\":1,\"b\":[1,2],\"c\":{\"d\":true}}");

    struct Case {
        const char* name;
        const char* json;
        const char* pretty;
    };
    // An array that holds a container puts its elements on lines of their own, as "[[1],[]]"
    // shows: the outer array is spread out, the inner ones stay flat. Empty containers keep their
    // inner padding, two blanks for an array and an empty line for an object.
    const std::vector<Case> cases = {
        {"empty object", "{}", "{\n\n}\n"},
        {"empty array", "[]", "[  ]\n"},
        {"nested arrays", "[[1],[]]", "[\n [ 1 ],\n [  ]\n]\n"},
        {"array of objects", "{\"x\":[{\"y\":null},2]}",
         "{\n \"x\":\n [\n  {\n   \"y\": null\n  },\n  2\n ]\n}\n"},
        {"empty inner object", "{\"o\":{}}", "{\n \"o\":\n {\n\n }\n}\n"},
        {"strings", "{\"s\":[\"a\",\"b\"]}", "{\n \"s\": [ \"a\", \"b\" ]\n}\n"},
    };
    for (const auto& c : cases) {
        ng::JsonValue parsed;
        ng::deserialize(parsed, c.json, nullptr);
        EXPECT_EQ(write(parsed, 0), c.pretty) << c.name;
    }

    ng::JsonValue lone;
    lone = 3.0;
    EXPECT_EQ(write(lone, 0), "3\n");
    EXPECT_EQ(write(lone, 1), "3");
    // The writer takes a bare number at the top but the parser does not, so such a text cannot be
    // read back.
    EXPECT_EQ(parse(write(lone, 0)), "!JSON parser error at line 1 byte 1");
}

TEST(JsonText, FlatArraysWrapAfterEightyBytes)
{
    ng::JsonValue top;
    for (int i = 0; i < 40; ++i)
        top.push_back(123456.0);
    // Ten elements of six digits with ", " make 80 bytes, which is not yet over the limit, so an
    // eleventh still goes on the row. Forty elements therefore give three rows of 11 and one of 7.
    const std::string row11 = "123456, 123456, 123456, 123456, 123456, 123456, 123456, 123456, "
                              "123456, 123456, 123456";
    const std::string row7 = "123456, 123456, 123456, 123456, 123456, 123456, 123456";
    EXPECT_EQ(write(top, 0),
              "[ " + row11 + ",\n  " + row11 + ",\n  " + row11 + ",\n  " + row7 + " ]\n");

    // Inside an object the continuation rows line up under the first element.
    ng::JsonValue obj;
    // Rows still hold 11 elements here although they start eight columns further right, so the
    // indentation does not count towards the row's length.
    obj["key"] = top;
    const std::string pad(10, ' '); // ` "key": [ `
    EXPECT_EQ(write(obj, 0), "{\n \"key\": [ " + row11 + ",\n" + pad + row11 + ",\n" + pad +
                                 row11 + ",\n" + pad + row7 + " ]\n}\n");
}

TEST(JsonText, StringEscapes)
{
    ng::JsonValue v(std::string("\"\\\n"));
    const std::string text = write(v);
    EXPECT_EQ(text, "\"\\\"\\\\\\u000a\"");
    EXPECT_EQ(text.size(), 12u);

    ng::JsonValue bytes(std::string("/\x7F\xC3\xA4\x01\x1F\t"));
    EXPECT_EQ(write(bytes), "\"/\x7F\xC3\xA4\\u0001\\u001f\\u0009\"");

    ng::JsonValue obj;
    // Keys are escaped by the same rules as string values.
    obj["k\"ey\n"] = "v";
    EXPECT_EQ(write(obj), "{\"k\\\"ey\\u000a\":\"v\"}");
}

TEST(JsonText, NonFiniteNumbersReadBack)
{
    ng::JsonValue v;
    v.push_back(HUGE_VAL);
    v.push_back(-HUGE_VAL);
    v.push_back(std::nan(""));
    const std::string text = write(v);
    // JSON has no infinity, but 1e999 is a valid number too large for a double, so reading it
    // gives infinity again. NaN has no such number and becomes null: the text survives a second
    // round, the NaN does not.
    EXPECT_EQ(text, "[1e999,-1e999,null]");
    ng::JsonValue back;
    ng::deserialize(back, text.c_str(), nullptr);
    EXPECT_TRUE(std::isinf(back[0].number()) && back[0].number() > 0);
    EXPECT_TRUE(std::isinf(back[1].number()) && back[1].number() < 0);
    EXPECT_TRUE(back[2].isNull());
    EXPECT_EQ(write(back), text);
}

TEST(JsonText, WriteParseWriteIsStable)
{
    // Already in the writer's own form, with sorted keys, no blanks and numbers as it spells them.
    // That is why the compact output can be compared with doc itself at the end; a key added out
    // of order would break that.
    const char* doc =
        "{\"list\":[0.1,-2.5e-08,1e+20,123456789012,3,-0,1.7976931348623157e+308,"
        "5e-324],\"nested\":{\"e\":\"\\u0001\xC3\xA4\",\"t\":[true,false,null,"
        "[],{}]},\"z\":\"\"}";
    ng::JsonValue first;
    ng::deserialize(first, doc, nullptr);
    // Both layouts must reach a fixed point after one round, so indentation and line breaks may
    // not change what is read.
    for (int compact : {0, 1}) {
        const std::string once = write(first, compact);
        ng::JsonValue second;
        ng::deserialize(second, once.c_str(), nullptr);
        EXPECT_EQ(write(second, compact), once);
    }
    EXPECT_EQ(write(first), doc);
}

// The decimal point stays "." under a locale whose decimal separator is a comma.
TEST(JsonText, LocaleIndependentNumbers)
{
    const ng::testing::ScopedLocale comma("de_DE.UTF-8");
    ASSERT_TRUE(comma.active()) << comma.why();
    // Without this check the test could pass under a locale that writes a point and so prove
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    ng::JsonValue v;
    ng::deserialize(v, "[0.5, 1.25e2, -3.75, 1e400, 0.125, 2.5e-300]", nullptr);
    // Infinity equals itself, so HUGE_VAL can stand in the table for the overflowing 1e400.
    const double expected[] = {0.5, 125, -3.75, HUGE_VAL, 0.125, 2.5e-300};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].number(), expected[i]) << i;
    EXPECT_EQ(write(v), "[0.5,125,-3.75,1e999,0.125,2.5e-300]");
    ng::JsonValue pi;
    pi = 3.14159;
    EXPECT_EQ(write(pi), "3.14159");
}

// The parser on its own: default configuration and a callback that refuses an event.
TEST(JsonText, PushParserConfiguration)
{
    using ng::JsonDetail::PushParser;
    // Stops at the first refused byte, so false means that some byte of s was not accepted.
    auto feedAll = [](PushParser* p, const std::string& s) {
        for (char c : s)
            if (!p->feed(c))
                return false;
        return true;
    };

    PushParser* p = PushParser::create();
    ASSERT_NE(p, nullptr);
    // The default configuration lets 127 levels open; the 128th bracket is refused.
    EXPECT_TRUE(feedAll(p, std::string(127, '[')));
    EXPECT_FALSE(p->feed('['));
    p->free();

    p = PushParser::create();
    EXPECT_FALSE(feedAll(p, "[/**/]")); // no comments by default
    p->free();

    p = PushParser::create();
    EXPECT_TRUE(feedAll(p, "[1, {\"a\": \"b\"}]"));
    // Accepting every byte does not mean the document is complete, so this is asked separately.
    EXPECT_TRUE(p->done());
    p->free();

    // Stores the events and the texts that come with them. The parser hands back the context
    // pointer, so the recorder must outlive the parser's use of it.
    struct Recorder {
        std::vector<int> events;
        std::vector<std::string> texts;
        int refuse = 0;
        static int callback(void* ctx, int event, const PushParser::Value* v)
        {
            auto* r = static_cast<Recorder*>(ctx);
            r->events.push_back(event);
            if (v->text)
                r->texts.emplace_back(v->text, v->length);
            // A result of zero refuses the event and stops the parser. With refuse left at 0 the
            // recording run below accepts everything, as none of its events has the code 0.
            return event != r->refuse;
        }
    };
    Recorder rec;
    PushParser::Config config;
    config.callback = &Recorder::callback;
    config.context = &rec;
    // Numbers reach the callback as written, so "1.50" keeps its last zero and can be checked as
    // text.
    config.numbersAsText = true;
    config.nestingLimit = -1;
    p = PushParser::create(&config);
    const std::string doc = "{\"k\":[1.50,-2,null,true,false,\"s\"]}";
    // The bulk feed returns how many bytes were accepted, so the full size means success.
    EXPECT_EQ(p->feed(doc.data(), doc.size()), doc.size());
    EXPECT_TRUE(p->done());
    p->free();
    // In the order of the document: object begins 3, key 11, array begins 1, then 1.50 as 6, -2 as
    // 5, null 7, true 8, false 9, string 10, array ends 2, object ends 4.
    EXPECT_EQ(rec.events, (std::vector<int>{3, 11, 1, 6, 5, 7, 8, 9, 10, 2, 4}));
    EXPECT_EQ(rec.texts, (std::vector<std::string>{"k", "1.50", "-2", "s"}));

    // The integer is delivered at the "," after it, so that byte fails.
    Recorder refusing;
    refusing.refuse = PushParser::eInteger;
    // The rest of the configuration is reused; the new parser reports to the second recorder.
    config.context = &refusing;
    p = PushParser::create(&config);
    const std::string nums = "[12 , 3]";
    // The four accepted bytes are "[12 "; the blank after the digits does not deliver the integer
    // yet.
    EXPECT_EQ(p->feed(nums.data(), nums.size()), 4u);
    p->free();
}

} // namespace
