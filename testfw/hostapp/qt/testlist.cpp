/*
 * Reads the JSON list of available tests into TestInfo records. Control goes from the text to the
 * list, to each entry and to each entry's versions, and a throw at any depth abandons the whole
 * read. fromJsonString reports that as false with the message; the list may then still hold the
 * entries read before the bad one.
 */
#include "tfw/testlist.h"

#include "jsonfields.h"
#include "versionreader.h"

#include <ng/deserialize.h>
#include <ng/json.h>

#include <exception>
#include <string>

namespace tfw {

using namespace detail;

void fromJson(const ng::JsonValue& json, Version& out)
{
    readVersion(json, out, "Version.type");
}

void fromJson(const ng::JsonValue& json, TestInfo& out)
{
    // The arrays below are appended to, so a reused record must start empty; the reset also
    // restores the defaults that absent optional members keep.
    out = TestInfo();
    const std::string prefix = "TestList[].";
    out.version = requiredInt(json, "version", prefix + "version");
    out.test_id = requiredString(json, "test_id", prefix + "test_id");
    out.title = requiredString(json, "title", prefix + "title");
    out.group = requiredString(json, "group", prefix + "group");
    out.description = requiredString(json, "description", prefix + "description");

    const ng::JsonValue& subresults = json["subresults"];
    // Optional: null leaves the list empty, but another type is an error rather than ignored.
    if (!subresults.isNull()) {
        if (!subresults.isArray())
            fail(typeMessage(prefix + "subresults"));
        // A non-string element fails with the value model's own precondition message.
        for (std::size_t i = 0, n = arraySize(subresults); i < n; ++i)
            out.subresults.push_back(subresults[i].string());
    }

    const ng::JsonValue& minimumApi = json["minimum_api"];
    // Required, though an empty array is accepted and gives no versions.
    if (minimumApi.isNull())
        fail(nullMessage(prefix + "minimum_api"));
    if (!minimumApi.isArray())
        fail(typeMessage(prefix + "minimum_api"));
    for (std::size_t i = 0, n = arraySize(minimumApi); i < n; ++i) {
        Version version;
        fromJson(minimumApi[i], version);
        out.minimum_api.push_back(version);
    }

    const ng::JsonValue& multiContext = json["multi_context_enabled"];
    // Null keeps the default of TestInfo.
    if (!multiContext.isNull()) {
        if (!multiContext.isBoolean())
            fail(typeMessage(prefix + "multi_context_enabled"));
        out.multi_context_enabled = multiContext.boolean();
    }

    out.run_order = requiredInt(json, "run_order", prefix + "run_order");
    out.force_running_alone = requiredBool(json, "force_running_alone", prefix + "force_running_alone");
}

void fromJson(const ng::JsonValue& json, TestList& out)
{
    // Cleared before the checks, so a null or non-array document leaves an empty list.
    out.clear();
    if (json.isNull())
        fail("Object is null: json for object 'TestList'");
    if (!json.isArray())
        fail("Type of json object is incorrect: 'TestList'");
    const std::size_t n = arraySize(json);
    // Checked before any entry is read, so an oversized list is refused without building records.
    // Exactly kMaxTestListEntries entries still pass.
    if (n > kMaxTestListEntries)
        fail("Too many entries in 'TestList': more than " + std::to_string(kMaxTestListEntries));
    for (std::size_t i = 0; i < n; ++i) {
        TestInfo info;
        fromJson(json[i], info);
        out.push_back(info);
    }
}

bool fromJsonString(const std::string& json, TestList& out, std::string* error)
{
    return detail::fromJsonText(json, out, error);
}

bool operator==(const TestInfo& a, const TestInfo& b)
{
    // A field added to TestInfo has to be added here too, or records differing only in it compare
    // equal.
    return a.version == b.version && a.test_id == b.test_id && a.title == b.title
           && a.group == b.group && a.description == b.description && a.subresults == b.subresults
           && a.minimum_api == b.minimum_api && a.multi_context_enabled == b.multi_context_enabled
           && a.run_order == b.run_order && a.force_running_alone == b.force_running_alone;
}

} // namespace tfw
