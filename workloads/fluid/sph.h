#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace wl::fluid {

// The kernel's parameter block (sph.cl), byte for byte.
struct Params
{
    float h, mass, restDensity, stiffness, viscosity, gravity, dt, damping;
    float width, height;
    int32_t gridW, gridH;
    // The kernels' constants with the mass: poly6, -spiky / 2 and viscosity * laplacian.
    float densityScale, pressureScale, viscosityScale;
};

// Params with the kernels' constants filled in from the others.
Params withScales(Params q);

struct State
{
    std::vector<float> pos, vel; // x, y pairs
};

// The starting block of particles in the lower left corner, `columns` wide: a grid with a
// little seeded jitter and stir.
State initialState(int count, int columns, float spacing, unsigned seed);

struct Particle
{
    float x, y, vx, vy;
};

// The CPU reference, over every particle without a grid: the density at particle i, and
// particle i after one substep, walls included.
float referenceDensity(const State& s, const Params& q, size_t i);
Particle referenceStep(const State& s, const Params& q, size_t i);

// The same for every particle over `substeps` substeps from `s`, each particle's neighbours
// found among those of the 3 x 3 cells (one smoothing length wide) around its own. `each(n, f)`
// runs f(0) to f(n - 1), on several threads at once if it likes.
State referenceSubsteps(const State& s, const Params& q, int substeps,
                        const std::function<void(size_t, const std::function<void(size_t)>&)>& each);

// Where only the particles around one point matter at the end: at substep k (from 0) only the
// particles within reach(k) of (x, y) are stepped, and the densities of those within a
// smoothing length more found; the others stay as they were. With reach(k) shrinking by the
// most a particle's influence travels in a substep, the particles that end near the point
// come out as from referenceSubsteps, for a fraction of its work.
State referenceSubstepsAround(const State& s, const Params& q, int substeps, float x, float y,
                              const std::function<float(int)>& reach);

} // namespace wl::fluid
