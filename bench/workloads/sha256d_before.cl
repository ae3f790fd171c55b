// The SHA-256d kernel the bitcoin workload had before its rounds were written out in full: kept
// as the reference the current kernel is measured beside. Double SHA-256 of 80-byte block
// headers over a range of nonces, from the midstate of the header's first 64 bytes.

__constant uint K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#define ROTR(x, n) rotate((uint)(x), (uint)(32 - (n)))
#define S0(x) (ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22))
#define S1(x) (ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25))
#define s0(x) (ROTR(x, 7) ^ ROTR(x, 18) ^ ((x) >> 3))
#define s1(x) (ROTR(x, 17) ^ ROTR(x, 19) ^ ((x) >> 10))
#define CH(e, f, g) bitselect((g), (f), (e))
#define MAJ(a, b, c) bitselect((b), (a), ((c) ^ (b)))

static void compress(uint* h, uint* w)
{
    for (int t = 16; t < 64; ++t)
        w[t] = w[t - 16] + s0(w[t - 15]) + w[t - 7] + s1(w[t - 2]);
    uint a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        const uint t1 = k + S1(e) + CH(e, f, g) + K[t] + w[t];
        const uint t2 = S0(a) + MAJ(a, b, c);
        k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

// midstate: the state after the header's first 64 bytes; tail: its bytes 64-75 as three
// big-endian words. out[i]: the last word of the double hash for nonce base + i, which is
// zero for a hash with 32 leading zero bits as Bitcoin writes hashes.
__kernel void sha256d(__constant uint* midstate, uint tail0, uint tail1, uint tail2, uint base,
                      __global uint* out)
{
    const uint nonce = base + (uint)get_global_id(0);
    uint w[64];
    uint h[8];
    for (int i = 0; i < 8; ++i)
        h[i] = midstate[i];
    w[0] = tail0;
    w[1] = tail1;
    w[2] = tail2;
    w[3] = (nonce >> 24) | ((nonce >> 8) & 0xff00u) | ((nonce << 8) & 0xff0000u) | (nonce << 24);
    w[4] = 0x80000000u;
    for (int i = 5; i < 15; ++i)
        w[i] = 0;
    w[15] = 640;
    compress(h, w);

    for (int i = 0; i < 8; ++i)
        w[i] = h[i];
    w[8] = 0x80000000u;
    for (int i = 9; i < 15; ++i)
        w[i] = 0;
    w[15] = 256;
    h[0] = 0x6a09e667; h[1] = 0xbb67ae85; h[2] = 0x3c6ef372; h[3] = 0xa54ff53a;
    h[4] = 0x510e527f; h[5] = 0x9b05688c; h[6] = 0x1f83d9ab; h[7] = 0x5be0cd19;
    compress(h, w);
    out[get_global_id(0)] = h[7];
}
