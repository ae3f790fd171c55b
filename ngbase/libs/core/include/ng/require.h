#pragma once

#include <stdexcept>
#include <string>

namespace ng {

// Thrown when a precondition of a library call does not hold. Catchers use what ().
class require_failed : public std::runtime_error {
public:
    // msg and location may be null or empty; they then count as absent.
    require_failed(const char* msg, const char* location);

    static std::string makeMessage(const char* msg, const char* location);

    std::string location;
    std::string msg;
};

// Composes the location "cond: (<cond>) in <function>, file: <file>:#<line>" and throws
// require_failed (msg, location). msg may be null.
[[noreturn]] void throwRequireFailed(const char* cond, const char* file, int line,
                                     const char* function, const char* msg);

} // namespace ng
