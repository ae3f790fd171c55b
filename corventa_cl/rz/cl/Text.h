#pragma once

#include <string>

// The text without the leading and trailing characters that belong to `set`.
std::string trim(const std::string& text, const std::string& set);

// The text trimmed by `set`, with every inner run of characters of `set` replaced by `fill`.
std::string collapseWhitespace(const std::string& text, const std::string& fill,
                               const std::string& set);

namespace rz {
namespace cl {

// The characters every text read from the OpenCL runtime is cleaned of.
constexpr const char* whitespace = " \t\r\n";

// A runtime text cleaned for display: trimmed, inner whitespace runs made one blank.
std::string cleanText(const std::string& text);

} // namespace cl
} // namespace rz
