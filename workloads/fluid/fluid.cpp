// cl_fluid_64k: 65,536 particles of an SPH fluid with a grid neighbour search, in frames per
// second.

#include "sph.h"
#include "workload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>

namespace wl::fluid {

namespace {

// As in sph.cl.
constexpr size_t kScanGroup = 256, kScanBlock = 32, kMaxBlocks = 8192, kScatterRounds = 32;
constexpr size_t kMaxCells = kScanBlock * kMaxBlocks;
// Bounds of the measured state, as multiples of the start's energy and of the rest density.
constexpr double kEnergyBound = 3.0;
constexpr float kDensityBound = 5.0f;
constexpr size_t kGroup = 128; // work-items per group of the particle kernels
constexpr size_t kPad = 8;    // the planes' padding for the last read of eight

size_t roundUp(size_t n, size_t multiple)
{
    return (n + multiple - 1) / multiple * multiple;
}

std::string particleText(size_t k)
{
    return "particle " + std::to_string(k);
}

class Work : public DeviceWork
{
public:
    Work(Device& device, const Params& q, const State& start, int substeps)
        : DeviceWork(device), m_q(q), m_start(start), m_n(start.pos.size() / 2), m_substeps(substeps),
          m_scatter(device.kernel("scatter")), m_density(device.kernel("density")), m_forces(device.kernel("forces"))
    {
        m_cells = size_t(q.gridW) * size_t(q.gridH);
        m_blocks = (m_cells + kScanBlock - 1) / kScanBlock;
        m_state = device.buffer(m_n * sizeof(cl_float4));
        m_cell = device.buffer(m_n * sizeof(cl_int));
        m_rank = device.buffer(m_n * sizeof(cl_int));
        m_counts = device.buffer(m_blocks * kScanBlock * sizeof(cl_int));
        m_cellStart = device.buffer((m_cells + 1) * sizeof(cl_int));
        const std::vector<float> zeros(m_n + kPad, 0.0f);
        for (Buffer& plane : m_planes)
            plane = device.buffer(zeros.size() * sizeof(float), CL_MEM_READ_WRITE, zeros.data());
        Buffer &x = m_planes[0], &y = m_planes[1], &vx = m_planes[2], &vy = m_planes[3];
        Buffer &pressure = m_planes[4], &invDensity = m_planes[5];
        const int n = int(m_n), cells = int(m_cells), countSize = int(m_blocks * kScanBlock);
        setArgs(m_scatter, m_state, m_cell, m_rank, m_counts, n, cells, m_cellStart, x, y, vx, vy);
        setArgs(m_density, x, y, m_cellStart, pressure, invDensity, m_counts, countSize, n, m_q);
        setArgs(m_forces, x, y, vx, vy, pressure, invDensity, m_cellStart, m_state, m_cell, m_rank, m_counts, n,
                m_q);
        for (auto& copy : m_shown)
            copy.resize(m_n);
        m_startEnergy = energy(initialParticles());
    }

    void prepare() override { reset(); }

    double enqueueStep(int, cl_event* done) override
    {
        // One frame of the simulation, which evolves in place: each goes on from the one before.
        for (int s = 0; s < m_substeps; ++s)
            substep(s + 1 == m_substeps ? done : nullptr);
        return 1.0;
    }

    void enqueueFetch(int, int copy, cl_event* done) override
    {
        device.readAsync(m_state, m_n * sizeof(cl_float4), m_shown[copy].data(), done);
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // Splatted into a picture of the box, two pixels per smoothing length, whiter where
        // faster.
        const std::vector<cl_float4>& shown = m_shown[copy];
        const int pw = int(m_q.width / m_q.h * 2), ph = int(m_q.height / m_q.h * 2);
        m_picture.resize(size_t(pw) * size_t(ph) * 4);
        for (size_t k = 0; k < size_t(pw) * size_t(ph); ++k) {
            m_picture[4 * k] = 14;
            m_picture[4 * k + 1] = 18;
            m_picture[4 * k + 2] = 26;
            m_picture[4 * k + 3] = 255;
        }
        for (const cl_float4& p : shown) {
            const int x = int(p.s[0] / m_q.h * 2), y = ph - 1 - int(p.s[1] / m_q.h * 2);
            if (x < 0 || x >= pw || y < 0 || y >= ph)
                continue;
            const float speed = std::min(1.0f, std::hypot(p.s[2], p.s[3]) / 20.0f);
            uint8_t* c = &m_picture[(size_t(y) * size_t(pw) + size_t(x)) * 4];
            c[0] = uint8_t(30 + 225 * speed);
            c[1] = uint8_t(90 + 165 * speed);
            c[2] = uint8_t(200 + 55 * speed);
        }
        canvas.show(m_picture.data(), pw, ph, surfaceWidth, surfaceHeight);
    }

    void checkMeasured(int) override
    {
        // The state the measured substeps left, whole: what a wrong kernel breaks after many
        // substeps.
        std::vector<cl_float4> state(m_n);
        std::vector<cl_int> counts(m_blocks * kScanBlock);
        device.read(m_state, state.size() * sizeof(cl_float4), state.data());
        device.read(m_counts, counts.size() * sizeof(cl_int), counts.data());
        checkInvariants(state, counts);

        // One substep more from it, with every intermediate read back.
        cl_event last = nullptr;
        substep(&last);
        const Event done(last);
        WL_CHECK(clWaitForEvents(1, &last));
        std::vector<float> planes[6];
        for (int p = 0; p < 6; ++p) {
            planes[p].resize(m_n);
            device.read(m_planes[p], m_n * sizeof(float), planes[p].data());
        }
        std::vector<cl_int> cellStart(m_cells + 1);
        std::vector<cl_float4> after(m_n);
        device.read(m_cellStart, cellStart.size() * sizeof(cl_int), cellStart.data());
        device.read(m_state, after.size() * sizeof(cl_float4), after.data());
        checkSort(state, planes, cellStart);
        checkDensities(planes[5]);
        checkAgainstReference(planes, after);
        countPairs(cellStart);
    }

    Rate rate() const override
    {
        return {m_frameFlops, "GFLOPS",
                "float operations of the density (9) and force (23) terms of every candidate pair of the 3 x 3 "
                "cells around a particle, a square root or divide one, over a frame's substeps, with the pairs "
                "counted in the last measured state"};
    }

private:
    // The candidate pairs the kernels go through: each particle with every particle of the 3 x 3
    // cells around its own (itself included).
    void countPairs(const std::vector<cl_int>& cellStart)
    {
        const auto inCell = [&](int cx, int cy) {
            if (cx < 0 || cy < 0 || cx >= m_q.gridW || cy >= m_q.gridH)
                return 0.0;
            const size_t c = size_t(cy) * size_t(m_q.gridW) + size_t(cx);
            return double(cellStart[c + 1] - cellStart[c]);
        };
        double pairs = 0;
        for (int cy = 0; cy < m_q.gridH; ++cy)
            for (int cx = 0; cx < m_q.gridW; ++cx) {
                const double here = inCell(cx, cy);
                if (here == 0)
                    continue;
                double around = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        around += inCell(cx + dx, cy + dy);
                pairs += here * around;
            }
        m_frameFlops = pairs * (9 + 23) * m_substeps;
    }

    std::vector<Particle> initialParticles() const
    {
        std::vector<Particle> p(m_n);
        for (size_t i = 0; i < m_n; ++i)
            p[i] = {m_start.pos[2 * i], m_start.pos[2 * i + 1], m_start.vel[2 * i], m_start.vel[2 * i + 1]};
        return p;
    }

    // Kinetic and potential energy per unit mass, the floor at height 0.
    double energy(const std::vector<Particle>& particles) const
    {
        double e = 0;
        for (const Particle& p : particles)
            e += 0.5 * (double(p.vx) * p.vx + double(p.vy) * p.vy) - double(m_q.gravity) * p.y;
        return e;
    }

    int cellOf(float x, float y) const
    {
        const int cx = std::clamp(int(x / m_q.h), 0, m_q.gridW - 1), cy = std::clamp(int(y / m_q.h), 0, m_q.gridH - 1);
        return cy * m_q.gridW + cx;
    }

    void reset()
    {
        // The starting state and its cell counts, which each substep takes from the one before.
        std::vector<cl_float4> state(m_n);
        std::vector<cl_int> cell(m_n), rank(m_n), counts(m_blocks * kScanBlock, 0);
        const std::vector<Particle> start = initialParticles();
        for (size_t i = 0; i < m_n; ++i) {
            state[i] = {{start[i].x, start[i].y, start[i].vx, start[i].vy}};
            cell[i] = cellOf(start[i].x, start[i].y);
            rank[i] = counts[size_t(cell[i])]++;
        }
        device.write(m_state, state.size() * sizeof(cl_float4), state.data());
        device.write(m_cell, cell.size() * sizeof(cl_int), cell.data());
        device.write(m_rank, rank.size() * sizeof(cl_int), rank.data());
        device.write(m_counts, counts.size() * sizeof(cl_int), counts.data());
    }

    void substep(cl_event* last)
    {
        device.run(m_scatter, {roundUp(m_n, kScanGroup * kScatterRounds) / kScatterRounds}, {kScanGroup});
        device.run(m_density, {roundUp(m_n, kGroup)}, {kGroup});
        device.run(m_forces, {roundUp(m_n, kGroup)}, {kGroup}, last);
    }

    void checkInvariants(const std::vector<cl_float4>& state, const std::vector<cl_int>& counts) const
    {
        const long long counted = std::accumulate(counts.begin(), counts.end(), 0LL);
        if (counted != (long long)m_n)
            fail("Result check failed: the cells count " + std::to_string(counted) + " particles instead of "
                 + std::to_string(m_n));
        // This fluid never settles: it sloshes with about twice the energy it starts with, its
        // fastest particles well within a cell a substep. A wrong kernel goes far beyond both.
        const double speedBound = 2.0 * m_q.h / m_q.dt;
        std::vector<Particle> particles(m_n);
        for (size_t i = 0; i < m_n; ++i) {
            const Particle p{state[i].s[0], state[i].s[1], state[i].s[2], state[i].s[3]};
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
                fail("Result check failed: " + particleText(i) + " is not finite after the measured substeps");
            if (p.x < 0 || p.x > m_q.width || p.y < 0 || p.y > m_q.height)
                fail("Result check failed: " + particleText(i) + " is outside the box at (" + std::to_string(p.x)
                     + ", " + std::to_string(p.y) + ")");
            const double speed = std::hypot(double(p.vx), double(p.vy));
            if (speed > speedBound)
                fail("Result check failed: " + particleText(i) + " moves " + std::to_string(speed)
                     + " a second, more than two cells a substep");
            particles[i] = p;
        }
        const double e = energy(particles);
        if (!(e <= kEnergyBound * m_startEnergy))
            fail("Result check failed: the fluid's energy rose from " + std::to_string(m_startEnergy) + " to "
                 + std::to_string(e) + ", more than " + std::to_string(int(kEnergyBound)) + " times");
    }

    // The substep's planes are the state it started from, sorted by cell.
    void checkSort(const std::vector<cl_float4>& state, const std::vector<float> (&planes)[6],
                   const std::vector<cl_int>& cellStart) const
    {
        using Key = std::array<float, 4>;
        std::vector<Key> before(m_n), sorted(m_n);
        for (size_t i = 0; i < m_n; ++i) {
            before[i] = {state[i].s[0], state[i].s[1], state[i].s[2], state[i].s[3]};
            sorted[i] = {planes[0][i], planes[1][i], planes[2][i], planes[3][i]};
        }
        std::sort(before.begin(), before.end());
        std::vector<Key> again = sorted;
        std::sort(again.begin(), again.end());
        if (before != again)
            fail("Result check failed: sorting the particles by cell lost or changed some of them");
        if (cellStart[0] != 0 || cellStart[m_cells] != cl_int(m_n))
            fail("Result check failed: the cells' ranges do not cover the particles");
        for (size_t c = 0; c < m_cells; ++c)
            if (cellStart[c + 1] < cellStart[c])
                fail("Result check failed: the cells' ranges are out of order");
        for (size_t k = 0; k < m_n; ++k) {
            const float x = sorted[k][0] / m_q.h, y = sorted[k][1] / m_q.h;
            // On a cell's edge the device's division may round the other way.
            if (std::fabs(x - std::round(x)) < 1e-4f || std::fabs(y - std::round(y)) < 1e-4f)
                continue;
            const size_t c = size_t(cellOf(sorted[k][0], sorted[k][1]));
            if (cl_int(k) < cellStart[c] || cl_int(k) >= cellStart[c + 1])
                fail("Result check failed: " + particleText(k) + " is sorted outside its cell");
        }
    }

    void checkDensities(const std::vector<float>& invDensity) const
    {
        // A particle alone counts itself; where the sloshing fluid is squeezed most, it
        // reaches about three times the rest density.
        const float self = m_q.mass * 4.0f / (3.14159265f * std::pow(m_q.h, 2.0f));
        const float lo = self * (1 - 1e-4f), hi = kDensityBound * std::max(m_q.restDensity, self);
        for (size_t k = 0; k < m_n; ++k) {
            const float rho = 1.0f / invDensity[k];
            if (!(rho >= lo && rho <= hi))
                fail("Result check failed: the density of " + particleText(k) + " is " + std::to_string(rho)
                     + ", outside " + std::to_string(lo) + " to " + std::to_string(hi));
        }
    }

    // Sampled particles of that substep against the CPU reference: spread over the fluid, and
    // those closest to crossing each wall.
    void checkAgainstReference(const std::vector<float> (&planes)[6], const std::vector<cl_float4>& after) const
    {
        State s;
        s.pos.resize(2 * m_n);
        s.vel.resize(2 * m_n);
        for (size_t k = 0; k < m_n; ++k) {
            s.pos[2 * k] = planes[0][k];
            s.pos[2 * k + 1] = planes[1][k];
            s.vel[2 * k] = planes[2][k];
            s.vel[2 * k + 1] = planes[3][k];
        }
        std::vector<size_t> samples;
        for (size_t k = 0; k < 40; ++k)
            samples.push_back((k * 7877 + 123) % m_n);
        const float dt = m_q.dt;
        const std::function<float(size_t)> beyond[] = {
            [&](size_t k) { return planes[0][k] + dt * planes[2][k]; },
            [&](size_t k) { return m_q.width - planes[0][k] - dt * planes[2][k]; },
            [&](size_t k) { return planes[1][k] + dt * planes[3][k]; },
            [&](size_t k) { return m_q.height - planes[1][k] - dt * planes[3][k]; },
        };
        for (const auto& distance : beyond) {
            std::vector<size_t> order(m_n);
            std::iota(order.begin(), order.end(), size_t(0));
            std::partial_sort(order.begin(), order.begin() + 6, order.end(),
                              [&](size_t a, size_t b) { return distance(a) < distance(b); });
            samples.insert(samples.end(), order.begin(), order.begin() + 6);
        }
        for (size_t k : samples) {
            stopPoint();
            const float rho = referenceDensity(s, m_q, k), got = 1.0f / planes[5][k];
            if (!(std::fabs(got - rho) <= 1e-3f * rho + 1e-3f))
                fail("Result check failed: the density of " + particleText(k) + " is " + std::to_string(got)
                     + ", the CPU reference " + std::to_string(rho));
            const Particle want = referenceStep(s, m_q, k);
            const cl_float4& p = after[k];
            const auto near = [](float a, float b, float relative, float absolute) {
                return std::fabs(a - b) <= relative * std::fabs(b) + absolute;
            };
            if (!near(p.s[2], want.vx, 1e-3f, 1e-3f) || !near(p.s[3], want.vy, 1e-3f, 1e-3f))
                fail("Result check failed: the velocity of " + particleText(k)
                     + " after a substep differs from the CPU reference");
            if (!near(p.s[0], want.x, 1e-6f, 1e-4f) || !near(p.s[1], want.y, 1e-6f, 1e-4f))
                fail("Result check failed: the position of " + particleText(k)
                     + " after a substep differs from the CPU reference");
        }
    }

    const Params m_q;
    const State& m_start;
    const size_t m_n;
    const int m_substeps;
    size_t m_cells = 0, m_blocks = 0;
    double m_startEnergy = 0;
    Kernel m_scatter, m_density, m_forces;
    Buffer m_state, m_cell, m_rank, m_counts, m_cellStart;
    Buffer m_planes[6]; // sorted by cell: x, y, vx, vy, pressure, 1 / density
    double m_frameFlops = 0;
    std::vector<cl_float4> m_shown[kHostCopies];
    std::vector<uint8_t> m_picture;
};

class Fluid : public Workload
{
public:
    Fluid() : Workload("cl_fluid_64k", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        const QString file = QStringLiteral("fluid.json");
        const QJsonObject o = data.json(file);
        const int count = int(number(o, "particles", 256, 1 << 20, file));
        const float spacing = float(number(o, "spacing", 0.01, 10, file));
        m_q.h = float(number(o, "smoothing", spacing, 10 * spacing, file));
        m_q.restDensity = float(number(o, "rest_density", 1, 1e5, file));
        m_q.stiffness = float(number(o, "stiffness", 0, 1e5, file));
        m_q.viscosity = float(number(o, "viscosity", 0, 1e3, file));
        m_q.gravity = float(number(o, "gravity", -1e3, 1e3, file));
        m_q.dt = float(number(o, "time_step", 1e-6, 1, file));
        m_q.damping = float(number(o, "wall_damping", 0, 1, file));
        m_q.width = float(number(o, "width", 1, 1e5, file));
        m_q.height = float(number(o, "height", 1, 1e5, file));
        m_substeps = int(number(o, "substeps", 1, 64, file));
        // The mass that gives the starting lattice the rest density, so that it starts at rest.
        double lattice = 0;
        for (int i = -8; i <= 8; ++i)
            for (int j = -8; j <= 8; ++j) {
                const double r2 = (i * i + j * j) * double(spacing) * spacing, h2 = double(m_q.h) * m_q.h;
                if (r2 < h2)
                    lattice += 4.0 / (3.14159265358979 * std::pow(double(m_q.h), 8)) * std::pow(h2 - r2, 3);
            }
        m_q.mass = float(m_q.restDensity / lattice);
        m_q.gridW = int(std::ceil(m_q.width / m_q.h));
        m_q.gridH = int(std::ceil(m_q.height / m_q.h));
        m_q = withScales(m_q);
        const int columns = int(number(o, "columns", 1, count, file));
        const int rows = (count + columns - 1) / columns;
        if (columns * spacing > 0.9 * m_q.width || rows * spacing > 0.9 * m_q.height
)
            fail("Malformed data file fluid.json: the particles do not fit the box");
        if (double(m_q.gridW) * m_q.gridH > double(kMaxCells))
            fail("Malformed data file fluid.json: the box has more than " + std::to_string(kMaxCells)
                 + " cells of the smoothing length");
        m_state = initialState(count, columns, spacing, unsigned(number(o, "seed", 0, 4294967295.0, file)));
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "sph.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_q, m_state, m_substeps);
    }

private:
    Params m_q{};
    State m_state;
    int m_substeps = 4;
};

} // namespace

} // namespace wl::fluid

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::fluid::Fluid)
