/*
 * Checks how a descriptor is read from JSON text and written back. Small helpers wrap a few
 * members in a document that already holds the required ones and read it into a fresh record,
 * whose fields are then compared; failing documents are judged by their complete error text. One
 * test reads twice into the same record, since what an absent member leaves behind is part of the
 * behaviour. The writer is pinned by exact text, and the round trips tie both sides together: the
 * text must read back to an equal record that writes the same text again.
 */
#include <tfw/descriptor.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

// Kept without braces so that doc() can append to it. These members satisfy the checks of the
// required fields, so a failing case built on them fails in the part it adds.
const char* const kHead = "\"version\": 1, \"test_id\": \"cl_x\", \"factory_method\": \"x\"";

// The comma is added only when there are members, because the parser refuses a trailing one (see
// the BadText case). Pass members separated by commas, with no leading comma.
std::string doc(const std::string& members)
{
    return std::string("{") + kHead + (members.empty() ? "" : ", " + members) + "}";
}

// Starts from a default record, so members missing from json show their defaults. The expectation
// is not fatal: after a failed read the caller still gets the record, possibly half filled, and
// its own checks go on.
tfw::Descriptor parse(const std::string& json)
{
    tfw::Descriptor d;
    std::string error;
    EXPECT_TRUE(tfw::fromJsonString(json, d, &error)) << error;
    return d;
}

// The name becomes the suffix of the generated test name, so it must be unique and made of
// characters a test name allows. PrintTo shows that name in reports instead of a dump of the
// strings.
struct MessageCase
{
    const char* name;
    std::string json;
    std::string message;
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class DescriptorMessages : public ::testing::TestWithParam<MessageCase> {};

// The whole message must match, spacing included: a wrong type for 'version' or 'factory_method'
// gives two spaces before "is incorrect", a wrong type for the nested 'type' gives one.
TEST_P(DescriptorMessages, FailsWithText)
{
    tfw::Descriptor d;
    std::string error;
    EXPECT_FALSE(tfw::fromJsonString(GetParam().json, d, &error));
    EXPECT_EQ(error, GetParam().message);
}

// Empty text and a lone comment parse to a null value, which gives its own message rather than a
// parser error. An array gets further and fails at the first required lookup, 'version'. A compute
// object must name its type even when its other members are good. In BadText the byte is counted
// from 1: the comma is byte 14 and the brace that may not follow it is byte 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorMessages,
    ::testing::Values(
        MessageCase{"Empty", "", "Object is null."},
        MessageCase{"OnlyComment", "/* nothing */", "Object is null."},
        MessageCase{"Array", "[]", "Value of required field is null: 'version'"},
        MessageCase{"VersionString", "{\"version\": \"1\"}", "Type of required field  is incorrect: 'version'"},
        MessageCase{"NoTestId", "{\"version\": 1, \"factory_method\": \"x\"}",
                    "Value of required field is null: 'test_id'"},
        MessageCase{"FactoryNumber", "{\"version\": 1, \"test_id\": \"t\", \"factory_method\": 3}",
                    "Type of required field  is incorrect: 'factory_method'"},
        MessageCase{"PreloadNumber", doc("\"preload_libs\": [\"a\", 1]"), "preload_libs array must contain strings"},
        MessageCase{"VersionTypeLower", doc("\"env\": {\"graphics\": {\"versions\": [{\"type\": \"gl\"}]}}"),
                    "Value of required field is incorrect: 'type'"},
        MessageCase{"VersionTypeMissing", doc("\"env\": {\"graphics\": {\"versions\": [{\"major\": 4}]}}"),
                    "Required field is null: 'type'"},
        MessageCase{"VersionTypeNumber", doc("\"env\": {\"graphics\": {\"versions\": [{\"type\": 1}]}}"),
                    "Type of required field is incorrect: 'type'"},
        MessageCase{"ComputeTypeMissing", doc("\"env\": {\"compute\": {\"iter_count\": 3}}"),
                    "Required field is null: 'type'"},
        MessageCase{"ComputeTypeLower", doc("\"env\": {\"compute\": {\"type\": \"cl\"}}"),
                    "Value of required field is incorrect: 'type'"},
        MessageCase{"ComputeTypeBool", doc("\"env\": {\"compute\": {\"type\": true}}"),
                    "Type of required field is incorrect: 'type'"},
        MessageCase{"RawConfigNumber", doc("\"raw_config\": 5"), "Type of a field is incorrect: 'raw_config'"},
        MessageCase{"RawConfigArray", doc("\"raw_config\": [1]"), "Type of a field is incorrect: 'raw_config'"},
        MessageCase{"BadText", "{\"version\": 1,}", "JSON parser error at line 1 byte 15"}),
    [](const auto& info) { return std::string(info.param.name); });

// Apart from version, the values differ from the record's defaults, so a member the reader skipped
// would show up as a mismatch.
TEST(Descriptor, ReadsEveryMember)
{
    const tfw::Descriptor d = parse(doc(
        "\"preload_libs\": [\"a.so\", \"b.so\"], \"data_prefix\": \"data/\","
        " \"raw_config\": \"{}\", \"env\": {\"width\": 1920, \"height\": 1080.9, \"read_path\": \"r/\","
        " \"write_path\": \"w/\", \"locale\": \"en\", \"graphics\": {\"versions\": [{\"type\": \"GL\","
        " \"major\": 4, \"minor\": 5}, {\"type\": \"ES\", \"major\": 3}], \"config\": {\"red_size\": 8,"
        " \"green_size\": 8, \"blue_size\": 8, \"depth_size\": 24, \"alpha_size\": 8, \"stencil_size\": 8,"
        " \"samples\": 4, \"exact\": true}, \"fullscreen\": true}, \"compute\": {\"type\": \"CL\","
        " \"config_index\": 2, \"iter_count\": 10, \"dump\": true, \"warmup\": false, \"fastmath\": false,"
        " \"verify\": true, \"verifyEps\": 0.5}}"));
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.test_id, "cl_x");
    EXPECT_EQ(d.factory_method, "x");
    EXPECT_EQ(d.preload_libs, (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_EQ(d.data_prefix, "data/");
    EXPECT_EQ(d.raw_config, "{}");
    EXPECT_EQ(d.env.width, 1920);
    // The document says 1080.9; the fraction is dropped, where rounding would give 1081.
    EXPECT_EQ(d.env.height, 1080);
    EXPECT_EQ(d.env.read_path, "r/");
    EXPECT_EQ(d.env.write_path, "w/");
    EXPECT_EQ(d.env.locale, "en");
    // Fatal on purpose, since the next two lines index into the vector.
    ASSERT_EQ(d.env.graphics.versions.size(), 2u);
    EXPECT_EQ(d.env.graphics.versions[0], (tfw::Version{tfw::GL, 4, 5}));
    // This entry has no "minor" in the document, hence the -1.
    EXPECT_EQ(d.env.graphics.versions[1], (tfw::Version{tfw::ES, 3, -1}));
    const tfw::GraphicsConfig& c = d.env.graphics.config;
    EXPECT_EQ(c.red_size, 8);
    EXPECT_EQ(c.green_size, 8);
    EXPECT_EQ(c.blue_size, 8);
    EXPECT_EQ(c.depth_size, 24);
    EXPECT_EQ(c.alpha_size, 8);
    EXPECT_EQ(c.stencil_size, 8);
    EXPECT_EQ(c.samples, 4);
    EXPECT_TRUE(c.exact);
    EXPECT_TRUE(d.env.graphics.fullscreen);
    const tfw::ComputeSettings& cs = d.env.compute;
    EXPECT_EQ(cs.type, tfw::CL);
    EXPECT_EQ(cs.config_index, 2);
    EXPECT_EQ(cs.iter_count, 10);
    EXPECT_TRUE(cs.dump);
    EXPECT_FALSE(cs.warmup);
    EXPECT_FALSE(cs.fastmath);
    EXPECT_TRUE(cs.verify);
    // 0.5 is exact in binary, so the conversion to float loses nothing and plain equality is
    // enough.
    EXPECT_EQ(cs.verifyEps, 0.5f);
}

TEST(Descriptor, VersionIsTruncated)
{
    EXPECT_EQ(parse("{\"version\": 2.9, \"test_id\": \"t\", \"factory_method\": \"f\"}").version, 2);
}

// Members the document lacks keep what the record held; "env" replaces the whole environment.
TEST(Descriptor, AbsentMembersKeepTheRecord)
{
    tfw::Descriptor d;
    d.env.width = 640;
    d.env.compute.type = tfw::CS;
    d.preload_libs = {"keep.so"};
    d.data_prefix = "keep/";
    d.raw_config = "keep";
    std::string error;
    // A string for preload_libs, a number for data_prefix and a null raw_config are treated like
    // absent members, not as errors. This differs from a number in raw_config, which fails, and
    // from a non-string inside the preload_libs array.
    ASSERT_TRUE(tfw::fromJsonString(doc("\"preload_libs\": \"x\", \"data_prefix\": 5, \"raw_config\": null"),
                                    d, &error)) << error;
    EXPECT_EQ(d.env.width, 640);
    EXPECT_EQ(d.env.compute.type, tfw::CS);
    EXPECT_EQ(d.preload_libs, std::vector<std::string>{"keep.so"});
    EXPECT_EQ(d.data_prefix, "keep/");
    EXPECT_EQ(d.raw_config, "keep");

    // Reads into the same record again: an empty environment must wipe the width of 640 and the CS
    // type that survived the first reading.
    ASSERT_TRUE(tfw::fromJsonString(doc("\"env\": {}"), d, &error)) << error;
    EXPECT_EQ(d.env, tfw::Environment());
    EXPECT_EQ(d.env.graphics.config.red_size, 5);
    EXPECT_EQ(d.env.graphics.config.green_size, 6);
    EXPECT_EQ(d.env.graphics.config.depth_size, 16);
    EXPECT_EQ(d.env.graphics.config.stencil_size, -1);
    EXPECT_EQ(d.env.compute.type, tfw::UNSET);
    EXPECT_TRUE(d.env.compute.warmup);
    EXPECT_TRUE(d.env.compute.fastmath);
}

TEST(Descriptor, PartsThatAreNotObjectsGiveDefaults)
{
    tfw::Descriptor d;
    d.env.graphics.config.depth_size = 32;
    d.env.graphics.versions = {tfw::Version{tfw::DX, 11, 0}};
    // The number for config and the object for versions are passed over without an error, and the
    // width next to them is still read.
    d = parse(doc("\"env\": {\"width\": 3, \"graphics\": {\"config\": 7, \"versions\": {}}}"));
    EXPECT_EQ(d.env.width, 3);
    EXPECT_EQ(d.env.graphics, tfw::GraphicsSettings());
    EXPECT_EQ(parse(doc("\"env\": 5")).env, tfw::Environment());
}

TEST(Descriptor, RawConfigForms)
{
    // A string is taken as it stands, even when it is not JSON itself; an object is turned into
    // pretty text with one space of indent and a final newline.
    EXPECT_EQ(parse(doc("\"raw_config\": \"text\"")).raw_config, "text");
    EXPECT_EQ(parse(doc("\"raw_config\": {\"a\": 1}")).raw_config, "{\n \"a\": 1\n}\n");
}

// Converting a double outside the range of float or int is undefined in C++, so the reader has to
// clamp first. 1e999 is too large even for a double and must still end at FLT_MAX, while 1e-300 is
// too small for a float and becomes 0.
TEST(Descriptor, OutOfRangeNumbersAreDefined)
{
    struct Case { const char* eps; float expected; };
    const Case cases[] = {{"1e300", FLT_MAX}, {"-1e300", -FLT_MAX}, {"1e999", FLT_MAX}, {"1e-300", 0.0f}};
    for (const Case& c : cases) {
        const tfw::Descriptor d = parse(doc(std::string("\"env\": {\"width\": 1e12, \"compute\": {\"type\": \"RS\", \"verifyEps\": ")
                                            + c.eps + "}}"));
        EXPECT_EQ(d.env.compute.verifyEps, c.expected) << c.eps;
        // 1e12 is clamped to the largest 32-bit int.
        EXPECT_EQ(d.env.width, 2147483647) << c.eps;
        EXPECT_EQ(d.env.compute.type, tfw::RS);
    }
}

// Without an error string the return value alone reports the failure, and nothing may be written
// through the null pointer.
TEST(Descriptor, NullErrorPointerStillFails)
{
    tfw::Descriptor d;
    EXPECT_FALSE(tfw::fromJsonString("", d, nullptr));
}

// What the writer emits, member by member (the serializer orders them by key).
TEST(Descriptor, WritesTheFixedLayout)
{
    tfw::Descriptor d;
    d.test_id = "cl_x";
    d.factory_method = "x";
    // The empty preload_libs is left out altogether, whereas the empty versions array is written
    // as [].
    EXPECT_EQ(d.toJsonString(1),
              "{\"data_prefix\":\"\",\"env\":{\"compute\":{\"config_index\":0,\"dump\":false,"
              "\"fastmath\":true,\"iter_count\":-1,\"type\":\"UNSET\",\"verify\":false,\"verifyEps\":0,"
              "\"warmup\":true},\"graphics\":{\"config\":{\"alpha_size\":-1,\"blue_size\":5,"
              "\"depth_size\":16,\"exact\":false,\"green_size\":6,\"red_size\":5,\"samples\":-1,"
              "\"stencil_size\":-1},\"fullscreen\":false,\"versions\":[]},\"height\":0,\"locale\":\"\","
              "\"read_path\":\"\",\"width\":0,\"write_path\":\"\"},\"factory_method\":\"x\","
              "\"raw_config\":\"\",\"test_id\":\"cl_x\",\"version\":1}");

    d.preload_libs = {"a.so"};
    // 0.001 has no exact float form. The writer widens the float to double and prints enough
    // digits to restore it, which gives the long number expected below.
    d.env.compute.verifyEps = 0.001f;
    // Keys are sorted, so "type" would stand between "iter_count" and "verify"; finding those two
    // side by side in the text proves that it was left out.
    d.env.compute.type = static_cast<tfw::ComputeApi>(9);
    d.env.graphics.versions = {tfw::Version{static_cast<tfw::GraphicsApi>(5), 1, 2}};
    const std::string text = d.toJsonString(1);
    EXPECT_THAT(text, ::testing::HasSubstr("\"preload_libs\":[\"a.so\"]"));
    EXPECT_THAT(text, ::testing::HasSubstr("\"verifyEps\":0.0010000000474974513"));
    // An unknown compute type is left out; an unknown graphics type is written as "".
    EXPECT_THAT(text, ::testing::HasSubstr("\"iter_count\":-1,\"verify\":false"));
    EXPECT_THAT(text, ::testing::HasSubstr("\"versions\":[{\"major\":1,\"minor\":2,\"type\":\"\"}]"));
    // The pretty form ends with a newline after the closing brace, and version comes last because
    // of the key order.
    EXPECT_THAT(d.toJsonString(0), ::testing::HasSubstr("\n \"version\": 1\n}\n"));
}

TEST(Descriptor, RoundTrips)
{
    tfw::Descriptor full;
    full.version = 3;
    full.test_id = "cl_oceanfft_off";
    full.factory_method = "ocean_fft";
    full.data_prefix = "cl/";
    full.preload_libs = {"libOpenCL.so", "x y.so"};
    full.raw_config = "{\n \"a\": [ 1, 2 ]\n}\n";
    full.env.width = 1280;
    full.env.height = 720;
    // The two escaped bytes are one UTF-8 character; together with the backslashes and quotes in
    // the next path they test the escaping in both directions.
    full.env.read_path = "/data/\xc3\xa9/";
    full.env.write_path = "C:\\out\\\"q\"";
    full.env.locale = "de";
    full.env.graphics.versions = {{tfw::GL, 4, 3}, {tfw::ES, 3, 1}, {tfw::DX, 11, -1}};
    // Filled by position, so this line and the compute line below depend on the member order of
    // their structs; swapping two members of the same type would still compile.
    full.env.graphics.config = {8, 8, 8, 24, 8, 8, 4, true};
    full.env.graphics.fullscreen = true;
    full.env.compute = {tfw::CL, 2, 100, true, false, false, true, 0.001f};

    // Its test_id and factory_method are empty strings, which the reader accepts because the
    // members are present, and its compute type has to survive as the text "UNSET".
    tfw::Descriptor defaults;
    tfw::Descriptor computeKinds = full;
    computeKinds.env.compute.type = tfw::CS;
    computeKinds.preload_libs.clear(); // left out by the writer, so it stays empty
    computeKinds.env.graphics.versions.clear();

    for (const tfw::Descriptor& d : {full, defaults, computeKinds}) {
        for (int compact : {0, 1}) {
            const std::string text = d.toJsonString(compact);
            // A new record for each pass, so that anything the writer left out comes back as a
            // default and not as a leftover of the previous pass.
            tfw::Descriptor back;
            std::string error;
            ASSERT_TRUE(tfw::fromJsonString(text, back, &error)) << error << "\n" << text;
            EXPECT_EQ(back, d) << text;
            // Writing the record again must give the same bytes, in the pretty form as well as the
            // compact one.
            EXPECT_EQ(back.toJsonString(compact), text);
        }
    }
}

// An object "raw_config" comes back as a string holding its pretty text.
TEST(Descriptor, RawConfigObjectBecomesText)
{
    const tfw::Descriptor d = parse(doc("\"raw_config\": {\"a\": 1}, \"env\": {\"graphics\": {\"config\": {\"depth_size\": 24}}}"));
    const std::string text = d.toJsonString(1);
    EXPECT_THAT(text, ::testing::HasSubstr("\"raw_config\":\"{\\u000a \\\"a\\\": 1\\u000a}\\u000a\""));
    EXPECT_THAT(text, ::testing::HasSubstr("\"depth_size\":24"));
    // The second reading meets a string instead of an object and takes it unchanged, so the text
    // is not wrapped or indented again.
    EXPECT_EQ(parse(text).raw_config, d.raw_config);
}

} // namespace
