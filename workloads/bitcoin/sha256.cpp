/*
 * Computes SHA-256 on the CPU, one 64-byte block at a time. The shared step is compress(), which
 * folds a block into an eight-word state in place. sha256() pads a copy of the message, runs each
 * block through it in order and writes the state out as bytes, and sha256d() does that twice.
 * midstate() runs it once, with no padding.
 */
#include "sha256.h"

#include <vector>

namespace wl::bitcoin {

namespace {

const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const State H0 = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void compress(State& h, const uint8_t* block)
{
    uint32_t w[64];
    // Bytes load high first whatever the host's order: 61 62 63 80 becomes 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8
               | uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Moved from the back, so that each variable is read before it is overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

} // namespace

Digest sha256(const uint8_t* data, size_t length)
{
    // The message, a 1 bit, zeros, and the bit length as 64 bits, to a multiple of 64 bytes.
    std::vector<uint8_t> m(data, data + length);
    m.push_back(0x80);
    // 55 bytes of input fit one block (55 + 1 + 8 = 64); 56 need a second, as the marker leaves
    // only 7 bytes for the length.
    while (m.size() % 64 != 56)
        m.push_back(0);
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 7; i >= 0; --i)
        m.push_back(uint8_t(bits >> (8 * i)));
    State h = H0;
    for (size_t i = 0; i < m.size(); i += 64)
        compress(h, &m[i]);
    Digest out;
    // High byte first again: a word 0x6a09e667 comes out as 6a 09 e6 67.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            out[size_t(4 * i + j)] = uint8_t(h[size_t(i)] >> (24 - 8 * j));
    return out;
}

Digest sha256d(const uint8_t* data, size_t length)
{
    const Digest first = sha256(data, length);
    return sha256(first.data(), first.size());
}

// Reads exactly 64 bytes; the result is words in host order, not a digest.
State midstate(const uint8_t* block64)
{
    State h = H0;
    compress(h, block64);
    return h;
}

} // namespace wl::bitcoin
