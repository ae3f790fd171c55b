// Ocean surface from an FFT, a batch of frames to a launch: the wave spectrum at each frame's
// time, two passes of inverse FFTs of whole rows in local memory, each writing its result
// transposed so that the second pass runs over the columns, and the shaded height field.
//
// N, the side of the grid, and ROWS (4, 8 or 16), the rows a work-group transforms side by
// side, come from the build options. A work-group of N / 4 work-items holds element m of its
// ROWS rows as one vector at m: each work-item does its radix-4 butterfly on all the rows at
// once, in vector arithmetic with one twiddle for all of them.

#define PI 3.14159265358979f
#define MASK (N - 1)

#define CAT_(a, b) a##b
#define CAT(a, b) CAT_(a, b)
#define floatv CAT(float, ROWS)
#define vloadv CAT(vload, ROWS)
#define vstorev CAT(vstore, ROWS)

// (re, im) *= (wr, wi), the twiddle the same for every row
#define CMUL(re, im, wr, wi)                   \
    {                                          \
        const floatv r_ = re * wr - im * wi;   \
        im = re * wi + im * wr;                \
        re = r_;                               \
    }

// The inverse FFTs of the group's rows held in (ar, ai): radix-4 Stockham passes between
// (ar, ai) and (br, bi), one radix-2 pass last when N is not a power of four; work-item i of
// N / 4. The twiddles are interleaved: tw[2 j], tw[2 j + 1] = cos, sin (2 pi j / N). Returns 1
// when the result ended in (br, bi).
int fftRows(__local floatv* ar, __local floatv* ai, __local floatv* br, __local floatv* bi, __constant float* tw,
            int i)
{
    int p = 1, swapped = 0;
#pragma unroll
    for (; p * 4 <= N; p *= 4) {
        const int k = i & (p - 1);
        const int t1 = 2 * k * (N / (4 * p)), t2 = 2 * t1, t3 = 3 * t1;
        floatv x0r = ar[i], x0i = ai[i];
        floatv x1r = ar[i + N / 4], x1i = ai[i + N / 4];
        floatv x2r = ar[i + N / 2], x2i = ai[i + N / 2];
        floatv x3r = ar[i + 3 * N / 4], x3i = ai[i + 3 * N / 4];
        CMUL(x1r, x1i, tw[t1], tw[t1 + 1]);
        CMUL(x2r, x2i, tw[t2], tw[t2 + 1]);
        CMUL(x3r, x3i, tw[t3], tw[t3 + 1]);
        const floatv s02r = x0r + x2r, s02i = x0i + x2i, d02r = x0r - x2r, d02i = x0i - x2i;
        // s13 = x1 + x3, d13 = i (x1 - x3)
        const floatv s13r = x1r + x3r, s13i = x1i + x3i, d13r = x3i - x1i, d13i = x1r - x3r;
        const int j = (i << 2) - 3 * k;
        br[j] = s02r + s13r;
        bi[j] = s02i + s13i;
        br[j + p] = d02r + d13r;
        bi[j + p] = d02i + d13i;
        br[j + 2 * p] = s02r - s13r;
        bi[j + 2 * p] = s02i - s13i;
        br[j + 3 * p] = d02r - d13r;
        bi[j + 3 * p] = d02i - d13i;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local floatv* t = ar;
        ar = br;
        br = t;
        t = ai;
        ai = bi;
        bi = t;
        swapped ^= 1;
    }
    if (p < N) {
        // p == N / 2: work-item i does the butterflies i and i + N / 4.
#pragma unroll
        for (int h = 0; h < 2; ++h) {
            const int k = i + h * (N / 4);
            floatv x1r = ar[k + N / 2], x1i = ai[k + N / 2];
            CMUL(x1r, x1i, tw[2 * k], tw[2 * k + 1]);
            br[k] = ar[k] + x1r;
            bi[k] = ai[k] + x1i;
            br[k + N / 2] = ar[k] - x1r;
            bi[k + N / 2] = ai[k] - x1i;
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        swapped ^= 1;
    }
    return swapped;
}

// The group's transformed rows as a piece of ROWS neighbouring values of every column of
// `out`, interleaved complex numbers.
void storeTransposed(__local const floatv* re, __local const floatv* im, __global float* out)
{
    const int i = get_local_id(0), first = get_group_id(0) * ROWS;
#pragma unroll
    for (int q = 0; q < 4; ++q) {
        const int m = i + q * (N / 4);
        __global float* column = out + 2 * (m * N + first);
        const floatv r = re[m], c = im[m];
#if ROWS == 4
        vstore8((float8)(r.s0, c.s0, r.s1, c.s1, r.s2, c.s2, r.s3, c.s3), 0, column);
#else
        vstore8((float8)(r.s0, c.s0, r.s1, c.s1, r.s2, c.s2, r.s3, c.s3), 0, column);
        vstore8((float8)(r.s4, c.s4, r.s5, c.s5, r.s6, c.s6, r.s7, c.s7), 1, column);
#if ROWS == 16
        vstore8((float8)(r.s8, c.s8, r.s9, c.s9, r.sa, c.sa, r.sb, c.sb), 2, column);
        vstore8((float8)(r.sc, c.sc, r.sd, c.sd, r.se, c.se, r.sf, c.sf), 3, column);
#endif
#endif
    }
}

// h(k, t) = h0(k) e^{i w t} + conj(h0(-k)) e^{-i w t} row by row, then the inverse FFT of each
// row, written transposed. `pairs` holds, for each k, the sum s and the difference d of h0(k)
// and conj(h0(-k)) and w as whole turns per repeat time of the waves, laid out for the
// work-groups: for a group's rows, at element m, the vectors s.re, s.im, d.re, d.im, w of the
// rows. Frame f of the launch (group f along the second dimension) is at t = (repeat + f step)
// repeat times, whole repeat times dropped, and goes to its own grid of `out`.
__kernel void fftRowsFromSpectrum(__global const float* pairs, __global float* out, __constant float* tw,
                                  float repeat, float step, __local floatv* re, __local floatv* im,
                                  __local floatv* re2, __local floatv* im2)
{
    const int i = get_local_id(0), group = get_group_id(0), frame = get_group_id(1);
    const float at = repeat + frame * step - floor(repeat + frame * step);
#pragma unroll
    for (int q = 0; q < 4; ++q) {
        const int m = i + q * (N / 4);
        __global const float* h = pairs + 5 * ROWS * (group * N + m);
        // w t in turns, reduced to [-1/2, 1/2] before the fast sine and cosine.
        const floatv turns = vloadv(4, h) * at;
        const floatv x = 2.0f * PI * (turns - rint(turns));
        const floatv c = native_cos(x), s = native_sin(x);
        re[m] = vloadv(0, h) * c - vloadv(3, h) * s;
        im[m] = vloadv(2, h) * s + vloadv(1, h) * c;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    out += (size_t)frame * 2 * N * N;
    if (fftRows(re, im, re2, im2, tw, i))
        storeTransposed(re2, im2, out);
    else
        storeTransposed(re, im, out);
}

// The group's rows of interleaved complex numbers from `in` into local memory.
void loadRows(__global const float* in, __local floatv* re, __local floatv* im)
{
    const int i = get_local_id(0), first = get_group_id(0) * ROWS;
#pragma unroll
    for (int q = 0; q < 4; ++q) {
        const int m = i + q * (N / 4);
        float r[ROWS], c[ROWS];
#pragma unroll
        for (int l = 0; l < ROWS; ++l) {
            r[l] = in[2 * ((first + l) * N + m)];
            c[l] = in[2 * ((first + l) * N + m) + 1];
        }
        re[m] = vloadv(0, r);
        im[m] = vloadv(0, c);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
}

// The inverse FFT of each row of `in` (interleaved complex numbers), its real parts written
// transposed: the heights. Frame f of the launch is group f along the second dimension; the
// last frame's heights go to `last`, the others' to their own grid of `heights`.
__kernel void fftRowsToHeights(__global const float* in, __global float* heights, __global float* last,
                               __constant float* tw, __local floatv* re, __local floatv* im, __local floatv* re2,
                               __local floatv* im2)
{
    const int i = get_local_id(0), first = get_group_id(0) * ROWS;
    const size_t frame = get_group_id(1);
    in += frame * 2 * N * N;
    __global float* out = frame + 1 == get_num_groups(1) ? last : heights + frame * N * N;
    loadRows(in, re, im);
    __local const floatv* result = fftRows(re, im, re2, im2, tw, i) ? re2 : re;
#pragma unroll
    for (int q = 0; q < 4; ++q) {
        const int m = i + q * (N / 4);
        vstorev(result[m], 0, out + m * N + first);
    }
}

#define uintv CAT(uint, ROWS)
#define convert_uintv CAT(convert_uint, ROWS)
#define as_uintv CAT(as_uint, ROWS)

// Heights to a lit water colour, RGBA bytes in one word: ROWS neighbouring pixels of a row to
// a work-item, frame f of the launch along the third dimension, its grids laid out as in
// fftRowsToHeights.
// A word's share of a digest, from the word and its place: the CPU reference mixes alike.
uintv digestMix(uintv v, uintv i)
{
    uintv x = v ^ (i * 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

__constant uint kLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The shaded picture of each frame's heights; into digests[2 (frame N + y)] and the word after
// it the digests of row y's heights and of its pixels, sums of digestMix of each word and its
// column, which the step reads as it completes.
__kernel void shade(__global const float* heights, __global const float* lastHeights, __global uint* images,
                    __global uint* lastImage, float scale, __global uint* digests)
{
    const int x = get_global_id(0) * ROWS, y = get_global_id(1);
    const size_t frame = get_global_id(2);
    const bool final = frame + 1 == get_global_size(2);
    __global const float* h = final ? lastHeights : heights + frame * N * N;
    __global uint* image = final ? lastImage : images + frame * N * N;
    __global const float* line = h + y * N;
    const floatv c = vloadv(0, line + x);
    floatv left, right;
    if (x > 0 && x < N - ROWS) {
        left = vloadv(0, line + x - 1);
        right = vloadv(0, line + x + 1);
    } else {
        // The row wraps around at its ends.
        float l[ROWS], r[ROWS];
#pragma unroll
        for (int k = 0; k < ROWS; ++k) {
            l[k] = line[(x + k - 1) & MASK];
            r[k] = line[(x + k + 1) & MASK];
        }
        left = vloadv(0, l);
        right = vloadv(0, r);
    }
    const floatv dx = (right - left) * scale;
    const floatv dy = (vloadv(0, h + ((y + 1) & MASK) * N + x) - vloadv(0, h + ((y - 1) & MASK) * N + x)) * scale;
    // The normal (-dx, -dy, 1) against the sun (0.4, 0.3, 0.85), both made unit.
    const floatv light = clamp((-0.4f * dx - 0.3f * dy + 0.85f)
                                   * rsqrt((dx * dx + dy * dy + 1.0f) * (0.4f * 0.4f + 0.3f * 0.3f + 0.85f * 0.85f)),
                               0.0f, 1.0f);
    const floatv crest = clamp(c * (scale * 0.5f) + 0.5f, 0.0f, 1.0f);
    const floatv l2 = light * light, l4 = l2 * l2, l8 = l4 * l4, l16 = l8 * l8;
    const floatv edge = clamp((crest - 0.85f) * (1.0f / 0.15f), 0.0f, 1.0f);
    // Sun glint (light^40) and foam on the crests, over deep to shallow water.
    const floatv white = 0.9f * l16 * l16 * l8 + 0.8f * edge * edge * (3.0f - 2.0f * edge);
    const floatv lit = 0.35f + 0.65f * light;
    const floatv red = clamp((0.02f + 0.08f * crest) * lit + white, 0.0f, 1.0f) * 255.0f;
    const floatv green = clamp((0.12f + 0.33f * crest) * lit + white, 0.0f, 1.0f) * 255.0f;
    const floatv blue = clamp((0.25f + 0.35f * crest) * lit + white, 0.0f, 1.0f) * 255.0f;
    const uintv pixels = convert_uintv(red) | convert_uintv(green) << 8 | convert_uintv(blue) << 16 | 0xff000000u;
    vstorev(pixels, 0, image + y * N + x);
    const uintv places = (uintv)(x) + vloadv(0, kLanes);
    uint sums[2 * ROWS];
    vstorev(digestMix(as_uintv(c), places), 0, sums);
    vstorev(digestMix(pixels, places), 0, sums + ROWS);
    uint heightSum = 0, pixelSum = 0;
    for (int k = 0; k < ROWS; ++k) {
        heightSum += sums[k];
        pixelSum += sums[ROWS + k];
    }
    __global uint* digest = digests + 2 * (frame * N + y);
    atomic_add(digest, heightSum);
    atomic_add(digest + 1, pixelSum);
}

// What the host draws of a step's frames once they are complete: for frame f (the second
// dimension) at place places[3 f], places[3 f + 1] = (x, y), the heights around a strip of
// SPOT_W x SPOT_H pixels from (x, y) (from the build options) and one more on each side (the
// shading's neighbours), then the strip's pixels, rows and columns wrapping around as the sea
// does; then the heights and the pixels of the whole row places[3 f + 2]. Grids laid out as in
// fftRowsToHeights; work-item w of SPOT_WORDS + 2 N.
#define SPOT_HEIGHTS ((SPOT_W + 2) * (SPOT_H + 2))
#define SPOT_WORDS (SPOT_HEIGHTS + SPOT_W * SPOT_H)
__kernel void spot(__global const float* heights, __global const float* lastHeights, __global const uint* images,
                   __global const uint* lastImage, __global const int* places, __global uint* out)
{
    const int w = get_global_id(0);
    const size_t frame = get_global_id(1);
    if (w >= SPOT_WORDS + 2 * N)
        return;
    const bool final = frame + 1 == get_global_size(1);
    const int x = places[3 * frame], y = places[3 * frame + 1];
    uint value;
    if (w >= SPOT_WORDS) {
        const int at = places[3 * frame + 2] * N + (w - SPOT_WORDS) % N;
        value = w < SPOT_WORDS + N ? as_uint(final ? lastHeights[at] : heights[frame * N * N + at])
                                   : (final ? lastImage[at] : images[frame * N * N + at]);
    } else if (w < SPOT_HEIGHTS) {
        const int at = ((y - 1 + w / (SPOT_W + 2)) & MASK) * N + ((x - 1 + w % (SPOT_W + 2)) & MASK);
        value = as_uint(final ? lastHeights[at] : heights[frame * N * N + at]);
    } else {
        const int p = w - SPOT_HEIGHTS;
        const int at = ((y + p / SPOT_W) & MASK) * N + ((x + p % SPOT_W) & MASK);
        value = final ? lastImage[at] : images[frame * N * N + at];
    }
    out[frame * (SPOT_WORDS + 2 * N) + w] = value;
}
