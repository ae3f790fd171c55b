#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace wl::fluid
