// Double SHA-256 of 80-byte block headers over a range of nonces. The first 64 bytes of a
// header do not change with the nonce, so each work-item starts from their midstate: two
// compressions a nonce. The rounds are written out in full with the message schedule kept
// in sixteen registers, so that the compiler keeps everything in registers and vectorises
// across work-items.

#define ROTR(x, n) rotate((uint)(x), (uint)(32 - (n)))
#define S0(x) (ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22))
#define S1(x) (ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25))
#define s0(x) (ROTR(x, 7) ^ ROTR(x, 18) ^ ((x) >> 3))
#define s1(x) (ROTR(x, 17) ^ ROTR(x, 19) ^ ((x) >> 10))
#define CH(e, f, g) bitselect((g), (f), (e))
#define MAJ(a, b, c) bitselect((b), (a), ((c) ^ (b)))

// One round on the working variables a..h; the roles rotate from round to round.
#define RND(a, b, c, d, e, f, g, h, k, w)                                                   \
    {                                                                                       \
        const uint t1 = (h) + S1(e) + CH(e, f, g) + (k) + (w);                              \
        (d) += t1;                                                                          \
        (h) = t1 + S0(a) + MAJ(a, b, c);                                                    \
    }
#define EIGHT(k0, k1, k2, k3, k4, k5, k6, k7, x0, x1, x2, x3, x4, x5, x6, x7)              \
    RND(a, b, c, d, e, f, g, h, k0, x0)                                                     \
    RND(h, a, b, c, d, e, f, g, k1, x1)                                                     \
    RND(g, h, a, b, c, d, e, f, k2, x2)                                                     \
    RND(f, g, h, a, b, c, d, e, k3, x3)                                                     \
    RND(e, f, g, h, a, b, c, d, k4, x4)                                                     \
    RND(d, e, f, g, h, a, b, c, k5, x5)                                                     \
    RND(c, d, e, f, g, h, a, b, k6, x6)                                                     \
    RND(b, c, d, e, f, g, h, a, k7, x7)

// The schedule: w[t] += s0(w[t+1]) + w[t+9] + s1(w[t+14]), indices mod 16.
#define SCHEDULE()                                                                          \
    w0 += s0(w1) + w9 + s1(w14);                                                            \
    w1 += s0(w2) + w10 + s1(w15);                                                           \
    w2 += s0(w3) + w11 + s1(w0);                                                            \
    w3 += s0(w4) + w12 + s1(w1);                                                            \
    w4 += s0(w5) + w13 + s1(w2);                                                            \
    w5 += s0(w6) + w14 + s1(w3);                                                            \
    w6 += s0(w7) + w15 + s1(w4);                                                            \
    w7 += s0(w8) + w0 + s1(w5);                                                             \
    w8 += s0(w9) + w1 + s1(w6);                                                             \
    w9 += s0(w10) + w2 + s1(w7);                                                            \
    w10 += s0(w11) + w3 + s1(w8);                                                           \
    w11 += s0(w12) + w4 + s1(w9);                                                           \
    w12 += s0(w13) + w5 + s1(w10);                                                          \
    w13 += s0(w14) + w6 + s1(w11);                                                          \
    w14 += s0(w15) + w7 + s1(w12);                                                          \
    w15 += s0(w0) + w8 + s1(w13);

#define ROUNDS_0_15()                                                                       \
    EIGHT(0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, \
          0xab1c5ed5, w0, w1, w2, w3, w4, w5, w6, w7)                                       \
    EIGHT(0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, \
          0xc19bf174, w8, w9, w10, w11, w12, w13, w14, w15)
#define ROUNDS_16_31()                                                                      \
    SCHEDULE()                                                                              \
    EIGHT(0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, \
          0x76f988da, w0, w1, w2, w3, w4, w5, w6, w7)                                       \
    EIGHT(0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, \
          0x14292967, w8, w9, w10, w11, w12, w13, w14, w15)
#define ROUNDS_32_47()                                                                      \
    SCHEDULE()                                                                              \
    EIGHT(0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, \
          0x92722c85, w0, w1, w2, w3, w4, w5, w6, w7)                                       \
    EIGHT(0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, \
          0x106aa070, w8, w9, w10, w11, w12, w13, w14, w15)
#define ROUNDS_48_63()                                                                      \
    SCHEDULE()                                                                              \
    EIGHT(0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, \
          0x682e6ff3, w0, w1, w2, w3, w4, w5, w6, w7)                                       \
    EIGHT(0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, \
          0xc67178f2, w8, w9, w10, w11, w12, w13, w14, w15)

#define COMPRESS() ROUNDS_0_15() ROUNDS_16_31() ROUNDS_32_47() ROUNDS_48_63()

// m0..m7: the state after the header's first 64 bytes; tail: its bytes 64-75 as three
// big-endian words. out[i] of the launch's record `slot` (of the launch's size each): the last
// word of the double hash for nonce base + i, which is zero for a hash with 32 leading zero
// bits as Bitcoin writes hashes (its last bytes first).
__kernel void sha256d(uint m0, uint m1, uint m2, uint m3, uint m4, uint m5, uint m6, uint m7,
                      uint tail0, uint tail1, uint tail2, uint base, __global uint* out, uint slot)
{
    out += (size_t)slot * get_global_size(0);
    const uint nonce = base + (uint)get_global_id(0);

    // The header's second block: its last 16 bytes, the padding and the length of 640 bits.
    uint w0 = tail0, w1 = tail1, w2 = tail2;
    uint w3 = (nonce >> 24) | ((nonce >> 8) & 0xff00u) | ((nonce << 8) & 0xff0000u) | (nonce << 24);
    uint w4 = 0x80000000u, w5 = 0, w6 = 0, w7 = 0, w8 = 0, w9 = 0, w10 = 0, w11 = 0, w12 = 0,
         w13 = 0, w14 = 0, w15 = 640;
    uint a = m0, b = m1, c = m2, d = m3, e = m4, f = m5, g = m6, h = m7;
    COMPRESS()
    // The first hash is the input of the second, padded to one block of 256 bits.
    w0 = m0 + a; w1 = m1 + b; w2 = m2 + c; w3 = m3 + d;
    w4 = m4 + e; w5 = m5 + f; w6 = m6 + g; w7 = m7 + h;
    w8 = 0x80000000u; w9 = 0; w10 = 0; w11 = 0; w12 = 0; w13 = 0; w14 = 0; w15 = 256;
    a = 0x6a09e667; b = 0xbb67ae85; c = 0x3c6ef372; d = 0xa54ff53a;
    e = 0x510e527f; f = 0x9b05688c; g = 0x1f83d9ab; h = 0x5be0cd19;
    COMPRESS()
    out[get_global_id(0)] = 0x5be0cd19u + h;
}

// The words' shares of a launch's digest: a mix of each word and its place in the launch, from
// which a sum over the launch's words follows every word. The CPU reference mixes alike.
uint8 digestMix(uint8 v, uint8 i)
{
    uint8 x = v ^ (i * 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The shares of a launch of sha256d: the nonces base + i whose words out[i] of its record
// `slot` have 15 leading zero bits as Bitcoin writes hashes (the low byte zero, the one above
// it below 2), one in 32768. Each item scans `words` words (a multiple of 8), eight at a time;
// into shares from word `slot` * (3 + maxShares) go a count, the count of the words whose
// first bit is zero (half of them, with a spread of a 2048th of the launch), a digest of
// every word of the launch (a sum of digestMix), and up to maxShares nonces; into blocks[slot
// * the items + item] the item's own part of that digest, of its words alone. Apart from
// sha256d, so that its work-items stay free of atomics and the device's compiler vectorises
// them.
__kernel void shares(__global const uint* out, uint base, uint words, __global uint* shares, uint slot,
                     uint maxShares, __global uint* blocks)
{
    out += (size_t)slot * words * get_global_size(0);
    const uint first = (uint)get_global_id(0) * words;
    __global uint* found = shares + (size_t)slot * (3 + maxShares);
    const uint8 lane = (uint8)(0, 1, 2, 3, 4, 5, 6, 7);
    uint8 halves = 0, digest = 0;
    for (uint i = first; i < first + words; i += 8) {
        const uint8 v = vload8(0, out + i);
        if (any((v & 0xfeffu) == 0)) {
            const uint w[8] = {v.s0, v.s1, v.s2, v.s3, v.s4, v.s5, v.s6, v.s7};
            for (uint j = 0; j < 8; ++j) {
                if ((w[j] & 0xfeffu) == 0) {
                    const uint k = atomic_inc(found);
                    if (k < maxShares)
                        found[3 + k] = base + i + j;
                }
            }
        }
        halves += ((v >> 7) & 1u) ^ 1u;
        digest += digestMix(v, (uint8)(i) + lane);
    }
    halves.s0123 += halves.s4567;
    halves.s01 += halves.s23;
    digest.s0123 += digest.s4567;
    digest.s01 += digest.s23;
    blocks[(size_t)slot * get_global_size(0) + get_global_id(0)] = digest.s0 + digest.s1;
    atomic_add(found + 1, halves.s0 + halves.s1);
    atomic_add(found + 2, digest.s0 + digest.s1);
}

// The words of `out` at `places`, into `got`: what the host draws of a step's launches once
// they are complete.
__kernel void gather(__global const uint* out, __global const uint* places, __global uint* got)
{
    const size_t i = get_global_id(0);
    got[i] = out[places[i]];
}
