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
};

struct State
{
    std::vector<float> pos, vel; // x, y pairs
};

// The starting block of particles, `columns` wide: a grid with a little seeded jitter and stir.
State initialState(int count, int columns, float spacing, const Params& q, unsigned seed);

// The CPU reference, over every particle without a grid: the density at particle i, and the
// velocity after one step.
float referenceDensity(const State& s, const Params& q, size_t i);
void referenceStep(const State& s, const Params& q, size_t i, float velocity[2]);

} // namespace wl::fluid
