// cl_fluid_64k: 65,536 particles of an SPH fluid with a grid neighbour search, in frames per
// second.

#include "sph.h"
#include "workload.h"

#include <algorithm>
#include <cmath>

namespace wl::fluid {

namespace {

class Work : public DeviceWork
{
public:
    Work(Device& device, const Params& q, const State& start, int substeps)
        : DeviceWork(device), m_q(q), m_start(start), m_n(start.pos.size() / 2), m_substeps(substeps),
          m_count(device.kernel("countCells")), m_scan(device.kernel("scanCells")), m_scatter(device.kernel("scatter")),
          m_density(device.kernel("density")), m_forces(device.kernel("forces"))
    {
        m_cells = size_t(q.gridW) * size_t(q.gridH);
        for (auto& b : m_pos)
            b = device.buffer(m_n * sizeof(cl_float2));
        for (auto& b : m_vel)
            b = device.buffer(m_n * sizeof(cl_float2));
        m_cell = device.buffer(m_n * sizeof(cl_int));
        m_rank = device.buffer(m_n * sizeof(cl_int));
        m_sorted = device.buffer(m_n * sizeof(cl_int));
        m_rhoP = device.buffer(m_n * sizeof(cl_float2));
        m_counts = device.buffer(m_cells * sizeof(cl_int));
        m_startOf = device.buffer((m_cells + 1) * sizeof(cl_int));
        m_shownPos.resize(m_n * 2);
        m_shownVel.resize(m_n * 2);
    }

    void verify() override
    {
        reset();
        cl_event last = nullptr;
        substep(&last);
        Event done(last);
        std::vector<float> rhoP(m_n * 2), vel(m_n * 2);
        device.read(m_rhoP, rhoP.size() * sizeof(float), rhoP.data());
        device.read(m_vel[m_current], vel.size() * sizeof(float), vel.data());
        // A slice of particles, by brute force over all of them.
        for (size_t k = 0; k < 48; ++k) {
            const size_t i = (k * 7877 + 123) % m_n;
            const float rho = referenceDensity(m_start, m_q, i);
            if (!(std::fabs(rhoP[2 * i] - rho) <= 1e-3f * rho + 1e-3f))
                fail("Result check failed: density of particle " + std::to_string(i) + " is "
                     + std::to_string(rhoP[2 * i]) + ", the CPU reference " + std::to_string(rho));
            float v[2];
            referenceStep(m_start, m_q, i, v);
            for (int c = 0; c < 2; ++c)
                if (!(std::fabs(vel[2 * i + size_t(c)] - v[c]) <= 1e-3f * std::fabs(v[c]) + 1e-3f))
                    fail("Result check failed: velocity of particle " + std::to_string(i)
                         + " differs from the CPU reference");
        }
    }

    void prepare() override { reset(); }

    double enqueueStep(cl_event* done) override
    {
        for (int s = 0; s < m_substeps; ++s)
            substep(s + 1 == m_substeps ? done : nullptr);
        return 1.0;
    }

    void fetch() override
    {
        device.read(m_pos[m_current], m_shownPos.size() * sizeof(float), m_shownPos.data());
        device.read(m_vel[m_current], m_shownVel.size() * sizeof(float), m_shownVel.data());
    }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // Splatted into a picture of the box, two pixels per smoothing length, whiter where
        // faster.
        const int pw = int(m_q.width / m_q.h * 2), ph = int(m_q.height / m_q.h * 2);
        m_picture.assign(size_t(pw) * size_t(ph) * 4, 0);
        for (size_t k = 0; k < size_t(pw) * size_t(ph); ++k) {
            m_picture[4 * k] = 14;
            m_picture[4 * k + 1] = 18;
            m_picture[4 * k + 2] = 26;
            m_picture[4 * k + 3] = 255;
        }
        for (size_t i = 0; i < m_n; ++i) {
            const int x = int(m_shownPos[2 * i] / m_q.h * 2), y = ph - 1 - int(m_shownPos[2 * i + 1] / m_q.h * 2);
            if (x < 0 || x >= pw || y < 0 || y >= ph)
                continue;
            const float speed = std::min(1.0f, std::hypot(m_shownVel[2 * i], m_shownVel[2 * i + 1]) / 20.0f);
            uint8_t* p = &m_picture[(size_t(y) * size_t(pw) + size_t(x)) * 4];
            p[0] = uint8_t(30 + 225 * speed);
            p[1] = uint8_t(90 + 165 * speed);
            p[2] = uint8_t(200 + 55 * speed);
        }
        canvas.show(m_picture.data(), pw, ph, surfaceWidth, surfaceHeight);
    }

private:
    void reset()
    {
        m_current = 0;
        device.write(m_pos[0], m_start.pos.size() * sizeof(float), m_start.pos.data());
        device.write(m_vel[0], m_start.vel.size() * sizeof(float), m_start.vel.data());
    }

    void substep(cl_event* last)
    {
        const int zero = 0;
        WL_CHECK(clEnqueueFillBuffer(device.queue, m_counts, &zero, sizeof zero, 0, m_cells * sizeof(cl_int), 0,
                                     nullptr, nullptr));
        const size_t n = m_n;
        setArgs(m_count, m_pos[m_current], m_cell, m_rank, m_counts, m_q);
        device.run(m_count, {n});
        setArgs(m_scan, m_counts, m_startOf, int(m_cells));
        device.run(m_scan, {256}, {256});
        setArgs(m_scatter, m_cell, m_rank, m_startOf, m_sorted);
        device.run(m_scatter, {n});
        setArgs(m_density, m_pos[m_current], m_startOf, m_sorted, m_rhoP, m_q);
        device.run(m_density, {n});
        const int next = 1 - m_current;
        setArgs(m_forces, m_pos[m_current], m_vel[m_current], m_startOf, m_sorted, m_rhoP, m_pos[next], m_vel[next], m_q);
        device.run(m_forces, {n}, {}, last);
        m_current = next;
    }

    const Params m_q;
    const State& m_start;
    const size_t m_n;
    const int m_substeps;
    size_t m_cells = 0;
    Kernel m_count, m_scan, m_scatter, m_density, m_forces;
    Buffer m_pos[2], m_vel[2], m_cell, m_rank, m_sorted, m_rhoP, m_counts, m_startOf;
    int m_current = 0;
    std::vector<float> m_shownPos, m_shownVel;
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
        const int columns = int(number(o, "columns", 1, count, file));
        const int rows = (count + columns - 1) / columns;
        if (columns * spacing > 0.9 * m_q.width || rows * spacing > 0.9 * m_q.height
            || double(m_q.gridW) * m_q.gridH > 1 << 24)
            fail("Malformed data file fluid.json: the particles do not fit the box");
        m_state = initialState(count, columns, spacing, m_q, unsigned(number(o, "seed", 0, 4294967295.0, file)));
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
