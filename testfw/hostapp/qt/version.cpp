/*
 * Gives a graphics API version its JSON text and its equality; a type code outside the enumeration
 * falls through the switch to an empty string.
 */
#include "tfw/version.h"

namespace tfw {

std::string Version::typeString() const
{
    switch (type) {
    case GL: return "GL";
    case ES: return "ES";
    case DX: return "DX";
    }
    return std::string();
}

bool operator==(const Version& a, const Version& b)
{
    return a.type == b.type && a.major == b.major && a.minor == b.minor;
}

} // namespace tfw
