/*
 * Folds and compares text without regard to ASCII case; the comparisons fold byte by byte through
 * toLower, so they copy nothing and leave bytes above 0x7F as they are.
 */
#include "ng/ascii.h"

#include <algorithm>

namespace ng::ascii {

std::string lower(std::string text)
{
    for (char& c : text)
        c = toLower(c);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

bool lessNoCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Without the casts a signed char would sort byte 0xC3 before "a".
        return static_cast<unsigned char>(toLower(x)) < static_cast<unsigned char>(toLower(y));
    });
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [](char x, char y) { return toLower(x) == toLower(y); })
           != text.end();
}

} // namespace ng::ascii
