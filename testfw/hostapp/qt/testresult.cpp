/*
 * Converts test results between JSON text and records, in both directions. Reading descends from
 * the result to its items and their compute and graphics parts; a bad required member throws and
 * ends the read, while most optional ones fall back to defaults. Writing builds a value tree
 * through the toJson methods and serialises it at the end. Parts and lists that look unset are
 * left out, and the reader takes their absence as the default, so both sides must change together.
 */
#include "tfw/testresult.h"

#include "jsonfields.h"

#include <ng/deserialize.h>
#include <ng/json.h>
#include <ng/serialize.h>

#include <cmath>
#include <cstring>
#include <exception>

namespace tfw {

using namespace detail;

namespace {

constexpr const char itemPrefix[] = "results[].";
constexpr const char computePrefix[] = "results[].compute_result.";

std::string path(const char* prefix, const char* key)
{
    return std::string(prefix) + key;
}

ResultStatus readStatus(const ng::JsonValue& item)
{
    const std::string text = requiredString(item, "status", path(itemPrefix, "status"));
    // Matching is exact and case-sensitive: "ok" is refused. statusString is the inverse of this
    // table, so a new status belongs in both.
    static const struct { const char* name; ResultStatus status; } names[] = {
        {"OK", OK}, {"INCOMPATIBLE", INCOMPATIBLE}, {"CANCELLED", CANCELLED}, {"FAILED", FAILED}};
    for (const auto& n : names) {
        if (text == n.name)
            return n.status;
    }
    // fail does not return, which is why no value follows.
    fail("Value of required field is incorrect: 'results[].status'");
}

// A score or frame rate: a number that is not finite (1e999 reads as infinity) is no score.
double measure(const ng::JsonValue& json, const char* key, double none)
{
    // Callers pass the field's own default as none, so null, a wrong type and a non-finite number
    // all leave the field as it was after the reset.
    const double value = json[key].number(none);
    return std::isfinite(value) ? value : none;
}

ng::JsonValue number(double value)
{
    ng::JsonValue v;
    v = value;
    return v;
}

ng::JsonValue number(int value)
{
    // A double holds every int exactly, so a written int comes back unchanged through toInt,
    // 2147483647 included.
    return number(static_cast<double>(value));
}

} // namespace

void fromJson(const ng::JsonValue& json, ComputeResult& out)
{
    // No reset is needed first: each of the eight fields is assigned below or the read throws. A
    // throw midway leaves the record partly filled.
    out.configId = requiredInt(json, "configId", path(computePrefix, "configId"));
    out.platformId = requiredInt(json, "platformId", path(computePrefix, "platformId"));
    out.deviceId = requiredInt(json, "deviceId", path(computePrefix, "deviceId"));
    out.iteration_count = requiredInt(json, "iteration_count", path(computePrefix, "iteration_count"));
    out.device_vendor = requiredString(json, "device_vendor", path(computePrefix, "device_vendor"));
    out.device_name = requiredString(json, "device_name", path(computePrefix, "device_name"));
    out.device_type = requiredString(json, "device_type", path(computePrefix, "device_type"));
    out.device_driver = requiredString(json, "device_driver", path(computePrefix, "device_driver"));
}

void fromJson(const ng::JsonValue& json, GfxResult& out)
{
    // The reset comes first because the fields serve as their own defaults in the reads below, and
    // because the two lists are appended to.
    out = GfxResult();
    out.fps = measure(json, "fps", out.fps);
    out.frame_count = optionalInt(json, "frame_count", out.frame_count);
    out.egl_config_id = optionalInt(json, "egl_config_id", out.egl_config_id);
    out.surface_width = optionalInt(json, "surface_width", out.surface_width);
    out.surface_height = optionalInt(json, "surface_height", out.surface_height);
    out.renderer = json["renderer"].string("");
    out.graphics_version = json["graphics_version"].string("");

    const ng::JsonValue& extra = json["extra_data"];
    // Anything but an array is ignored here, unlike subresults in the test list, which is refused.
    if (extra.isArray()) {
        for (std::size_t i = 0, n = arraySize(extra); i < n; ++i)
            out.extra_data.push_back(extra[i].string(""));
    }
    const ng::JsonValue& frametimes = json["frametimes"];
    if (frametimes.isArray()) {
        // An element that is not a number becomes 0 instead of being dropped, so later frames keep
        // their index. Fractions are cut: 16.7 gives 16.
        for (std::size_t i = 0, n = arraySize(frametimes); i < n; ++i)
            out.frametimes.push_back(toInt(frametimes[i].number(0.0)));
    }
}

void fromJson(const ng::JsonValue& json, ResultItem& out)
{
    // Also resets both nested parts, which stay at their defaults when their members are null.
    out = ResultItem();
    out.version = requiredInt(json, "version", path(itemPrefix, "version"));
    out.test_id = requiredString(json, "test_id", path(itemPrefix, "test_id"));
    out.result_id = requiredInt(json, "result_id", path(itemPrefix, "result_id"));
    out.status = readStatus(json);
    out.error_string = requiredString(json, "error_string", path(itemPrefix, "error_string"));
    out.score = measure(json, "score", out.score);
    out.unit = json["unit"].string("");
    out.load_time = optionalInt(json, "load_time", out.load_time);
    out.elapsed_time = optionalInt(json, "elapsed_time", out.elapsed_time);
    out.measured_time = optionalInt(json, "measured_time", out.measured_time);

    const ng::JsonValue& compute = json["compute_result"];
    // The part as a whole is optional, but once present it must be an object with all eight
    // members; a missing device_type, say, fails the entire result.
    if (!compute.isNull()) {
        if (!compute.isObject())
            fail(typeMessage(path(itemPrefix, "compute_result")));
        fromJson(compute, out.compute_result);
    }
    const ng::JsonValue& gfx = json["gfx_result"];
    // No member of this part is required, so a partial one is accepted.
    if (!gfx.isNull())
        fromJson(gfx, out.gfx_result);
}

void fromJson(const ng::JsonValue& json, TestResult& out)
{
    // Items are appended below, so old ones go first. After a failure the items read before the
    // bad one remain.
    out.results.clear();
    if (json.isNull())
        fail("Object is null: json for object 'TestResult'");
    const ng::JsonValue& results = json["results"];
    if (results.isNull())
        fail(nullMessage("results"));
    // An empty array is valid and gives a result without items.
    if (!results.isArray())
        fail(typeMessage("results"));
    for (std::size_t i = 0, n = arraySize(results); i < n; ++i) {
        ResultItem item;
        fromJson(results[i], item);
        out.results.push_back(item);
    }
}

bool fromJsonString(const std::string& json, TestResult& out, std::string* error)
{
    return detail::fromJsonText(json, out, error);
}

void ComputeResult::toJson(ng::JsonValue& object) const
{
    object["configId"] = number(configId);
    object["platformId"] = number(platformId);
    object["deviceId"] = number(deviceId);
    object["iteration_count"] = number(iteration_count);
    object["device_vendor"] = device_vendor.c_str();
    object["device_name"] = device_name.c_str();
    object["device_type"] = device_type.c_str();
    object["device_driver"] = device_driver.c_str();
}

void GfxResult::toJson(ng::JsonValue& object) const
{
    object["fps"] = number(fps);
    object["frame_count"] = number(frame_count);
    object["egl_config_id"] = number(egl_config_id);
    object["renderer"] = renderer.c_str();
    object["graphics_version"] = graphics_version.c_str();
    object["surface_width"] = number(surface_width);
    object["surface_height"] = number(surface_height);
    // Left out when empty; the reader turns the absent member back into an empty list, so nothing
    // is lost.
    if (!extra_data.empty()) {
        ng::JsonValue& extra = object["extra_data"];
        extra.makeArray();
        for (const std::string& text : extra_data)
            extra.push_back(ng::JsonValue(text));
    }
    if (!frametimes.empty()) {
        ng::JsonValue& times = object["frametimes"];
        times.makeArray();
        for (int t : frametimes)
            times.push_back(static_cast<double>(t));
    }
}

void ResultItem::toJson(ng::JsonValue& object) const
{
    object["version"] = number(version);
    object["test_id"] = test_id.c_str();
    object["result_id"] = number(result_id);
    // The temporary string lives to the end of this statement, so the pointer is valid during the
    // assignment.
    object["status"] = statusString().c_str();
    object["error_string"] = error_string.c_str();
    object["score"] = number(score);
    object["unit"] = unit.c_str();
    object["load_time"] = number(load_time);
    object["elapsed_time"] = number(elapsed_time);
    object["measured_time"] = number(measured_time);

    const ComputeResult& c = compute_result;
    // Three fields decide whether the part is written. With iteration_count at -1 and both
    // device_name and device_driver empty it is omitted, even if configId is 3. The member is
    // created only inside the branch, since an empty compute_result would be refused on reading.
    if (c.iteration_count != -1 || !c.device_name.empty() || !c.device_driver.empty())
        c.toJson(object["compute_result"]);

    // Frame times alone do not make the graphics part worth writing.
    const GfxResult& g = gfx_result;
    // -1 marks an unset number and is exact in floating point, so == is reliable here. One field
    // that is set, such as a single extra_data entry, is enough to write the whole part.
    const bool gfxEmpty = g.fps == -1 && g.frame_count == -1 && g.egl_config_id == -1
                          && g.surface_width == -1 && g.surface_height == -1 && g.renderer.empty()
                          && g.graphics_version.empty() && g.extra_data.empty();
    if (!gfxEmpty)
        g.toJson(object["gfx_result"]);
}

std::string ResultItem::statusString() const
{
    // Without a default label compilers can warn about an unhandled status. A value outside the
    // enum gives an empty string, which readStatus refuses.
    switch (status) {
    case OK: return "OK";
    case INCOMPATIBLE: return "INCOMPATIBLE";
    case CANCELLED: return "CANCELLED";
    case FAILED: return "FAILED";
    }
    return std::string();
}

std::string TestResult::toJsonString(int compact) const
{
    ng::JsonValue root;
    ng::JsonValue& items = root["results"];
    // Made an array before the loop so that a result without items is written as an empty array;
    // the reader refuses null here.
    items.makeArray();
    for (const ResultItem& item : results) {
        ng::JsonValue object;
        object.makeObject();
        item.toJson(object);
        // Added only once filled, so later changes to the local object are not relied on.
        items.push_back(object);
    }
    std::string text;
    ng::serialize(root, text, compact);
    return text;
}

bool operator==(const ComputeResult& a, const ComputeResult& b)
{
    return a.configId == b.configId && a.platformId == b.platformId && a.deviceId == b.deviceId
           && a.iteration_count == b.iteration_count && a.device_vendor == b.device_vendor
           && a.device_name == b.device_name && a.device_type == b.device_type
           && a.device_driver == b.device_driver;
}

bool operator==(const GfxResult& a, const GfxResult& b)
{
    // fps is compared exactly, without tolerance, and a NaN makes a record unequal even to itself.
    // Frame times count here although they do not decide whether the part is written.
    return a.fps == b.fps && a.frame_count == b.frame_count && a.egl_config_id == b.egl_config_id
           && a.frametimes == b.frametimes && a.renderer == b.renderer
           && a.graphics_version == b.graphics_version && a.surface_width == b.surface_width
           && a.surface_height == b.surface_height && a.extra_data == b.extra_data;
}

bool operator==(const ResultItem& a, const ResultItem& b)
{
    // score is compared exactly too. Two items can differ here and still give the same JSON, when
    // they differ only in a part that toJson leaves out.
    return a.version == b.version && a.test_id == b.test_id && a.result_id == b.result_id
           && a.status == b.status && a.error_string == b.error_string && a.score == b.score
           && a.unit == b.unit && a.load_time == b.load_time && a.elapsed_time == b.elapsed_time
           && a.measured_time == b.measured_time && a.gfx_result == b.gfx_result
           && a.compute_result == b.compute_result;
}

bool operator==(const TestResult& a, const TestResult& b)
{
    // Order counts: the same items in another sequence are a different result.
    return a.results == b.results;
}

} // namespace tfw
