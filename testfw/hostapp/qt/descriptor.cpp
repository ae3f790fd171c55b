/*
 * Converts a test Descriptor to and from JSON and compares descriptors field by field. Reading
 * goes down the tree, from fromJson() through the environment to its graphics and compute
 * settings, with one helper per object; optional fields fall back to the defaults of the structs,
 * and bad required ones end in fail(). toJsonString() writes the same keys in one pass. A new
 * field has to be added to the reader, the writer and the matching operator== together, or it is
 * lost on the way or ignored in comparisons.
 */
#include "tfw/descriptor.h"

#include "jsonfields.h"
#include "versionreader.h"

#include <ng/deserialize.h>
#include <ng/json.h>
#include <ng/serialize.h>

#include <cstring>
#include <exception>

namespace tfw {

using namespace detail;

namespace {

// The only required field inside compute. The match is exact and case-sensitive, so "cl" is
// rejected. No return follows the last fail(), so that function must leave by throwing.
ComputeApi readComputeType(const ng::JsonValue& compute)
{
    const ng::JsonValue& type = compute["type"];
    if (type.isNull())
        fail("Required field is null: 'type'");
    if (!type.isString())
        fail("Type of required field is incorrect: 'type'");
    const char* text = type.string();
    if (std::strcmp(text, "CL") == 0)
        return CL;
    if (std::strcmp(text, "CS") == 0)
        return CS;
    if (std::strcmp(text, "RS") == 0)
        return RS;
    if (std::strcmp(text, "UNSET") == 0)
        return UNSET;
    fail("Value of required field is incorrect: 'type'");
}

// The reverse of readComputeType(). A value outside the enum gives null, and toJsonString() then
// writes no type at all.
const char* computeTypeString(ComputeApi type)
{
    switch (type) {
    case UNSET: return "UNSET";
    case CL: return "CL";
    case CS: return "CS";
    case RS: return "RS";
    }
    return nullptr;
}

GraphicsConfig readGraphicsConfig(const ng::JsonValue& json)
{
    GraphicsConfig c;
    // Here and in the readers below, the field's current value is passed as the fallback, so the
    // default lives in one place, the struct.
    c.red_size = optionalInt(json, "red_size", c.red_size);
    c.green_size = optionalInt(json, "green_size", c.green_size);
    c.blue_size = optionalInt(json, "blue_size", c.blue_size);
    c.depth_size = optionalInt(json, "depth_size", c.depth_size);
    c.alpha_size = optionalInt(json, "alpha_size", c.alpha_size);
    c.stencil_size = optionalInt(json, "stencil_size", c.stencil_size);
    c.samples = optionalInt(json, "samples", c.samples);
    c.exact = json["exact"].boolean(c.exact);
    return c;
}

GraphicsSettings readGraphicsSettings(const ng::JsonValue& json)
{
    GraphicsSettings g;
    const ng::JsonValue& versions = json["versions"];
    // Anything but an array is passed over without an error, and the list stays as the struct sets
    // it up.
    if (versions.isArray()) {
        for (std::size_t i = 0, n = arraySize(versions); i < n; ++i) {
            Version v;
            readVersion(versions[i], v, "type");
            g.versions.push_back(v);
        }
    }
    const ng::JsonValue& config = json["config"];
    if (!config.isNull())
        g.config = readGraphicsConfig(config);
    g.fullscreen = json["fullscreen"].boolean(g.fullscreen);
    return g;
}

ComputeSettings readComputeSettings(const ng::JsonValue& json)
{
    ComputeSettings c;
    c.type = readComputeType(json);
    c.config_index = optionalInt(json, "config_index", c.config_index);
    c.iter_count = optionalInt(json, "iter_count", c.iter_count);
    c.dump = json["dump"].boolean(c.dump);
    c.warmup = json["warmup"].boolean(c.warmup);
    c.fastmath = json["fastmath"].boolean(c.fastmath);
    c.verify = json["verify"].boolean(c.verify);
    // The default is widened to double for the lookup, and the result is brought back to float.
    c.verifyEps = toFloat(json["verifyEps"].number(static_cast<double>(c.verifyEps)));
    return c;
}

Environment readEnvironment(const ng::JsonValue& json)
{
    Environment e;
    e.width = optionalInt(json, "width", e.width);
    e.height = optionalInt(json, "height", e.height);
    e.read_path = json["read_path"].string("");
    e.write_path = json["write_path"].string("");
    e.locale = json["locale"].string("");
    const ng::JsonValue& graphics = json["graphics"];
    if (!graphics.isNull())
        e.graphics = readGraphicsSettings(graphics);
    // Without a compute value the defaults stand and no type is needed. An empty compute object is
    // different: readComputeType() rejects it for its missing type.
    const ng::JsonValue& compute = json["compute"];
    if (!compute.isNull())
        e.compute = readComputeSettings(compute);
    return e;
}

// Numbers enter the JSON tree as doubles, which hold every 32-bit int exactly.
ng::JsonValue number(int value)
{
    ng::JsonValue v;
    v = static_cast<double>(value);
    return v;
}

ng::JsonValue boolean(bool value)
{
    ng::JsonValue v;
    v = value;
    return v;
}

} // namespace

// Fields are stored in out as they are read, so a failure further down leaves the earlier ones
// changed. Optional keys that are absent keep whatever out held before the call.
void fromJson(const ng::JsonValue& json, Descriptor& out)
{
    if (json.isNull())
        fail("Object is null.");
    out.version = requiredInt(json, "version", "version");
    out.test_id = requiredString(json, "test_id", "test_id");
    out.factory_method = requiredString(json, "factory_method", "factory_method");

    const ng::JsonValue& preload = json["preload_libs"];
    if (preload.isArray()) {
        // Collected separately so that a non-string entry fails before out.preload_libs is
        // touched.
        std::vector<std::string> libs;
        for (std::size_t i = 0, n = arraySize(preload); i < n; ++i) {
            if (!preload[i].isString())
                fail("preload_libs array must contain strings");
            libs.push_back(preload[i].string());
        }
        out.preload_libs = libs;
    }

    const ng::JsonValue& dataPrefix = json["data_prefix"];
    if (dataPrefix.isString())
        out.data_prefix = dataPrefix.string();

    const ng::JsonValue& env = json["env"];
    // Replaces the whole environment. Fields missing inside env get their defaults, not the values
    // out had before.
    if (!env.isNull())
        out.env = readEnvironment(env);

    const ng::JsonValue& rawConfig = json["raw_config"];
    // Accepts an object, which is turned back into JSON text, or a string, which is taken as it
    // stands. Null leaves the field alone, and other types such as a number or an array fail.
    if (rawConfig.isObject()) {
        std::string text;
        ng::serialize(rawConfig, text, 0);
        out.raw_config = text;
    } else if (rawConfig.isString()) {
        out.raw_config = rawConfig.string();
    } else if (!rawConfig.isNull()) {
        fail("Type of a field is incorrect: 'raw_config'");
    }
}

bool fromJsonString(const std::string& json, Descriptor& out, std::string* error)
{
    return detail::fromJsonText(json, out, error);
}

std::string Descriptor::toJsonString(int compact) const
{
    // Each child is filled completely before another key is added to its parent, so no reference
    // into the tree is used after its parent has grown. Keep that order when adding keys.
    ng::JsonValue root;
    root.makeObject();
    root["version"] = number(version);
    root["test_id"] = test_id.c_str();
    root["factory_method"] = factory_method.c_str();
    root["data_prefix"] = data_prefix.c_str();
    // An empty list writes no key at all, unlike versions below, which is written even when empty.
    if (!preload_libs.empty()) {
        ng::JsonValue& libs = root["preload_libs"];
        libs.makeArray();
        for (const std::string& lib : preload_libs)
            libs.push_back(ng::JsonValue(lib));
    }

    ng::JsonValue& e = root["env"];
    e.makeObject();
    e["width"] = number(env.width);
    e["height"] = number(env.height);
    e["read_path"] = env.read_path.c_str();
    e["write_path"] = env.write_path.c_str();
    e["locale"] = env.locale.c_str();

    ng::JsonValue& g = e["graphics"];
    g.makeObject();
    ng::JsonValue& versions = g["versions"];
    versions.makeArray();
    for (const Version& v : env.graphics.versions) {
        ng::JsonValue item;
        item.makeObject();
        item["type"] = v.typeString().c_str();
        item["major"] = number(v.major);
        item["minor"] = number(v.minor);
        versions.push_back(item);
    }
    const GraphicsConfig& gc = env.graphics.config;
    ng::JsonValue& c = g["config"];
    c.makeObject();
    c["red_size"] = number(gc.red_size);
    c["green_size"] = number(gc.green_size);
    c["blue_size"] = number(gc.blue_size);
    c["depth_size"] = number(gc.depth_size);
    c["alpha_size"] = number(gc.alpha_size);
    c["stencil_size"] = number(gc.stencil_size);
    c["samples"] = number(gc.samples);
    c["exact"] = boolean(gc.exact);
    g["fullscreen"] = boolean(env.graphics.fullscreen);

    const ComputeSettings& cs = env.compute;
    ng::JsonValue& compute = e["compute"];
    compute.makeObject();
    if (const char* type = computeTypeString(cs.type))
        compute["type"] = type;
    compute["config_index"] = number(cs.config_index);
    compute["iter_count"] = number(cs.iter_count);
    compute["dump"] = boolean(cs.dump);
    compute["warmup"] = boolean(cs.warmup);
    compute["fastmath"] = boolean(cs.fastmath);
    compute["verify"] = boolean(cs.verify);
    // The float goes out widened to double, so 0.001f reads 0.0010000000474974513.
    compute["verifyEps"] = static_cast<double>(cs.verifyEps);

    // Written as a string even if it was read from an object, so reading it back takes the string
    // branch of fromJson() and keeps the text.
    root["raw_config"] = raw_config.c_str();

    std::string text;
    ng::serialize(root, text, compact);
    return text;
}

bool operator==(const GraphicsConfig& a, const GraphicsConfig& b)
{
    return a.red_size == b.red_size && a.green_size == b.green_size && a.blue_size == b.blue_size
           && a.depth_size == b.depth_size && a.alpha_size == b.alpha_size
           && a.stencil_size == b.stencil_size && a.samples == b.samples && a.exact == b.exact;
}

// Versions compare in order: the same entries listed differently are not equal.
bool operator==(const GraphicsSettings& a, const GraphicsSettings& b)
{
    return a.versions == b.versions && a.config == b.config && a.fullscreen == b.fullscreen;
}

// verifyEps is compared exactly, without a tolerance.
bool operator==(const ComputeSettings& a, const ComputeSettings& b)
{
    return a.type == b.type && a.config_index == b.config_index && a.iter_count == b.iter_count
           && a.dump == b.dump && a.warmup == b.warmup && a.fastmath == b.fastmath
           && a.verify == b.verify && a.verifyEps == b.verifyEps;
}

bool operator==(const Environment& a, const Environment& b)
{
    return a.width == b.width && a.height == b.height && a.read_path == b.read_path
           && a.write_path == b.write_path && a.graphics == b.graphics && a.compute == b.compute
           && a.locale == b.locale;
}

bool operator==(const Descriptor& a, const Descriptor& b)
{
    return a.version == b.version && a.test_id == b.test_id && a.factory_method == b.factory_method
           && a.env == b.env && a.raw_config == b.raw_config && a.data_prefix == b.data_prefix
           && a.preload_libs == b.preload_libs;
}

} // namespace tfw
