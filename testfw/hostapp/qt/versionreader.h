#pragma once

#include "tfw/version.h"

#include <string>

namespace ng {
class JsonValue;
}

namespace tfw::detail {

// Reads a version object. typePath names the "type" member in the messages: the test list
// says "Version.type", the descriptor just "type".
void readVersion(const ng::JsonValue& json, Version& out, const std::string& typePath);

} // namespace tfw::detail
