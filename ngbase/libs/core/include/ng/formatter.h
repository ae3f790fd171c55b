#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace ng {

// Builds a text from a format with "%s" placeholders: each "%s" takes the next argument
// ("" when none is left), "%%" gives "%", any other "%x" stays as it is.
class Formatter {
public:
    explicit Formatter(const char* format); // a null format reads as ""

    Formatter& arg(int value);
    Formatter& arg(std::int64_t value);
    Formatter& arg(const char* value); // a null text reads as ""
    Formatter& arg(const std::string& value);

    std::string str() const;

    std::string operator()() const;
    std::string operator()(const char* a);
    std::string operator()(const std::string& a);
    std::string operator()(int a, int b);
    std::string operator()(const char* a, int b, const char* c, int d);

    std::string format;
    std::deque<std::string> arguments;
};

} // namespace ng
