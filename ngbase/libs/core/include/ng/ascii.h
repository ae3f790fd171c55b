#pragma once

#include <string>
#include <string_view>

// Case and character classes of machine text (query keywords, property and key names, test
// ids): ASCII only, the same in every locale. The <cctype> functions follow the process locale,
// which the application takes from the environment: under tr_TR "I" does not fold to "i", and
// under a single-byte locale bytes above 0x7F count as letters.
namespace ng::ascii {

constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
// Blank, tab, line feed, vertical tab, form feed, carriage return: the "C" locale's spaces.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string lower(std::string text);
bool equalNoCase(std::string_view a, std::string_view b);
// Orders as the lower-case forms order, byte by byte.
bool lessNoCase(std::string_view a, std::string_view b);
bool containsNoCase(std::string_view text, std::string_view word);

} // namespace ng::ascii
