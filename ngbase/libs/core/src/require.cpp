/*
 * Builds and throws the exception for a failed condition. throwRequireFailed joins condition,
 * function, file and line into one location text, and the require_failed constructor combines that
 * with the message for what() while keeping both as members.
 */
#include "ng/require.h"

#include <charconv>

namespace ng {

namespace {

bool present(const char* s)
{
    return s && *s;
}

} // namespace

// makeMessage receives the raw pointers and makes its own null checks; the members store null as
// an empty string.
require_failed::require_failed(const char* msg, const char* location)
    : std::runtime_error(makeMessage(msg, location)),
      location(location ? location : ""),
      msg(msg ? msg : "")
{
}

// Composed without a fixed buffer, so long texts are kept whole.
std::string require_failed::makeMessage(const char* msg, const char* location)
{
    std::string text;
    if (present(msg)) {
        text = "Required condition not met. Msg: \"";
        text += msg;
        text += '"';
        if (present(location)) {
            text += ", ";
            text += location;
        }
    } else if (present(location)) {
        text = "Required condition not met, ";
        text += location;
    } else {
        text = "Required condition not met.";
    }
    return text;
}

void throwRequireFailed(const char* cond, const char* file, int line, const char* function,
                        const char* msg)
{
    // A 32-bit int takes at most 11 characters, as in -2147483648, so the conversion fits.
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, line);
    std::string location = "cond: (";
    location += cond ? cond : "";
    location += ") in ";
    location += function ? function : "";
    location += ", file: ";
    location += file ? file : "";
    location += ":#";
    location.append(digits, r.ptr);
    throw require_failed(msg, location.c_str());
}

} // namespace ng
