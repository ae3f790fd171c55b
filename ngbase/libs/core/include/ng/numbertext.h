#pragma once

#include <string>
#include <string_view>

// Numbers in texts that a program reads back (stored results, descriptions, protocol texts):
// always with a "." and without grouping, whatever the process locale. printf's "%f" and "%g",
// std::to_string(double) and strtod follow the locale's decimal separator.
namespace ng {

// printf's "%.*f" in the "C" locale.
std::string fixedText(double value, int decimals);
// printf's "%.*g" in the "C" locale.
std::string generalText(double value, int significantDigits);
// A decimal number with a "." (optional sign, fraction and exponent) taking the whole text;
// false, and the value untouched, for anything else.
bool readNumber(std::string_view text, double& value);

} // namespace ng
