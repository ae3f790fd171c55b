#include "sph.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace wl::fluid {

namespace {
constexpr float kPi = 3.14159265f;
}

Params withScales(Params q)
{
    const float poly6 = 4.0f / (kPi * std::pow(q.h, 8.0f));
    const float spiky = -30.0f / (kPi * std::pow(q.h, 5.0f)), lap = 40.0f / (kPi * std::pow(q.h, 5.0f));
    q.densityScale = q.mass * poly6;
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
        const float y = spacing * (0.5f + float(i / columns)) + jitter(random);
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

Particle referenceStep(const State& s, const Params& q, size_t i)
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
    Particle p;
    p.vx = s.vel[2 * i] + q.dt * (fx / rhoI);
    p.vy = s.vel[2 * i + 1] + q.dt * (fy / rhoI + q.gravity);
    p.x = s.pos[2 * i] + q.dt * p.vx;
    p.y = s.pos[2 * i + 1] + q.dt * p.vy;
    // Walls: reflect and lose some speed.
    if (p.x < 0) {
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

} // namespace wl::fluid
