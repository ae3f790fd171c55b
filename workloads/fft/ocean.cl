// Ocean surface from an FFT: the wave spectrum at time t, batched radix-2 Stockham FFTs over
// the rows, transposes between the two directions, and the shaded height field.

#define PI 3.14159265358979f
#define GRAVITY 9.81f

float2 cmul(float2 a, float2 b)
{
    return (float2)(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

// h(k, t) = h0(k) e^{i w t} + conj(h0(-k)) e^{-i w t}, w = sqrt(g |k|).
__kernel void spectrum(__global const float2* h0, __global float2* out, int n, float length, float t)
{
    const int m = get_global_id(0), r = get_global_id(1);
    const float kx = 2.0f * PI * (float)(m < n / 2 ? m : m - n) / length;
    const float ky = 2.0f * PI * (float)(r < n / 2 ? r : r - n) / length;
    const float w = sqrt(GRAVITY * sqrt(kx * kx + ky * ky));
    float c;
    const float s = sincos(w * t, &c);
    const float2 e = (float2)(c, s);
    const float2 a = h0[r * n + m];
    const float2 b = h0[((n - r) % n) * n + (n - m) % n];
    out[r * n + m] = cmul(a, e) + cmul((float2)(b.x, -b.y), (float2)(c, -s));
}

// One radix-2 pass of an inverse FFT of length n along every row; p = 2^pass.
__kernel void fftPass(__global const float2* in, __global float2* out, int n, int p)
{
    const int i = get_global_id(0), row = get_global_id(1);
    __global const float2* src = in + row * n;
    __global float2* dst = out + row * n;
    const int k = i & (p - 1);
    const float2 a = src[i];
    float c;
    const float s = sincos(PI * (float)k / (float)p, &c);
    const float2 b = cmul(src[i + n / 2], (float2)(c, s));
    const int j = ((i - k) << 1) + k;
    dst[j] = a + b;
    dst[j + p] = a - b;
}

#define TILE 16
__kernel void transpose(__global const float2* in, __global float2* out, int n)
{
    __local float2 tile[TILE][TILE + 1];
    const int lx = get_local_id(0), ly = get_local_id(1);
    const int gx = get_group_id(0) * TILE, gy = get_group_id(1) * TILE;
    tile[ly][lx] = in[(gy + ly) * n + gx + lx];
    barrier(CLK_LOCAL_MEM_FENCE);
    out[(gx + ly) * n + gy + lx] = tile[lx][ly];
}

// Heights (real parts) to a lit water colour.
__kernel void shade(__global const float2* h, __global uchar4* image, int n, float scale)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const float c = h[y * n + x].x;
    const float dx = h[y * n + (x + 1) % n].x - h[y * n + (x + n - 1) % n].x;
    const float dy = h[((y + 1) % n) * n + x].x - h[((y + n - 1) % n) * n + x].x;
    const float3 normal = normalize((float3)(-dx * scale, -dy * scale, 1.0f));
    const float3 sun = normalize((float3)(0.4f, 0.3f, 0.85f));
    const float light = clamp(dot(normal, sun), 0.0f, 1.0f);
    const float crest = clamp(c * scale * 0.5f + 0.5f, 0.0f, 1.0f);
    const float3 deep = (float3)(0.02f, 0.12f, 0.25f), shallow = (float3)(0.1f, 0.45f, 0.6f);
    float3 colour = mix(deep, shallow, crest) * (0.35f + 0.65f * light);
    colour += (float3)(0.9f) * pow(light, 40.0f) + (float3)(0.8f) * smoothstep(0.85f, 1.0f, crest);
    colour = clamp(colour, 0.0f, 1.0f);
    image[y * n + x] = (uchar4)((uchar)(colour.x * 255.0f), (uchar)(colour.y * 255.0f), (uchar)(colour.z * 255.0f), 255);
}
