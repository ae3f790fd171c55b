#include "sph.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace wl::fluid {

namespace {
constexpr float kPi = 3.14159265f;
}

State initialState(int count, int columns, float spacing, const Params& q, unsigned seed)
{
    State s;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.1f * spacing, 0.1f * spacing), stir(-0.5f, 0.5f);
    for (int i = 0; i < count; ++i) {
        // A block in the lower left of the box.
        const float x = q.width * 0.05f + spacing * float(i % columns) + jitter(random);
        const float y = q.height * 0.05f + spacing * float(i / columns) + jitter(random);
        s.pos.push_back(x);
        s.pos.push_back(y);
        s.vel.push_back(stir(random));
        s.vel.push_back(stir(random));
    }
    return s;
}

float referenceDensity(const State& s, const Params& q, size_t i)
{
    const float poly6 = 4.0f / (kPi * std::pow(q.h, 8.0f));
    float rho = 0;
    for (size_t j = 0; j < s.pos.size() / 2; ++j) {
        const float dx = s.pos[2 * i] - s.pos[2 * j], dy = s.pos[2 * i + 1] - s.pos[2 * j + 1];
        const float r2 = dx * dx + dy * dy;
        if (r2 < q.h * q.h) {
            const float w = q.h * q.h - r2;
            rho += q.mass * poly6 * w * w * w;
        }
    }
    return rho;
}

void referenceStep(const State& s, const Params& q, size_t i, float velocity[2])
{
    const float spiky = -30.0f / (kPi * std::pow(q.h, 5.0f));
    const float lap = 40.0f / (kPi * std::pow(q.h, 5.0f));
    const float rhoI = referenceDensity(s, q, i), pI = q.stiffness * std::max(rhoI - q.restDensity, 0.0f);
    float fx = 0, fy = 0;
    for (size_t j = 0; j < s.pos.size() / 2; ++j) {
        if (j == i)
            continue;
        const float dx = s.pos[2 * i] - s.pos[2 * j], dy = s.pos[2 * i + 1] - s.pos[2 * j + 1];
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r >= q.h || r < 1e-6f)
            continue;
        const float rhoJ = referenceDensity(s, q, j), pJ = q.stiffness * std::max(rhoJ - q.restDensity, 0.0f);
        const float w = q.h - r;
        const float push = q.mass * (pI + pJ) / (2 * rhoJ) * spiky * w * w / r;
        fx -= push * dx;
        fy -= push * dy;
        fx += q.viscosity * q.mass * (s.vel[2 * j] - s.vel[2 * i]) / rhoJ * lap * w;
        fy += q.viscosity * q.mass * (s.vel[2 * j + 1] - s.vel[2 * i + 1]) / rhoJ * lap * w;
    }
    velocity[0] = s.vel[2 * i] + q.dt * (fx / rhoI);
    velocity[1] = s.vel[2 * i + 1] + q.dt * (fy / rhoI + q.gravity);
}

} // namespace wl::fluid
