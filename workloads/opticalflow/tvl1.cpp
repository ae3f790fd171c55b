/*
 * Estimates a dense flow field coarse to fine: both frames are repeatedly halved into pyramids,
 * and the loop walks from the smallest level up to the finest one wanted. The working flow in ux
 * and uy survives from level to level, so the order cannot change: every level but the coarsest
 * starts from the doubled result of the one before. Within a level, each warp linearises the
 * brightness difference around the current flow. The iterations then alternate a per-pixel data
 * step with an update of the dual fields that smooth the flow.
 */
#include "tvl1.h"

#include <algorithm>
#include <cmath>

namespace wl::opticalflow {

namespace {

struct Image
{
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
    // Positions outside the image take the nearest border value, so flow vectors may point past
    // the frame. With w = 4, x = 3.7 clamps to 3, x0 and x1 are both 3 and ax is 0. The image must
    // hold at least one pixel, as the clamp range would otherwise be inverted.
    float sample(float x, float y) const
    {
        x = std::clamp(x, 0.0f, float(w - 1));
        y = std::clamp(y, 0.0f, float(h - 1));
        const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const float ax = x - float(x0), ay = y - float(y0);
        const float top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
        const float bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
        return top * (1 - ay) + bottom * ay;
    }
};

// An odd last row or column is dropped: width 5 gives 2, averaging columns 0-1 and 2-3.
Image half(const Image& in)
{
    Image out{in.w / 2, in.h / 2, {}};
    out.v.resize(size_t(out.w) * size_t(out.h));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const int x0 = std::min(2 * x, in.w - 1), x1 = std::min(2 * x + 1, in.w - 1);
            const int y0 = std::min(2 * y, in.h - 1), y1 = std::min(2 * y + 1, in.h - 1);
            out.v[size_t(y) * size_t(out.w) + size_t(x)] =
                0.25f * (in.at(x0, y0) + in.at(x1, y0) + in.at(x0, y1) + in.at(x1, y1));
        }
    return out;
}

} // namespace

std::vector<LevelFlow> referenceFlow(const uint8_t* a, const uint8_t* b, int width, int height, const Parameters& prm,
                                     const std::function<void()>& checkpoint, int finest)
{
    // Needs at least one level, since entry 0 is filled unconditionally. Each side must also
    // survive the halvings: with 3 levels it takes 4 pixels to leave one at the coarsest.
    std::vector<Image> i0(size_t(prm.levels)), i1(size_t(prm.levels));
    i0[0] = {width, height, std::vector<float>(a, a + size_t(width) * size_t(height))};
    i1[0] = {width, height, std::vector<float>(b, b + size_t(width) * size_t(height))};
    for (size_t l = 1; l < i0.size(); ++l) {
        i0[l] = half(i0[l - 1]);
        i1[l] = half(i1[l - 1]);
    }

    std::vector<LevelFlow> levels(size_t(prm.levels));
    std::vector<float> ux, uy; // the flow of the current level
    // A negative `finest` counts as 0; one beyond the coarsest level computes nothing.
    for (int l = prm.levels - 1; l >= std::max(finest, 0); --l) {
        const Image& I0 = i0[size_t(l)];
        const Image& I1 = i1[size_t(l)];
        const int w = I0.w, h = I0.h;
        const size_t n = size_t(w) * size_t(h);
        if (l == prm.levels - 1) {
            ux.assign(n, 0.0f);
            uy.assign(n, 0.0f);
        } else {
            // Bilinear from the coarser level, twice as long.
            const Image cx{i0[size_t(l + 1)].w, i0[size_t(l + 1)].h, ux}, cy{cx.w, cx.h, uy};
            ux.assign(n, 0.0f);
            uy.assign(n, 0.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Maps pixel centres, not corners: fine x = 1 lies at coarse 0.25 and x = 2 at
                    // 0.75. The factor 2 below converts units, as a shift of 1.5 coarse pixels is
                    // 3 fine ones.
                    const float fx = (float(x) + 0.5f) * 0.5f - 0.5f, fy = (float(y) + 0.5f) * 0.5f - 0.5f;
                    ux[size_t(y) * size_t(w) + size_t(x)] = 2.0f * cx.sample(fx, fy);
                    uy[size_t(y) * size_t(w) + size_t(x)] = 2.0f * cy.sample(fx, fy);
                }
        }
        // The duals start at zero on each level but carry over from warp to warp.
        std::vector<float> p1x(n, 0), p1y(n, 0), p2x(n, 0), p2y(n, 0);
        std::vector<float> gx(n), gy(n), rhoC(n), g2(n);
        const float lt = prm.lambda * prm.theta, step = prm.tau / prm.theta;
        for (int warp = 0; warp < prm.warps; ++warp) {
            checkpoint();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    const float px = float(x) + ux[i], py = float(y) + uy[i];
                    const float iw = I1.sample(px, py);
                    gx[i] = 0.5f * (I1.sample(px + 1, py) - I1.sample(px - 1, py));
                    gy[i] = 0.5f * (I1.sample(px, py + 1) - I1.sample(px, py - 1));
                    // The part of the linearised residual that does not depend on the flow, so
                    // that the iterations get the residual of any flow v as rhoC + g·v without
                    // sampling I1 again.
                    rhoC[i] = iw - gx[i] * ux[i] - gy[i] * uy[i] - I0.at(x, y);
                    g2[i] = gx[i] * gx[i] + gy[i] * gy[i];
                }
            for (int it = 0; it < prm.iterations; ++it) {
                checkpoint();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t i = size_t(y) * size_t(w) + size_t(x);
                        float vx = ux[i], vy = uy[i];
                        const float rho = rhoC[i] + gx[i] * vx + gy[i] * vy;
                        // Moves the flow along the gradient to shrink the residual, by a capped
                        // amount. With lt = 0.045 and g = (2, 0), the threshold is 0.18: rho = 1
                        // moves vx by -0.09 and leaves 0.82, while rho = 0.1 moves it by -0.05 and
                        // leaves 0. The last case skips near-zero gradients, which would divide by
                        // almost nothing.
                        if (rho < -lt * g2[i]) {
                            vx += lt * gx[i];
                            vy += lt * gy[i];
                        } else if (rho > lt * g2[i]) {
                            vx -= lt * gx[i];
                            vy -= lt * gy[i];
                        } else if (g2[i] > 1e-10f) {
                            vx -= rho / g2[i] * gx[i];
                            vy -= rho / g2[i] * gy[i];
                        }
                        // Divergence of the duals (backward differences, zero outside).
                        const auto div = [&](const std::vector<float>& px, const std::vector<float>& py) {
                            const float right = x < w - 1 ? px[i] : 0.0f, left = x > 0 ? px[i - 1] : 0.0f;
                            const float down = y < h - 1 ? py[i] : 0.0f, up = y > 0 ? py[i - size_t(w)] : 0.0f;
                            return right - left + down - up;
                        };
                        // Writing in place is fine here: a pixel reads only its own flow, and the
                        // duals do not change during this pass.
                        ux[i] = vx + prm.theta * div(p1x, p1y);
                        uy[i] = vy + prm.theta * div(p2x, p2y);
                    }
                // A separate pass, because the forward differences need the right and lower
                // neighbours already updated. They are zero at the last column and row, matching
                // the divergence above.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t i = size_t(y) * size_t(w) + size_t(x);
                        const float dxx = x < w - 1 ? ux[i + 1] - ux[i] : 0.0f, dyx = y < h - 1 ? ux[i + size_t(w)] - ux[i] : 0.0f;
                        const float dxy = x < w - 1 ? uy[i + 1] - uy[i] : 0.0f, dyy = y < h - 1 ? uy[i + size_t(w)] - uy[i] : 0.0f;
                        // Dividing by this keeps each dual vector no longer than 1. With step =
                        // 0.833, a zero dual and a difference of (3, 0), n1 is 3.5 and the dual
                        // becomes about 0.714.
                        const float n1 = 1 + step * std::sqrt(dxx * dxx + dyx * dyx);
                        const float n2 = 1 + step * std::sqrt(dxy * dxy + dyy * dyy);
                        p1x[i] = (p1x[i] + step * dxx) / n1;
                        p1y[i] = (p1y[i] + step * dyx) / n1;
                        p2x[i] = (p2x[i] + step * dxy) / n2;
                        p2y[i] = (p2y[i] + step * dyy) / n2;
                    }
            }
        }
        LevelFlow& out = levels[size_t(l)];
        out.width = w;
        out.height = h;
        out.flow.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            out.flow[2 * i] = ux[i];
            out.flow[2 * i + 1] = uy[i];
        }
    }
    return levels;
}

} // namespace wl::opticalflow
