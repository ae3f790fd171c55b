// A video processing chain over RGB frames: 3x3 median denoise, a separable Gaussian blur,
// and the composition of a tilt-shift picture (sharp band, blurred top and bottom) with a
// picture-in-picture of a second clip and a colour grade.

#define RADIUS 4
__constant float GAUSS[2 * RADIUS + 1] = {0.0162f, 0.0540f, 0.1216f, 0.1945f, 0.2274f,
                                          0.1945f, 0.1216f, 0.0540f, 0.0162f};

#define SWAP(a, b) { const uchar lo = min(a, b); b = max(a, b); a = lo; }

static uchar median9(uchar* v)
{
    // Sorting network for the median of nine.
    SWAP(v[1], v[2]); SWAP(v[4], v[5]); SWAP(v[7], v[8]);
    SWAP(v[0], v[1]); SWAP(v[3], v[4]); SWAP(v[6], v[7]);
    SWAP(v[1], v[2]); SWAP(v[4], v[5]); SWAP(v[7], v[8]);
    SWAP(v[0], v[3]); SWAP(v[5], v[8]); SWAP(v[4], v[7]);
    SWAP(v[3], v[6]); SWAP(v[1], v[4]); SWAP(v[2], v[5]);
    SWAP(v[4], v[7]); SWAP(v[4], v[2]); SWAP(v[6], v[4]);
    SWAP(v[4], v[2]);
    return v[4];
}

__kernel void denoise(__global const uchar* frame, __global float4* out, int width, int height)
{
    const int x = get_global_id(0), y = get_global_id(1);
    float rgb[3];
    for (int c = 0; c < 3; ++c) {
        uchar v[9];
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int sx = clamp(x + dx, 0, width - 1), sy = clamp(y + dy, 0, height - 1);
                v[k++] = frame[(sy * width + sx) * 3 + c];
            }
        rgb[c] = (float)median9(v) / 255.0f;
    }
    out[y * width + x] = (float4)(rgb[0], rgb[1], rgb[2], 1.0f);
}

// Horizontal (dx 1, dy 0) or vertical (dx 0, dy 1) pass.
__kernel void blur(__global const float4* in, __global float4* out, int width, int height, int dx, int dy)
{
    const int x = get_global_id(0), y = get_global_id(1);
    float4 sum = (float4)(0.0f);
    for (int i = -RADIUS; i <= RADIUS; ++i) {
        const int sx = clamp(x + i * dx, 0, width - 1), sy = clamp(y + i * dy, 0, height - 1);
        sum += GAUSS[i + RADIUS] * in[sy * width + sx];
    }
    out[y * width + x] = sum;
}

static float3 insetAt(__global const uchar* inset, int iw, int ih, float u, float v)
{
    // Bilinear sample of the second clip at (u, v) in 0..1.
    const float fx = u * (float)(iw - 1), fy = v * (float)(ih - 1);
    const int x0 = (int)fx, y0 = (int)fy;
    const int x1 = min(x0 + 1, iw - 1), y1 = min(y0 + 1, ih - 1);
    const float ax = fx - (float)x0, ay = fy - (float)y0;
    float3 p[4];
    const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const int o = (ys[i] * iw + xs[i]) * 3;
        p[i] = (float3)((float)inset[o], (float)inset[o + 1], (float)inset[o + 2]) / 255.0f;
    }
    return mix(mix(p[0], p[1], ax), mix(p[2], p[3], ax), ay);
}

__kernel void compose(__global const float4* sharp, __global const float4* blurred, __global const uchar* inset,
                      int iw, int ih, __global uchar4* out, int width, int height)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const float fy = ((float)y + 0.5f) / (float)height;
    const float focus = clamp(fabs(fy - 0.55f) * 4.0f - 0.4f, 0.0f, 1.0f);
    float3 c = mix(sharp[y * width + x].xyz, blurred[y * width + x].xyz, focus);

    // Picture-in-picture in the top right, a quarter of the width, with a white frame.
    const int pw = width / 4, ph = pw * ih / iw, px = width - pw - width / 32, py = height / 18;
    if (x >= px - 2 && x < px + pw + 2 && y >= py - 2 && y < py + ph + 2) {
        if (x >= px && x < px + pw && y >= py && y < py + ph)
            c = insetAt(inset, iw, ih, ((float)(x - px) + 0.5f) / (float)pw, ((float)(y - py) + 0.5f) / (float)ph);
        else
            c = (float3)(1.0f);
    }

    // Grade: a little more contrast and saturation, warmer highlights.
    const float luma = dot(c, (float3)(0.299f, 0.587f, 0.114f));
    c = mix((float3)(luma), c, 1.2f);
    c = (c - 0.5f) * 1.1f + 0.5f;
    c *= (float3)(1.03f, 1.0f, 0.96f);
    c = clamp(c, 0.0f, 1.0f);
    out[y * width + x] = (uchar4)((uchar)(c.x * 255.0f + 0.5f), (uchar)(c.y * 255.0f + 0.5f),
                                  (uchar)(c.z * 255.0f + 0.5f), 255);
}
