/*
 * Steps a 2D particle fluid on the CPU, with pressure, viscosity, gravity and reflecting walls.
 * The density sum and the one-particle step are templates over a source of candidates, so the same
 * arithmetic serves both the full scan and the 3 x 3 block of grid cells. The grid versions sort
 * the particles into cells at each substep, find the densities, then step the particles from those
 * densities. They read one State and write another, swapped at the end, so the result does not
 * depend on which particle goes first.
 */
#include "sph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace wl::fluid {

namespace {
constexpr float kPi = 3.14159265f;
}

// Must be called again after h, mass or viscosity changes. The CPU functions below work out their
// own factors and do not read these three fields.
Params withScales(Params q)
{
    const float poly6 = 4.0f / (kPi * std::pow(q.h, 8.0f));
    const float spiky = -30.0f / (kPi * std::pow(q.h, 5.0f)), lap = 40.0f / (kPi * std::pow(q.h, 5.0f));
    q.densityScale = q.mass * poly6;
    // spiky is negative, so this scale is positive; the half comes from the mean pressure (pI +
    // pJ) / 2 in stepOf.
    q.pressureScale = -0.5f * q.mass * spiky;
    q.viscosityScale = q.viscosity * q.mass * lap;
    return q;
}

State initialState(int count, int columns, float spacing, unsigned seed)
{
    State s;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.1f * spacing, 0.1f * spacing), stir(-0.5f, 0.5f);
    for (int i = 0; i < count; ++i) {
        // A block against the left wall and the floor, so that both walls work from the start.
        const float x = spacing * (0.5f + float(i % columns)) + jitter(random);
        // With spacing 1 and 4 columns, particle 6 starts at (2.5, 1.5) before jitter. The jitter
        // is at most a tenth of the spacing, so no particle starts outside the left wall or the
        // floor.
        const float y = spacing * (0.5f + float(i / columns)) + jitter(random);
        s.pos.push_back(x);
        s.pos.push_back(y);
        s.vel.push_back(stir(random));
        s.vel.push_back(stir(random));
    }
    return s;
}

namespace {

// Every particle: j from 0 to n - 1.
struct All
{
    size_t n;
    template <class F> void operator()(F f) const
    {
        for (size_t j = 0; j < n; ++j)
            f(j);
    }
};

// The particles of the 3 x 3 cells around particle i's.
struct Near
{
    // Held by reference, so the cells must stay alive and unchanged while a Near is in use.
    const std::vector<std::vector<size_t>>& cells;
    const Params& q;
    int cx, cy;
    template <class F> void operator()(F f) const
    {
        // Cells are h wide, so anything nearer than h is at most one cell away. The block is cut
        // at the grid's edges: cx = 0 starts at column 0, not -1.
        for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, q.gridH - 1); ++y)
            for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, q.gridW - 1); ++x)
                for (size_t j : cells[size_t(y) * size_t(q.gridW) + size_t(x)])
                    f(j);
    }
};

template <class Candidates> float densityOf(const State& s, const Params& q, size_t i, const Candidates& candidates)
{
    const float poly6 = 4.0f / (kPi * std::pow(q.h, 8.0f));
    float rho = 0;
    // Particle i counts itself at r2 = 0, which keeps its density above zero for the divisions in
    // stepOf. With h = 1 and mass 1 its own share is 4 / pi, about 1.27.
    candidates([&](size_t j) {
        const float dx = s.pos[2 * i] - s.pos[2 * j], dy = s.pos[2 * i + 1] - s.pos[2 * j + 1];
        const float r2 = dx * dx + dy * dy;
        if (r2 < q.h * q.h) {
            const float w = q.h * q.h - r2;
            rho += q.mass * poly6 * w * w * w;
        }
    });
    return rho;
}

// Particle i after one substep, `density(j)` giving particle j's density.
template <class Candidates, class Density>
Particle stepOf(const State& s, const Params& q, size_t i, const Candidates& candidates, const Density& density)
{
    const float spiky = -30.0f / (kPi * std::pow(q.h, 5.0f));
    const float lap = 40.0f / (kPi * std::pow(q.h, 5.0f));
    // Pressure never goes below zero, so sparse fluid is not pulled together: with stiffness 2 and
    // rest density 10, a density of 13 gives 6 and one of 8 gives 0.
    const float rhoI = density(i), pI = q.stiffness * std::max(rhoI - q.restDensity, 0.0f);
    float fx = 0, fy = 0;
    candidates([&](size_t j) {
        if (j == i)
            return;
        const float dx = s.pos[2 * i] - s.pos[2 * j], dy = s.pos[2 * i + 1] - s.pos[2 * j + 1];
        const float r = std::sqrt(dx * dx + dy * dy);
        // push divides by r, so particles at practically the same spot exert no force on each
        // other.
        if (r >= q.h || r < 1e-6f)
            return;
        const float rhoJ = density(j), pJ = q.stiffness * std::max(rhoJ - q.restDensity, 0.0f);
        const float w = q.h - r;
        // Negative, because spiky is; subtracting push * dx therefore drives i away from j. The
        // division by r turns dx, dy into a unit direction.
        const float push = q.mass * (pI + pJ) / (2 * rhoJ) * spiky * w * w / r;
        fx -= push * dx;
        fy -= push * dy;
        fx += q.viscosity * q.mass * (s.vel[2 * j] - s.vel[2 * i]) / rhoJ * lap * w;
        fy += q.viscosity * q.mass * (s.vel[2 * j + 1] - s.vel[2 * i + 1]) / rhoJ * lap * w;
    });
    Particle p;
    p.vx = s.vel[2 * i] + q.dt * (fx / rhoI);
    p.vy = s.vel[2 * i + 1] + q.dt * (fy / rhoI + q.gravity);
    // Uses the velocity just updated, not the old one, so the order of these lines matters.
    p.x = s.pos[2 * i] + q.dt * p.vx;
    p.y = s.pos[2 * i + 1] + q.dt * p.vy;
    // Walls: reflect and lose some speed.
    if (p.x < 0) {
        // With damping 0.5, x = -0.2 and vx = -3 become 0.2 and 1.5.
        p.x = -p.x;
        p.vx = -p.vx * q.damping;
    }
    if (p.x > q.width) {
        p.x = 2 * q.width - p.x;
        p.vx = -p.vx * q.damping;
    }
    if (p.y < 0) {
        p.y = -p.y;
        p.vy = -p.vy * q.damping;
    }
    if (p.y > q.height) {
        p.y = 2 * q.height - p.y;
        p.vy = -p.vy * q.damping;
    }
    return p;
}

} // namespace

float referenceDensity(const State& s, const Params& q, size_t i)
{
    return densityOf(s, q, i, All{s.pos.size() / 2});
}

Particle referenceStep(const State& s, const Params& q, size_t i)
{
    // Each neighbour's density is a full pass of its own, but stepOf asks for it only after the
    // distance test.
    return stepOf(s, q, i, All{s.pos.size() / 2}, [&](size_t j) { return referenceDensity(s, q, j); });
}

State referenceSubsteps(const State& start, const Params& q, int substeps,
                        const std::function<void(size_t, const std::function<void(size_t)>&)>& each)
{
    State s = start;
    const size_t n = s.pos.size() / 2;
    // Reads s by reference, so after each swap it sees the new positions. Clamping puts a particle
    // on the far wall into the last cell; gridW and gridH must be at least 1.
    const auto cellOf = [&](size_t i) {
        return std::array<int, 2>{std::clamp(int(s.pos[2 * i] / q.h), 0, q.gridW - 1),
                                  std::clamp(int(s.pos[2 * i + 1] / q.h), 0, q.gridH - 1)};
    };
    std::vector<std::vector<size_t>> cells(size_t(q.gridW) * size_t(q.gridH));
    // A spot's few particles fill a few cells of a large grid: only those are emptied again at
    // each substep, not the whole grid.
    std::vector<size_t> filled;
    std::vector<float> rho(n);
    State next = s;
    for (int k = 0; k < substeps; ++k) {
        for (size_t cell : filled)
            cells[cell].clear();
        filled.clear();
        for (size_t i = 0; i < n; ++i) {
            const auto c = cellOf(i);
            const size_t cell = size_t(c[1]) * size_t(q.gridW) + size_t(c[0]);
            if (cells[cell].empty())
                filled.push_back(cell);
            cells[cell].push_back(i);
        }
        const auto near = [&](size_t i) {
            const auto c = cellOf(i);
            return Near{cells, q, c[0], c[1]};
        };
        // `each` must not return before all its calls are done, since the next pass reads
        // neighbours' rho. A call writes only at its own index, so threads do not collide.
        each(n, [&](size_t i) { rho[i] = densityOf(s, q, i, near(i)); });
        each(n, [&](size_t i) {
            const Particle p = stepOf(s, q, i, near(i), [&](size_t j) { return rho[j]; });
            next.pos[2 * i] = p.x;
            next.pos[2 * i + 1] = p.y;
            next.vel[2 * i] = p.vx;
            next.vel[2 * i + 1] = p.vy;
        });
        std::swap(s, next);
    }
    return s;
}

State referenceSubstepsAround(const State& start, const Params& q, int substeps, float x, float y,
                              const std::function<float(int)>& reach)
{
    State s = start;
    const size_t n = s.pos.size() / 2;
    const auto cellOf = [&](size_t i) {
        return std::array<int, 2>{std::clamp(int(s.pos[2 * i] / q.h), 0, q.gridW - 1),
                                  std::clamp(int(s.pos[2 * i + 1] / q.h), 0, q.gridH - 1)};
    };
    const auto distance2 = [&](size_t i) {
        const float dx = s.pos[2 * i] - x, dy = s.pos[2 * i + 1] - y;
        return dx * dx + dy * dy;
    };
    std::vector<std::vector<size_t>> cells(size_t(q.gridW) * size_t(q.gridH));
    std::vector<size_t> filled, stepped, weighed;
    std::vector<float> rho(n);
    State next = s;
    for (int k = 0; k < substeps; ++k) {
        for (size_t cell : filled)
            cells[cell].clear();
        filled.clear();
        stepped.clear();
        weighed.clear();
        // A stepped particle's neighbours lie within r + h of the point, so their densities are
        // all found first. reach(k) must not be negative, as squaring would lose the sign.
        const float r = reach(k), rr = r * r, wr = (r + q.h) * (r + q.h);
        for (size_t i = 0; i < n; ++i) {
            const auto c = cellOf(i);
            const size_t cell = size_t(c[1]) * size_t(q.gridW) + size_t(c[0]);
            if (cells[cell].empty())
                filled.push_back(cell);
            cells[cell].push_back(i);
            const float d2 = distance2(i);
            if (d2 <= wr)
                weighed.push_back(i);
            if (d2 <= rr)
                stepped.push_back(i);
        }
        const auto near = [&](size_t i) {
            const auto c = cellOf(i);
            return Near{cells, q, c[0], c[1]};
        };
        for (size_t i : weighed)
            rho[i] = densityOf(s, q, i, near(i));
        // After the swap `next` holds an older state. Without this copy, a particle stepped in the
        // last substep but not in this one would jump back.
        next = s;
        for (size_t i : stepped) {
            const Particle p = stepOf(s, q, i, near(i), [&](size_t j) { return rho[j]; });
            next.pos[2 * i] = p.x;
            next.pos[2 * i + 1] = p.y;
            next.vel[2 * i] = p.vx;
            next.vel[2 * i + 1] = p.vy;
        }
        std::swap(s, next);
    }
    return s;
}

} // namespace wl::fluid
