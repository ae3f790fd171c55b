#pragma once

// The few core-library services the synchroniser uses, in one place.

#include <ng/deserialize.h>
#include <ng/formatter.h>
#include <ng/json.h>
#include <ng/log.h>
#include <ng/require.h>

#include <initializer_list>
#include <string>

namespace syncdir {

inline void logLine(int level, const std::string& text)
{
    ng::log::write(ng::log::defaultLogger(), level, text);
}

inline std::string formatLine(const char* format, std::initializer_list<std::string> args)
{
    ng::Formatter f(format);
    for (const auto& a : args)
        f.arg(a);
    return f.str();
}

inline void requireThat(bool ok, const char* condition, const char* function, const char* file, int line)
{
    if (!ok)
        ng::throwRequireFailed(condition, file, line, function, nullptr);
}

}  // namespace syncdir

// A failed precondition names the file and line of the condition, not of this header.
#define SYNCDIR_REQUIRE(condition, text, function) \
    ::syncdir::requireThat(bool(condition), text, function, __FILE__, __LINE__)

namespace syncdir {

}  // namespace syncdir
