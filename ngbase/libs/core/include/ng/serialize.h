#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ng/json.h"

namespace ng {

// Empties out and writes value into it: pretty (one blank of indentation per level, members in
// key order, flat arrays on one line wrapped after 80 bytes, a final line break) when compact
// is 0, otherwise without any blank or line break. Infinities are written as 1e999 and
// -1e999, NaN as null, so every document reads back.
void serialize(const JsonValue& value, std::string& out, int compact);

namespace JsonDetail {

class Serializator {
public:
    Serializator(std::string& out, int compact);
    ~Serializator(); // trims out to the written length

    void addValue(const JsonValue& value, int n);
    void addString(const char* text, std::size_t length);
    void addNumber(double v);
    void addRaw(const char* text, std::size_t length)
    {
        std::memcpy(reserve(length), text, length);
        pos += length;
    }
    void addByte(char c)
    {
        *reserve(1) = c;
        ++pos;
    }
    void addBlanks(std::size_t count)
    {
        std::memset(reserve(count), ' ', count);
        pos += count;
    }
    std::size_t length() const { return pos; }

    int compact;
    std::size_t lineStart = 0;
    std::string& out;

private:
    char* reserve(std::size_t bytes)
    {
        return pos + bytes <= out.size() ? &out[pos] : grow(bytes);
    }
    char* grow(std::size_t bytes);
    bool isFlat(const JsonValue& value) const;
    std::size_t pos = 0; // bytes written; out may be longer while writing
};

// The text of one number as the writer emits it, e.g. "3", "0.1", "1e+20", "1e999".
std::string numberText(double v);
// The same into buf (at least 40 bytes); returns the length.
std::size_t formatNumber(double v, char* buf);

} // namespace JsonDetail
} // namespace ng
