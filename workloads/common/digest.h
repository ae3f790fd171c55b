#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wl {

// A word's share of a digest that a kernel sums over the words of an output as it writes them:
// a mix of the word and its place, so that the sum follows every word and where it lies, and a
// changed word changes the sum but with a chance of 2^-32. Each kernel that sums one mixes
// alike.
inline uint32_t digestMix(uint32_t word, uint32_t place)
{
    uint32_t x = word ^ (place * 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The digest of n 32-bit words in memory (pixels of four bytes, floats), word i at place i.
inline uint32_t digestOf(const void* words, size_t n)
{
    const auto bytes = static_cast<const unsigned char*>(words);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, sizeof word);
        sum += digestMix(word, uint32_t(i));
    }
    return sum;
}

} // namespace wl
