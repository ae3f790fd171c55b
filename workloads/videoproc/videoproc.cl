// A video processing chain over RGB frames: 3x3 median denoise, a separable Gaussian blur,
// and the composition of a tilt-shift picture (sharp band, blurred top and bottom) with a
// picture-in-picture of a second clip and a colour grade.
//
// A launch processes a batch of frames, one per index of its third dimension; the input of
// frame f is its main frame and then its inset frame, `pairBytes` from frame f - 1's. Between
// the kernels: each frame denoised as uchar4 pixels, and the blur's horizontal pass as three
// planes of halves (red, green, blue), rows `stride` pixels apart (the width rounded up to a
// whole group). Each work-item takes a group of neighbouring pixels in vector lanes, so that
// one vector operation serves the whole group.

#define RADIUS 4
__constant float GAUSS[2 * RADIUS + 1] = {0.0162f, 0.0540f, 0.1216f, 0.1945f, 0.2274f,
                                          0.1945f, 0.1216f, 0.0540f, 0.0162f};

// The median of nine as the median of three of a 3x3 block whose columns are sorted: the
// largest of the column minima, the median of the column medians, the smallest of the column
// maxima. Each lane of the vectors is one channel of one pixel.
#define MEDIAN_OPS(T)                                                                              \
    static T med3_##T(T a, T b, T c) { return max(min(a, b), min(max(a, b), c)); }                  \
    static void sort3_##T(T* a, T* b, T* c)                                                         \
    {                                                                                               \
        const T lo = min(*a, *b), hi = max(*a, *b);                                                 \
        *a = min(lo, *c);                                                                           \
        const T mid = max(lo, *c);                                                                  \
        *b = min(mid, hi);                                                                          \
        *c = max(mid, hi);                                                                          \
    }
MEDIAN_OPS(uchar4)
MEDIAN_OPS(uchar16)

static uchar4 rgbAt(__global const uchar* frame, int x, int y, int width)
{
    return (uchar4)(vload3(y * width + x, frame), 255);
}

// Four neighbouring pixels a work-item: their twelve bytes and their neighbours' in the lanes
// of uchar16 vectors.
__kernel void denoise(__global const uchar* frame, int pairBytes, __global uchar4* sharp, int width, int height,
                      int stride)
{
    const int x0 = get_global_id(0) * 4, y = get_global_id(1);
    if (x0 >= width || y >= height)
        return;
    frame += get_global_id(2) * (size_t)pairBytes;
    sharp += get_global_id(2) * (size_t)stride * (size_t)height;
    const int up = max(y - 1, 0), down = min(y + 1, height - 1);
    if (x0 >= 1 && x0 + 7 <= width) {
        // a: from the pixel left of x0 (its lanes 0-11 are the left neighbours, 3-14 the
        // pixels themselves); b: from x0 + 1 (lanes 0-11 the right neighbours).
        __global const uchar* const u = frame + (up * width + x0 - 1) * 3;
        __global const uchar* const m = frame + (y * width + x0 - 1) * 3;
        __global const uchar* const d = frame + (down * width + x0 - 1) * 3;
        uchar16 a0 = vload16(0, u), a1 = vload16(0, m), a2 = vload16(0, d);
        uchar16 b0 = vload16(0, u + 6), b1 = vload16(0, m + 6), b2 = vload16(0, d + 6);
        sort3_uchar16(&a0, &a1, &a2);
        sort3_uchar16(&b0, &b1, &b2);
        const uchar16 shift = (uchar16)(3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15);
        const uchar16 lo = max(max(a0, shuffle(a0, shift)), b0);
        const uchar16 mid = med3_uchar16(a1, shuffle(a1, shift), b1);
        const uchar16 hi = min(min(a2, shuffle(a2, shift)), b2);
        const uchar16 median = med3_uchar16(lo, mid, hi);
        const uchar16 rgbx = shuffle2(median, (uchar16)(255),
                                      (uchar16)(0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16));
        vstore16(rgbx, 0, (__global uchar*)(sharp + y * stride + x0));
        return;
    }
    // The frame's left and right edges, and a last group narrower than four: pixel by pixel,
    // neighbours clamped to the frame.
    for (int x = x0; x < min(x0 + 4, width); ++x) {
        uchar4 lo[3], mid[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            const int sx = clamp(x + i - 1, 0, width - 1);
            lo[i] = rgbAt(frame, sx, up, width);
            mid[i] = rgbAt(frame, sx, y, width);
            hi[i] = rgbAt(frame, sx, down, width);
            sort3_uchar4(&lo[i], &mid[i], &hi[i]);
        }
        sharp[y * stride + x] = med3_uchar4(max(max(lo[0], lo[1]), lo[2]), med3_uchar4(mid[0], mid[1], mid[2]),
                                            min(min(hi[0], hi[1]), hi[2]));
    }
}

// The middle of the tilt-shift's sharp band in a frame of the video: a share of the picture's
// height, in steps of the golden ratio from frame to frame (in 32-bit fixed point, so that
// the CPU's reference has it to the bit), so that no two frames of a run that share their clip
// frames share their output. A frame index of the batch: `firstFrame` plus its place.
static float bandCentre(int frame)
{
    return 0.3f + 0.5f * (float)(((uint)frame * 2654435769u) >> 8) / 16777216.0f;
}

static float focusAt(int y, int height, float centre)
{
    const float fy = ((float)y + 0.5f) / (float)height;
    return clamp(fabs(fy - centre) * 4.0f - 0.4f, 0.0f, 1.0f);
}

// Eight uchar4 pixels as three float8 channels.
static void load8(__global const uchar4* p, float8* r, float8* g, float8* b)
{
    const uchar16 lo = vload16(0, (__global const uchar*)p), hi = vload16(1, (__global const uchar*)p);
    *r = convert_float8(shuffle2(lo, hi, (uchar8)(0, 4, 8, 12, 16, 20, 24, 28)));
    *g = convert_float8(shuffle2(lo, hi, (uchar8)(1, 5, 9, 13, 17, 21, 25, 29)));
    *b = convert_float8(shuffle2(lo, hi, (uchar8)(2, 6, 10, 14, 18, 22, 26, 30)));
}

// Lanes i to i + 7 of v (i a constant, so that the shuffle's mask is one).
#define WINDOW8(v, i) shuffle(v, (uint8)(i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7))
#define HTAP(i)                                                                                    \
    sr += GAUSS[i] * WINDOW8(r, i);                                                                \
    sg += GAUSS[i] * WINDOW8(g, i);                                                                \
    sb += GAUSS[i] * WINDOW8(b, i);

// The blur's horizontal pass, eight pixels a work-item, in 0..255. Rows that no blurred pixel
// needs (inside the sharp band) are left out.
__kernel void hblur(__global const uchar4* sharp, __global half* planes, int width, int height, int stride,
                    int firstFrame)
{
    const int x0 = get_global_id(0) * 8, y = get_global_id(1);
    if (x0 >= width || y >= height)
        return;
    const float centre = bandCentre(firstFrame + get_global_id(2));
    if (focusAt(max(y - RADIUS, 0), height, centre) == 0.0f && focusAt(min(y + RADIUS, height - 1), height, centre) == 0.0f)
        return;
    sharp += get_global_id(2) * (size_t)stride * (size_t)height;
    planes += get_global_id(2) * (size_t)stride * (size_t)height * 3;
    __global half* const red = planes + y * stride;
    __global half* const green = red + stride * height;
    __global half* const blue = green + stride * height;
    __global const uchar4* const row = sharp + y * stride;
    if (x0 >= RADIUS && x0 + 8 + RADIUS <= width) {
        float8 r0, g0, b0, r1, g1, b1;
        load8(row + x0 - RADIUS, &r0, &g0, &b0);
        load8(row + x0 + 8 - RADIUS, &r1, &g1, &b1);
        const float16 r = (float16)(r0, r1), g = (float16)(g0, g1), b = (float16)(b0, b1);
        float8 sr = (float8)(0.0f), sg = (float8)(0.0f), sb = (float8)(0.0f);
        HTAP(0) HTAP(1) HTAP(2) HTAP(3) HTAP(4) HTAP(5) HTAP(6) HTAP(7) HTAP(8)
        vstore_half8(sr, 0, red + x0);
        vstore_half8(sg, 0, green + x0);
        vstore_half8(sb, 0, blue + x0);
        return;
    }
    for (int x = x0; x < min(x0 + 8, width); ++x) {
        float4 sum = (float4)(0.0f);
        for (int i = -RADIUS; i <= RADIUS; ++i)
            sum += GAUSS[i + RADIUS] * convert_float4(row[clamp(x + i, 0, width - 1)]);
        vstore_half(sum.x, x, red);
        vstore_half(sum.y, x, green);
        vstore_half(sum.z, x, blue);
    }
}

// Eight lanes of one channel of the second clip: p[i.s0] .. p[i.s7] as floats.
#define GATHER8(p, i)                                                                              \
    (float8)((float)(p)[(i).s0], (float)(p)[(i).s1], (float)(p)[(i).s2], (float)(p)[(i).s3],       \
             (float)(p)[(i).s4], (float)(p)[(i).s5], (float)(p)[(i).s6], (float)(p)[(i).s7])
#define INSET8(t, d, l, r, ax, ay)                                                                 \
    (mix(mix(GATHER8(t, l), GATHER8(t, r), ax), mix(GATHER8(d, l), GATHER8(d, r), ax), ay) / 255.0f)

// Eight pixels a work-item: the blur's vertical pass, the tilt-shift mix of sharp and
// blurred, the inset with its white frame, and the grade.
__kernel void compose(__global const uchar4* sharp, __global const half* planes, __global const uchar* inset,
                      int insetOffset, int pairBytes, int iw, int ih, __global uchar4* out, int width, int height,
                      int stride, int firstFrame)
{
    const int x0 = get_global_id(0) * 8, y = get_global_id(1);
    if (x0 >= width || y >= height)
        return;
    sharp += get_global_id(2) * (size_t)stride * (size_t)height;
    planes += get_global_id(2) * (size_t)stride * (size_t)height * 3;
    inset += insetOffset + get_global_id(2) * (size_t)pairBytes;
    out += get_global_id(2) * (size_t)width * (size_t)height;
    float8 r, g, b;
    load8(sharp + y * stride + x0, &r, &g, &b);
    r /= 255.0f;
    g /= 255.0f;
    b /= 255.0f;
    const float focus = focusAt(y, height, bandCentre(firstFrame + get_global_id(2)));
    if (focus > 0.0f) {
        float8 sr = (float8)(0.0f), sg = (float8)(0.0f), sb = (float8)(0.0f);
        for (int i = -RADIUS; i <= RADIUS; ++i) {
            __global const half* const red = planes + clamp(y + i, 0, height - 1) * stride + x0;
            sr += GAUSS[i + RADIUS] * vload_half8(0, red);
            sg += GAUSS[i + RADIUS] * vload_half8(0, red + stride * height);
            sb += GAUSS[i + RADIUS] * vload_half8(0, red + 2 * stride * height);
        }
        r = mix(r, sr / 255.0f, focus);
        g = mix(g, sg / 255.0f, focus);
        b = mix(b, sb / 255.0f, focus);
    }

    // Picture-in-picture in the top right, a quarter of the width, with a white frame.
    const int pw = width / 4, ph = pw * ih / iw, px = width - pw - width / 32, py = height / 18;
    if (x0 + 8 > px - 2 && x0 < px + pw + 2 && y >= py - 2 && y < py + ph + 2) {
        const int8 x = (int8)(0, 1, 2, 3, 4, 5, 6, 7) + x0;
        const int8 framed = x >= px - 2 && x < px + pw + 2;
        r = select(r, (float8)(1.0f), framed);
        g = select(g, (float8)(1.0f), framed);
        b = select(b, (float8)(1.0f), framed);
        if (y >= py && y < py + ph) {
            // Bilinear samples of the second clip; lanes outside the picture sample its edge.
            const int8 inside = x >= px && x < px + pw;
            const float8 fx = clamp((convert_float8(x - px) + 0.5f) / (float)pw, 0.0f, 1.0f) * (float)(iw - 1);
            const int8 left = convert_int8(fx), right = min(left + 1, iw - 1);
            const float8 ax = fx - convert_float8(left);
            const float fy = ((float)(y - py) + 0.5f) / (float)ph * (float)(ih - 1);
            const int top = (int)fy, bottom = min(top + 1, ih - 1);
            const float ay = fy - (float)top;
            const int8 l3 = left * 3, r3 = right * 3;
            __global const uchar* const t = inset + top * iw * 3;
            __global const uchar* const d = inset + bottom * iw * 3;
            r = select(r, INSET8(t, d, l3, r3, ax, ay), inside);
            g = select(g, INSET8(t + 1, d + 1, l3, r3, ax, ay), inside);
            b = select(b, INSET8(t + 2, d + 2, l3, r3, ax, ay), inside);
        }
    }

    // Grade: a little more contrast and saturation, warmer highlights.
    const float8 luma = r * 0.299f + g * 0.587f + b * 0.114f;
    r = clamp(((mix(luma, r, 1.2f) - 0.5f) * 1.1f + 0.5f) * 1.03f, 0.0f, 1.0f);
    g = clamp(((mix(luma, g, 1.2f) - 0.5f) * 1.1f + 0.5f) * 1.0f, 0.0f, 1.0f);
    b = clamp(((mix(luma, b, 1.2f) - 0.5f) * 1.1f + 0.5f) * 0.96f, 0.0f, 1.0f);
    // Packed as uchar4 pixels in the device's byte order: whole-word stores.
    const uint8 ur = convert_uint8(r * 255.0f + 0.5f), ug = convert_uint8(g * 255.0f + 0.5f),
                ub = convert_uint8(b * 255.0f + 0.5f);
#ifdef __ENDIAN_LITTLE__
    const uint8 pixels = ur | (ug << 8) | (ub << 16) | (uint8)(0xff000000u);
#else
    const uint8 pixels = (ur << 24) | (ug << 16) | (ub << 8) | (uint8)(0xffu);
#endif
    __global uint* const dst = (__global uint*)(out + y * width + x0);
    if (x0 + 8 <= width) {
        vstore8(pixels, 0, dst);
        return;
    }
    uint last[8];
    vstore8(pixels, 0, last);
    for (int j = 0; j < width - x0; ++j)
        dst[j] = last[j];
}

// A digest of each row of a batch's composed frames, a work-item a row: the step is complete
// once the digests are read, and a later read of a row must find the row they were made from.
__kernel void rowDigests(__global const uint* out, __global uint* digests, int width, int height)
{
    const int y = get_global_id(0);
    if (y >= height)
        return;
    const size_t row = get_global_id(1) * (size_t)height + y;
    __global const uint* p = out + row * width;
    uint h = 2166136261u;
    for (int x = 0; x < width; ++x)
        h = (h ^ p[x]) * 16777619u;
    digests[row] = h;
}
