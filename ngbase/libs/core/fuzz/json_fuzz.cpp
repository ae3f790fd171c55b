// Fuzzes ng::deserialize: nothing it is given may crash it, a refused text leaves the target
// as it was, and an accepted document (array or object root) survives write -> parse -> write
// unchanged, pretty and compact.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ng/deserialize.h"
#include "ng/serialize.h"

namespace {

[[noreturn]] void failure(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "ng_json_fuzz: %s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(),
                 b.c_str());
    std::abort();
}

void checkStable(const ng::JsonValue& value, int compact)
{
    std::string first;
    ng::serialize(value, first, compact);
    ng::JsonValue again;
    ng::JsonError error;
    ng::deserialize(again, first.c_str(), &error);
    if (error.failed)
        failure(("written text refused: " + error.message).c_str(), first, "");
    std::string second;
    ng::serialize(again, second, compact);
    if (first != second)
        failure("write -> parse -> write changed the text", first, second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ng::JsonValue value;
    value = "sentinel";
    ng::JsonError error;
    ng::deserialize(value, text.c_str(), &error);
    if (error.failed) {
        if (!value.isString() || std::strcmp(value.string(), "sentinel") != 0)
            failure("a refused text changed the target", text, error.message);
        if (error.message.rfind("JSON parser error at ", 0) != 0)
            failure("unexpected failure message", text, error.message);
        return 0;
    }
    if (!value.isNull() && !value.isArray() && !value.isObject())
        failure("accepted a document whose root is not an array or object", text, "");
    if (value.isArray() || value.isObject()) {
        checkStable(value, 1);
        checkStable(value, 0);
        const ng::JsonValue copy(value); // copying and freeing the tree are exercised too
        std::string a, b;
        ng::serialize(value, a, 1);
        ng::serialize(copy, b, 1);
        if (a != b)
            failure("a copy writes differently", a, b);
    }
    return 0;
}
