#pragma once

#include <string>

namespace tfw {

// Graphics API of a requirement or of a requested context; the JSON texts are "GL", "ES", "DX".
enum GraphicsApi : int
{
    GL = 0,
    ES = 1,
    DX = 2
};

// One graphics API version: a test's minimum requirement or a version a descriptor requests.
struct Version
{
    GraphicsApi type = GL;
    int major = -1;
    int minor = -1;

    // "GL", "ES" or "DX"; empty for a code outside the enumeration.
    std::string typeString() const;
};

bool operator==(const Version& a, const Version& b);
inline bool operator!=(const Version& a, const Version& b) { return !(a == b); }

} // namespace tfw
