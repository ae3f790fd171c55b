/*
 * Collects arguments as texts in the order they are given and fills them into the format's "%s"
 * places when str runs. str scans the format once and leaves the arguments alone, so calling it
 * again gives the same result.
 */
#include "ng/formatter.h"

#include <charconv>

namespace ng {

namespace {

template <class T>
std::string integerText(T value)
{
    // The longest value, the smallest 64-bit integer, takes 20 characters with its sign; to_chars
    // writes no terminator, so r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

} // namespace

Formatter::Formatter(const char* format) : format(format ? format : "") {}

Formatter& Formatter::arg(int value)
{
    arguments.push_back(integerText(value));
    return *this;
}

Formatter& Formatter::arg(std::int64_t value)
{
    arguments.push_back(integerText(value));
    return *this;
}

Formatter& Formatter::arg(const char* value)
{
    arguments.emplace_back(value ? value : "");
    return *this;
}

Formatter& Formatter::arg(const std::string& value)
{
    arguments.push_back(value);
    return *this;
}

std::string Formatter::str() const
{
    std::string out;
    out.reserve(format.size() + 16 * arguments.size());
    auto next = arguments.begin();
    const std::size_t n = format.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = format[i];
        // A "%" as the last byte has no partner and is copied.
        if (c != '%' || i + 1 == n) {
            out += c;
            continue;
        }
        const char d = format[++i];
        if (d == '%') {
            out += '%';
        } else if (d == 's') {
            if (next != arguments.end())
                out += *next++;
        } else {
            out += c;
            out += d;
        }
    }
    return out;
}

std::string Formatter::operator()() const
{
    return str();
}

std::string Formatter::operator()(const char* a)
{
    // The argument stays stored, so a second call fills the first "%s" with the earlier one.
    return arg(a).str();
}

std::string Formatter::operator()(const std::string& a)
{
    return arg(a).str();
}

std::string Formatter::operator()(int a, int b)
{
    return arg(a).arg(b).str();
}

std::string Formatter::operator()(const char* a, int b, const char* c, int d)
{
    return arg(a).arg(b).arg(c).arg(d).str();
}

} // namespace ng
