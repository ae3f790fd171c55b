#include "ng/numbertext.h"

#include <charconv>

namespace ng {

namespace {

template <class... Format>
std::string chars(double value, Format... format)
{
    // Room for the longest "%.*f" of a double the callers ask for (309 digits before the point).
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, format...);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

} // namespace

std::string fixedText(double value, int decimals)
{
    return chars(value, std::chars_format::fixed, decimals);
}

std::string generalText(double value, int significantDigits)
{
    return chars(value, std::chars_format::general, significantDigits);
}

bool readNumber(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // Digits or a point next: from_chars would also read "inf" and "nan", no decimal numbers.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    value = negative ? -v : v;
    return true;
}

} // namespace ng
