// TV-L1 optical flow (Zach, Pock and Bischof's duality scheme) on an image pyramid: per level
// a few warps, per warp a fixed number of primal (thresholding) and dual (total variation)
// iterations.
//
// One work-group holds a region of one level in local memory and runs up to `halo`
// iterations there. An iteration reads one neighbour on each side, so after n iterations
// only the pixels at least n from the region's edge are exact: a group writes back its tile,
// the region less `halo` on each side, and the tiles cover the level. The numbers are those
// of the plain iteration over the whole level that the CPU reference runs, with a launch per
// `halo` iterations instead of two per iteration.

// Level 0 of both frames (the bytes as floats) and level 1, their 2 x 2 means: each work-item
// one pixel of level 1 and the 2 x 2 block of level 0 under it (the last row or column of an
// odd size included). The frames lie one after the other, and so do both images of a level.
__kernel void firstLevels(__global const uchar* frames, int w, int h, __global float* level0,
                          __global float* level1, int w1, int h1, int firstFrame)
{
    const int x = get_global_id(0), y = get_global_id(1), f = firstFrame + get_global_id(2);
    __global const uchar* in = frames + (size_t)f * w * h;
    __global float* out0 = level0 + (size_t)f * w * h;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            if (2 * x + dx < w && 2 * y + dy < h)
                out0[(2 * y + dy) * w + 2 * x + dx] = (float)in[(2 * y + dy) * w + 2 * x + dx];
    if (x < w1 && y < h1) {
        const int i = 2 * y * w + 2 * x;
        level1[(size_t)f * w1 * h1 + y * w1 + x] =
            0.25f * ((float)in[i] + (float)in[i + 1] + (float)in[i + w] + (float)in[i + w + 1]);
    }
}

// The next coarser level of both images: means of 2 x 2 blocks.
__kernel void halve(__global const float* in, int w, int h, __global float* out, int ow, int oh, int firstFrame)
{
    const int x = get_global_id(0), y = get_global_id(1), f = firstFrame + get_global_id(2);
    const __global float* src = in + (size_t)f * w * h;
    const int i = 2 * y * w + 2 * x;
    out[(size_t)f * ow * oh + y * ow + x] = 0.25f * (src[i] + src[i + 1] + src[i + w] + src[i + w + 1]);
}

static float bilinear(__global const float* img, int w, int h, float x, float y)
{
    x = clamp(x, 0.0f, (float)(w - 1));
    y = clamp(y, 0.0f, (float)(h - 1));
    const int x0 = (int)x, y0 = (int)y;
    const int x1 = min(x0 + 1, w - 1), y1 = min(y0 + 1, h - 1);
    const float ax = x - (float)x0, ay = y - (float)y0;
    const float top = img[y0 * w + x0] * (1.0f - ax) + img[y0 * w + x1] * ax;
    const float bottom = img[y1 * w + x0] * (1.0f - ax) + img[y1 * w + x1] * ax;
    return top * (1.0f - ay) + bottom * ay;
}

// A plane of the coarser level's flow at pixel (x, y) of the finer level: bilinear, twice
// as long.
static float upsampled(__global const float* coarse, int cw, int ch, int x, int y)
{
    const float fx = clamp(((float)x + 0.5f) * 0.5f - 0.5f, 0.0f, (float)(cw - 1));
    const float fy = clamp(((float)y + 0.5f) * 0.5f - 0.5f, 0.0f, (float)(ch - 1));
    const int x0 = (int)fx, y0 = (int)fy;
    const int x1 = min(x0 + 1, cw - 1), y1 = min(y0 + 1, ch - 1);
    const float ax = fx - (float)x0, ay = fy - (float)y0;
    const float top = coarse[y0 * cw + x0] * (1.0f - ax) + coarse[y0 * cw + x1] * ax;
    const float bottom = coarse[y1 * cw + x0] * (1.0f - ax) + coarse[y1 * cw + x1] * ax;
    return 2.0f * (top * (1.0f - ay) + bottom * ay);
}

// `iterations` (at most `halo`) primal and dual iterations over the tiles of one level, for
// each frame pair (the third dimension): a work-group holds a region of regionW x regionH
// pixels, one row per work-item, and writes back the tile that lies `halo` pixels inside the
// region's edges. Flows, duals and linearisations are planes of floats: u (u.x, u.y), p (p of
// u.x along x and y, then of u.y), lin (Ix, Iy, rho at zero flow, |grad|^2). The launch starts
// from the flow and duals of uIn and pIn, or (`fromCoarser`) from the coarser level's flow in
// uIn with zero duals, or (uIn null) from zero. With `linearise` it begins a warp: it warps
// the second image by the starting flow and linearises there (into linOut when the warp goes
// on in a further launch); otherwise it takes the linearisation from linIn. `picture`, when
// not null, receives the flow as pairs of half floats. The state (su1 to sg2) is planes of
// (regionW + 1) x regionH floats in local memory: rows one longer than the region, so that
// work-items reading one column meet different local memory banks.
__kernel void iterate(__global const float* restrict images, int w, int h, __global const float* restrict uIn,
                      __global const float* restrict pIn, int fromCoarser, int cw, int ch, int linearise,
                      __global const float* restrict linIn, int iterations, float lambdaTheta, float theta,
                      float step, __global float* restrict uOut, __global float* restrict pOut,
                      __global float* restrict linOut, __global half* restrict picture, int regionW, int regionH,
                      int halo, int firstPair, __local float* restrict su1, __local float* restrict su2,
                      __local float* restrict sp1x, __local float* restrict sp1y, __local float* restrict sp2x,
                      __local float* restrict sp2y, __local float* restrict six, __local float* restrict siy,
                      __local float* restrict srho, __local float* restrict sg2)
{
    const int stride = regionW + 1;
    // The frame pair of this work-group (a launch may start at any pair): its two frames at
    // this level, one after the other.
    const int n = w * h, pair = firstPair + get_global_id(2);
    images += 2 * pair * n;
    uIn = uIn ? uIn + pair * 2 * (fromCoarser ? cw * ch : n) : uIn;
    pIn = pIn ? pIn + pair * 4 * n : pIn;
    linIn = linIn ? linIn + pair * 4 * n : linIn;
    uOut += pair * 2 * n;
    pOut += pair * 4 * n;
    linOut = linOut ? linOut + pair * 4 * n : linOut;
    picture = picture ? picture + pair * 2 * n : picture;

    const int ly = get_local_id(1), row = ly * stride;
    const int x0 = (int)get_group_id(0) * (regionW - 2 * halo) - halo;
    const int y = (int)get_group_id(1) * (regionH - 2 * halo) - halo + ly;
    const bool rowInside = y >= 0 && y < h;
    // Outside the image everything is zero; inside, the columns from begin to end, each
    // loop plain enough to run on vectors.
    for (int lx = 0; lx < regionW; ++lx) {
        const int li = row + lx;
        su1[li] = su2[li] = sp1x[li] = sp1y[li] = sp2x[li] = sp2y[li] = 0.0f;
        six[li] = siy[li] = srho[li] = sg2[li] = 0.0f;
    }
    const int begin = max(0, -x0), end = rowInside ? min(regionW, w - x0) : 0, at = y * w + x0;
    if (fromCoarser) {
        for (int lx = begin; lx < end; ++lx) {
            su1[row + lx] = upsampled(uIn, cw, ch, x0 + lx, y);
            su2[row + lx] = upsampled(uIn + cw * ch, cw, ch, x0 + lx, y);
        }
    } else if (uIn) {
        for (int lx = begin; lx < end; ++lx) {
            const int i = at + lx, li = row + lx;
            su1[li] = uIn[i];
            su2[li] = uIn[n + i];
            sp1x[li] = pIn[i];
            sp1y[li] = pIn[n + i];
            sp2x[li] = pIn[2 * n + i];
            sp2y[li] = pIn[3 * n + i];
        }
    }
    if (linearise) {
        // The second image warped by the flow and linearised there.
        __global const float* i1 = images + n;
        for (int lx = begin; lx < end; ++lx) {
            const int li = row + lx;
            const float u1 = su1[li], u2 = su2[li];
            const float px = (float)(x0 + lx) + u1, py = (float)y + u2;
            const float iw = bilinear(i1, w, h, px, py);
            const float ix = 0.5f * (bilinear(i1, w, h, px + 1.0f, py) - bilinear(i1, w, h, px - 1.0f, py));
            const float iy = 0.5f * (bilinear(i1, w, h, px, py + 1.0f) - bilinear(i1, w, h, px, py - 1.0f));
            six[li] = ix;
            siy[li] = iy;
            srho[li] = iw - ix * u1 - iy * u2 - images[at + lx];
            sg2[li] = ix * ix + iy * iy;
        }
    } else {
        for (int lx = begin; lx < end; ++lx) {
            const int i = at + lx, li = row + lx;
            six[li] = linIn[i];
            siy[li] = linIn[n + i];
            srho[li] = linIn[2 * n + i];
            sg2[li] = linIn[3 * n + i];
        }
    }
    // Neighbours outside the image are zero. Iteration k computes only what the tile still
    // depends on, one pixel less on each side than iteration k - 1, and so reads no pixel
    // outside the region.
    const bool hasUp = y > 0, hasDown = y < h - 1;

    for (int it = 0; it < iterations; ++it) {
        // Primal: thresholding, then u = v + theta div p (backward differences).
        barrier(CLK_LOCAL_MEM_FENCE);
        if (ly > it && ly < regionH - it)
            for (int lx = it + 1; lx < regionW - it; ++lx) {
                const int x = x0 + lx, li = row + lx;
                const bool hasLeft = x > 0, hasRight = x < w - 1;
                const float ix = six[li], iy = siy[li], g2 = sg2[li], u1 = su1[li], u2 = su2[li];
                const float rho = srho[li] + ix * u1 + iy * u2, threshold = lambdaTheta * g2;
                const float shift = rho < -threshold ? lambdaTheta
                                    : rho > threshold ? -lambdaTheta
                                    : g2 > 1e-10f     ? -(rho / g2)
                                                      : 0.0f;
                const float left1 = sp1x[li - 1], up1 = sp1y[li - stride];
                const float left2 = sp2x[li - 1], up2 = sp2y[li - stride];
                const float div1 = (hasRight ? sp1x[li] : 0.0f) - (hasLeft ? left1 : 0.0f)
                                   + (hasDown ? sp1y[li] : 0.0f) - (hasUp ? up1 : 0.0f);
                const float div2 = (hasRight ? sp2x[li] : 0.0f) - (hasLeft ? left2 : 0.0f)
                                   + (hasDown ? sp2y[li] : 0.0f) - (hasUp ? up2 : 0.0f);
                su1[li] = u1 + shift * ix + theta * div1;
                su2[li] = u2 + shift * iy + theta * div2;
            }
        // Dual: p = (p + tau/theta grad u) / (1 + tau/theta |grad u|) per flow component.
        barrier(CLK_LOCAL_MEM_FENCE);
        if (ly > it && ly < regionH - 1 - it)
            for (int lx = it + 1; lx < regionW - 1 - it; ++lx) {
                const int x = x0 + lx, li = row + lx;
                const bool hasRight = x < w - 1;
                const float u1 = su1[li], u2 = su2[li];
                const float right1 = su1[li + 1], down1 = su1[li + stride];
                const float right2 = su2[li + 1], down2 = su2[li + stride];
                const float dx1 = hasRight ? right1 - u1 : 0.0f, dy1 = hasDown ? down1 - u1 : 0.0f;
                const float dx2 = hasRight ? right2 - u2 : 0.0f, dy2 = hasDown ? down2 - u2 : 0.0f;
                const float r1 = 1.0f / (1.0f + step * sqrt(dx1 * dx1 + dy1 * dy1));
                const float r2 = 1.0f / (1.0f + step * sqrt(dx2 * dx2 + dy2 * dy2));
                sp1x[li] = (sp1x[li] + step * dx1) * r1;
                sp1y[li] = (sp1y[li] + step * dy1) * r1;
                sp2x[li] = (sp2x[li] + step * dx2) * r2;
                sp2y[li] = (sp2y[li] + step * dy2) * r2;
            }
    }

    // Each work-item writes back the tile's part of its own row.
    if (!rowInside || ly < halo || ly >= regionH - halo)
        return;
    const int last = min(regionW - halo, w - x0);
    for (int lx = halo; lx < last; ++lx) {
        const int i = at + lx, li = row + lx;
        uOut[i] = su1[li];
        uOut[n + i] = su2[li];
        pOut[i] = sp1x[li];
        pOut[n + i] = sp1y[li];
        pOut[2 * n + i] = sp2x[li];
        pOut[3 * n + i] = sp2y[li];
    }
    if (linOut)
        for (int lx = halo; lx < last; ++lx) {
            const int i = at + lx, li = row + lx;
            linOut[i] = six[li];
            linOut[n + i] = siy[li];
            linOut[2 * n + i] = srho[li];
            linOut[3 * n + i] = sg2[li];
        }
    if (picture)
        for (int lx = halo; lx < last; ++lx) {
            const int i = at + lx, li = row + lx;
            vstore_half(su1[li], 2 * i, picture);
            vstore_half(su2[li], 2 * i + 1, picture);
        }
}
