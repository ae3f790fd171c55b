/*
 * Fills a Version from a JSON object. The type text is required and matched with its case, so "gl"
 * is refused, while major and minor fall back to -1 when absent. The type is settled first, so a
 * failure there leaves major and minor untouched.
 */
#include "versionreader.h"

#include "jsonfields.h"

#include <ng/json.h>

#include <cstring>

namespace tfw::detail {

void readVersion(const ng::JsonValue& json, Version& out, const std::string& typePath)
{
    const ng::JsonValue& type = json["type"];
    if (type.isNull())
        fail("Required field is null: '" + typePath + "'");
    if (!type.isString())
        fail("Type of required field is incorrect: '" + typePath + "'");
    const char* text = type.string();
    if (std::strcmp(text, "GL") == 0)
        out.type = GL;
    else if (std::strcmp(text, "ES") == 0)
        out.type = ES;
    else if (std::strcmp(text, "DX") == 0)
        out.type = DX;
    else
        fail("Value of required field is incorrect: '" + typePath + "'");
    out.major = optionalInt(json, "major", -1);
    out.minor = optionalInt(json, "minor", -1);
}

} // namespace tfw::detail
