// cl_fluid_64k: 65,536 particles of an SPH fluid with a grid neighbour search, shared among
// tanks of the same box that run side by side, in frames per second.

#include "sph.h"
#include "workload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

namespace wl::fluid {

namespace {

// As in sph.cl.
constexpr size_t kScanGroup = 256, kScanBlock = 32, kMaxBlocks = 8192;
constexpr size_t kMaxCells = kScanBlock * kMaxBlocks;
// Particles a work-item of the scatter (SCATTER_ROUNDS in sph.cl): few work-groups a tank,
// as each scans the blocks' totals; the other tanks' kernels keep the other threads busy.
constexpr size_t kScatterRounds = 8;
// Bounds of the measured state, as multiples of the start's energy and of the rest density.
constexpr double kEnergyBound = 3.0;
constexpr float kDensityBound = 5.0f;
constexpr size_t kGroup = 128; // work-items per group of the particle kernels
constexpr size_t kPad = 8;    // the planes' padding for the last read of eight
// The kept frame against the reference (checkKeptFrame): every particle within the second
// position bound, and all but one in kFrameOffShare within the first of both (a fluid pressed
// hard, by strong gravity and walls that keep their speed, holds a few close pairs in a thousand,
// whose steep pressures part two legal orders of the same sums first); a particle that
// may meet a wall in the frame within what a bounce in one sum alone allows
// (Work::allowance()), and not counted among those. The second velocity bound is what the
// allowance adds to at a wall.
constexpr double kFramePosition[2] = {1e-4, 5e-3}, kFrameVelocity[2] = {1e-2, 0.5};
constexpr size_t kFrameOffShare = 100;
// Every measured frame of every tank is checked at the particles that end it within
// kSpotRadius smoothing lengths of a particle drawn once it is complete: its substeps redone
// on the CPU from the frame's start for every particle that can reach them (by a smoothing
// length and the farthest a particle moves, each substep). Each within the second of the
// position bounds above (or at a wall within what a bounce allows), and at least half of those
// away from the walls within the first of both, less the spread of a count of so few (where two
// particles nearly touch, a few of them are off by more, and near each other).
constexpr float kSpotRadius = 1.5f;
// The frames whose spot particles a run keeps (some 30 KB each): beyond, as many drawn at
// random among them. Their frames' start and end copies are read into one of kSpotStaging
// host copies, and the particles taken from there once the read is complete.
constexpr size_t kSpotFrames = 1024, kSpotStaging = 4;

size_t roundUp(size_t n, size_t multiple)
{
    return (n + multiple - 1) / multiple * multiple;
}

std::string particleText(size_t k)
{
    return "particle " + std::to_string(k);
}

// One tank: its particles, their cells and the substep's planes, on a lane of its own.
struct Tank
{
    size_t first = 0, n = 0; // its particles within the frame's copies
    const State* start = nullptr;
    Buffer state, cell, rank, counts, cellStart;
    Buffer planes[6]; // sorted by cell: x, y, vx, vy, pressure, 1 / density
    // Every frame's state at its start and at its end, copied by the frame's own commands, by
    // output set, and one more pair for the kept frame.
    Buffer atStart[DeviceWork::kOutputSets + 1], atEnd[DeviceWork::kOutputSets + 1];
    Kernel scatter, density, forces;
    double startEnergy = 0;
};

class Work : public DeviceWork
{
public:
    Work(Device& device, const Params& q, const std::vector<State>& tanks, int substeps, double settlingFrames)
        : DeviceWork(device), m_q(q), m_substeps(substeps), m_settlingFrames(settlingFrames), m_tanks(tanks.size())
    {
        m_cells = size_t(q.gridW) * size_t(q.gridH);
        m_blocks = (m_cells + kScanBlock - 1) / kScanBlock;
        for (size_t t = 0; t < tanks.size(); ++t) {
            Tank& tank = m_tanks[t];
            tank.start = &tanks[t];
            tank.first = m_n;
            tank.n = tanks[t].pos.size() / 2;
            m_n += tank.n;
            tank.scatter = device.kernel("scatter");
            tank.density = device.kernel("density");
            tank.forces = device.kernel("forces");
            tank.state = device.buffer(tank.n * sizeof(cl_float4));
            for (int k = 0; k <= kOutputSets; ++k) {
                tank.atStart[k] = device.buffer(tank.n * sizeof(cl_float4));
                tank.atEnd[k] = device.buffer(tank.n * sizeof(cl_float4));
            }
            tank.cell = device.buffer(tank.n * sizeof(cl_int));
            tank.rank = device.buffer(tank.n * sizeof(cl_int));
            tank.counts = device.buffer(m_blocks * kScanBlock * sizeof(cl_int));
            tank.cellStart = device.buffer((m_cells + 1) * sizeof(cl_int));
            const std::vector<float> zeros(tank.n + kPad, 0.0f);
            for (Buffer& plane : tank.planes)
                plane = device.buffer(zeros.size() * sizeof(float), CL_MEM_READ_WRITE, zeros.data());
            Buffer *p = tank.planes;
            const int n = int(tank.n), cells = int(m_cells), countSize = int(m_blocks * kScanBlock);
            setArgs(tank.scatter, tank.state, tank.cell, tank.rank, tank.counts, n, cells, tank.cellStart, p[0], p[1],
                    p[2], p[3]);
            setArgs(tank.density, p[0], p[1], tank.cellStart, p[4], p[5], tank.counts, countSize, n, m_q);
            setArgs(tank.forces, p[0], p[1], p[2], p[3], p[4], p[5], tank.cellStart, tank.state, tank.cell, tank.rank,
                    tank.counts, n, m_q);
            tank.startEnergy = energy(initialParticles(tank));
        }
        for (auto& copy : m_shown)
            copy.resize(m_n);
    }

    void prepare() override
    {
        for (size_t t = 0; t < m_tanks.size(); ++t)
            reset(m_tanks[t], int(t));
        device.useLane(0);
        m_spots.clear();
        m_staging.clear();
        m_staging.resize(kSpotStaging);
        for (Staging& staging : m_staging) {
            staging.done.resize(m_tanks.size());
            staging.centre.resize(m_tanks.size());
        }
    }

    double settlingWork() const override { return m_settlingFrames; }

    double enqueueStep(int set, cl_event* done) override
    {
        // One frame of every tank, each evolving in place from the frame before, on its own
        // lane: the tanks are independent, so the device runs one tank's substep while the
        // other's next waits for its last. Its state at the start and at the end go to the
        // output set's copies, for the check of the frame that the run keeps.
        if (measuring() && !m_measured) {
            m_measured = true;
            for (size_t t = 0; t < m_tanks.size(); ++t)
                stir(m_tanks[t], int(t));
            m_stirred = digest(m_start);
            m_start = {};
        }
        std::vector<cl_event> last(m_tanks.size(), nullptr);
        for (size_t t = 0; t < m_tanks.size(); ++t) {
            Tank& tank = m_tanks[t];
            const size_t bytes = tank.n * sizeof(cl_float4);
            device.useLane(int(t));
            device.copy(tank.state, tank.atStart[set], bytes);
            for (int s = 0; s < m_substeps; ++s)
                substep(tank, nullptr);
            device.copy(tank.state, tank.atEnd[set], bytes, &last[t]);
        }
        device.joinLanes(last, done);
        m_frameOf[set] = measuring() ? m_frames++ : 0;
        return 1.0;
    }

    // The frame's start and end copies into a host copy, with a particle of each tank drawn
    // now: the spot particles are taken around it once the copies have arrived.
    void spot(int set) override
    {
        harvest(false);
        Staging* free = nullptr;
        for (Staging& staging : m_staging)
            if (!staging.busy && !free)
                free = &staging;
        if (!free) {
            // The oldest, queued behind the steps completed before: arrived or about to.
            free = &*std::min_element(m_staging.begin(), m_staging.end(),
                                      [](const Staging& a, const Staging& b) { return a.order < b.order; });
            take(*free, true);
        }
        Staging& to = *free;
        to.start.resize(m_n);
        to.end.resize(m_n);
        to.frame = m_frameOf[set];
        to.order = ++m_stagingOrder;
        to.busy = true;
        for (size_t t = 0; t < m_tanks.size(); ++t) {
            Tank& tank = m_tanks[t];
            const size_t bytes = tank.n * sizeof(cl_float4);
            to.centre[t] = pick(tank.n);
            device.useLane(int(t));
            device.readAsync(tank.atStart[set], bytes, to.start.data() + tank.first);
            device.readAsync(tank.atEnd[set], bytes, to.end.data() + tank.first, to.done[t].out());
        }
        device.useLane(0);
    }

    // Every spot particle against the CPU reference, once the measured frames are seen to
    // follow each other from the start the run drew.
    void checkSpots() override
    {
        harvest(true);
        checkChain();
        const auto& entries = m_spots.entries();
        forEach(entries.size(), [&](size_t k) { checkSpot(entries[k].record); });
    }

    void keep(int set) override
    {
        for (Tank& tank : m_tanks) {
            std::swap(tank.atStart[set], tank.atStart[kKept]);
            std::swap(tank.atEnd[set], tank.atEnd[kKept]);
        }
        m_frameOf[kKept] = m_frameOf[set];
    }

    void enqueueFetch(int, int copy, cl_event* done) override
    {
        std::vector<cl_event> read(m_tanks.size(), nullptr);
        for (size_t t = 0; t < m_tanks.size(); ++t) {
            device.useLane(int(t));
            device.readAsync(m_tanks[t].state, m_tanks[t].n * sizeof(cl_float4), m_shown[copy].data() + m_tanks[t].first,
                             &read[t]);
        }
        device.joinLanes(read, done);
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // The tanks side by side, each splatted into a picture of its box, two pixels per
        // smoothing length, whiter where faster.
        const std::vector<cl_float4>& shown = m_shown[copy];
        const int tw = int(m_q.width / m_q.h * 2), pw = tw * int(m_tanks.size()), ph = int(m_q.height / m_q.h * 2);
        m_picture.resize(size_t(pw) * size_t(ph) * 4);
        for (size_t k = 0; k < size_t(pw) * size_t(ph); ++k) {
            m_picture[4 * k] = 14;
            m_picture[4 * k + 1] = 18;
            m_picture[4 * k + 2] = 26;
            m_picture[4 * k + 3] = 255;
        }
        for (size_t t = 0; t < m_tanks.size(); ++t)
            for (size_t i = m_tanks[t].first; i < m_tanks[t].first + m_tanks[t].n; ++i) {
                const cl_float4& p = shown[i];
                const int x = int(p.s[0] / m_q.h * 2), y = ph - 1 - int(p.s[1] / m_q.h * 2);
                if (x < 0 || x >= tw || y < 0 || y >= ph)
                    continue;
                const float speed = std::min(1.0f, std::hypot(p.s[2], p.s[3]) / 20.0f);
                uint8_t* c = &m_picture[(size_t(y) * size_t(pw) + t * size_t(tw) + size_t(x)) * 4];
                c[0] = uint8_t(30 + 225 * speed);
                c[1] = uint8_t(90 + 165 * speed);
                c[2] = uint8_t(200 + 55 * speed);
            }
        canvas.show(m_picture.data(), pw, ph, surfaceWidth, surfaceHeight);
    }

    void checkMeasured() override
    {
        m_frameFlops = 0;
        for (size_t t = 0; t < m_tanks.size(); ++t) {
            device.useLane(int(t));
            checkTank(m_tanks[t], t);
            checkKeptFrame(m_tanks[t], t);
        }
        device.useLane(0);
    }

    Rate rate() const override
    {
        return {m_frameFlops, "GFLOPS",
                "float operations of the density (9) and force (23) terms of every candidate pair of the 3 x 3 "
                "cells around a particle, a square root or divide one, over a frame's substeps of every tank, with "
                "the pairs counted in the last measured state"};
    }

private:
    static constexpr int kKept = kOutputSets;

    // How far a particle of the kernels' frame may be from the reference's where both sums are
    // right. The two sum the same terms in other orders, and a particle whose step ends next
    // to a wall, a rounding beyond it in one and short of it in the other, bounces there in
    // one alone: from that substep on its velocity differs by up to (1 + damping) times its
    // speed into the wall, until the other bounces too, and its place by up to that over each
    // substep left, while its neighbours' pressures follow the two places. Its speed into the
    // wall is at most the fastest of its speeds at the frame's start and (undamped) at its
    // end, and what gravity adds over the frame; it meets a wall only if it starts or ends the
    // frame within its substeps at that speed of one, and a neighbour it pushes within a
    // smoothing length more. Elsewhere the bounds of the arithmetic alone (kFramePosition,
    // kFrameVelocity).
    struct Allowance
    {
        bool wall = false;
        double position = 0, velocity = 0;
    };
    Allowance allowance(const cl_float4& got, const State& start, const State& want, size_t j) const
    {
        const auto speed = [](double vx, double vy) { return std::hypot(vx, vy); };
        const double frame = double(m_substeps) * double(m_q.dt);
        const double into = std::max(speed(start.vel[2 * j], start.vel[2 * j + 1]),
                                     std::max(speed(got.s[2], got.s[3]), speed(want.vel[2 * j], want.vel[2 * j + 1]))
                                         / double(m_q.damping))
                            + frame * std::fabs(double(m_q.gravity));
        const auto fromWall = [&](double x, double y) {
            return std::min({x, double(m_q.width) - x, y, double(m_q.height) - y});
        };
        const double nearest = std::min({fromWall(start.pos[2 * j], start.pos[2 * j + 1]),
                                         fromWall(want.pos[2 * j], want.pos[2 * j + 1]), fromWall(got.s[0], got.s[1])});
        Allowance a;
        a.wall = nearest <= frame * into + double(m_q.h) + kFramePosition[1];
        a.velocity = a.wall ? (1.0 + double(m_q.damping)) * into + kFrameVelocity[1] : kFrameVelocity[1];
        a.position = a.wall ? (1.0 + double(m_q.damping)) * into * (frame + double(m_q.dt)) + kFramePosition[1]
                            : kFramePosition[1];
        return a;
    }

    // A measured frame's particles of one tank around a particle drawn once it was complete:
    // at its start every particle that can reach kSpotRadius of it by its end, and at its end
    // those there (with their places in the end copy).
    struct Spot
    {
        uint64_t frame = 0;
        size_t tank = 0;
        float x = 0, y = 0;
        float reach = 0; // how far from (x, y) a particle at the frame's start may reach the spot
        std::vector<cl_float4> start, end;
        std::vector<uint32_t> endAt;
    };
    // A host copy of a frame's start and end, all tanks, and the particle drawn in each.
    struct Staging
    {
        std::vector<cl_float4> start, end;
        std::vector<Event> done; // the end copy's read, by tank
        std::vector<size_t> centre;
        uint64_t frame = 0, order = 0;
        bool busy = false;
    };

    // The spot particles of the host copies whose reads are complete (with `wait`, of all).
    void harvest(bool wait)
    {
        for (Staging& staging : m_staging)
            if (staging.busy)
                take(staging, wait);
    }

    void take(Staging& staging, bool wait)
    {
        for (Event& done : staging.done) {
            cl_event e = done.get();
            if (!e)
                continue;
            if (wait) {
                clWaitForEvents(1, &e);
            } else {
                cl_int status = CL_COMPLETE;
                clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
                if (status > CL_COMPLETE)
                    return;
            }
        }
        staging.busy = false;
        if (m_chain.size() <= staging.frame)
            m_chain.resize(staging.frame + 1);
        m_chain[staging.frame] = {true, digest(staging.start), digest(staging.end)};
        for (size_t t = 0; t < m_tanks.size(); ++t) {
            const Tank& tank = m_tanks[t];
            const cl_float4* start = staging.start.data() + tank.first;
            const cl_float4* end = staging.end.data() + tank.first;
            const cl_float4 centre = start[staging.centre[t]];
            // A particle moves at most about its speed for a substep: the fastest of the tank's
            // at the frame's start, with room to speed up.
            float fastest2 = 0;
            for (size_t i = 0; i < tank.n; ++i)
                fastest2 = std::max(fastest2, start[i].s[2] * start[i].s[2] + start[i].s[3] * start[i].s[3]);
            const float fastest = std::sqrt(fastest2);
            const float h = m_q.h, spot = kSpotRadius * h;
            const float reach = spot + 0.5f * h + float(m_substeps) * (h + 1.5f * fastest * m_q.dt + 0.05f * h);
            auto* entry = m_spots.add([this](size_t n) { return pick(n); });
            Spot& s = entry->record;
            s.frame = staging.frame;
            s.tank = t;
            s.x = centre.s[0];
            s.y = centre.s[1];
            s.reach = reach;
            s.start.clear();
            s.end.clear();
            s.endAt.clear();
            const auto within = [&](const cl_float4& p, float r) {
                const float dx = p.s[0] - s.x, dy = p.s[1] - s.y;
                return dx * dx + dy * dy <= r * r;
            };
            for (size_t i = 0; i < tank.n; ++i) {
                if (within(start[i], reach))
                    s.start.push_back(start[i]);
                if (within(end[i], spot)) {
                    s.end.push_back(end[i]);
                    s.endAt.push_back(uint32_t(i));
                }
            }
        }
    }

    // The spot's end particles against its start's substeps on the CPU: each matched with the
    // reference's nearest, which no other may share, and none of the reference's well inside
    // the spot left without one.
    void checkSpot(const Spot& spot) const
    {
        const std::string of = m_tanks.size() > 1 ? " of tank " + std::to_string(spot.tank + 1) : std::string();
        const std::string where = of + " after measured frame " + std::to_string(spot.frame);
        State s;
        for (const cl_float4& p : spot.start) {
            s.pos.insert(s.pos.end(), {p.s[0], p.s[1]});
            s.vel.insert(s.vel.end(), {p.s[2], p.s[3]});
        }
        // Only what can still reach the spot by the frame's end is redone at each substep: the
        // spot's reach at the frame's start, less a substep's travel for each substep done.
        const float h = m_q.h;
        const float travel = (spot.reach - kSpotRadius * h - 0.5f * h) / float(std::max(m_substeps, 1));
        const State want = referenceSubstepsAround(s, m_q, m_substeps, spot.x, spot.y,
                                                   [&](int k) { return spot.reach - float(k) * travel + h; });
        const double radius = double(kSpotRadius) * m_q.h;
        std::vector<size_t> near;
        size_t inside = 0;
        for (size_t j = 0; j < spot.start.size(); ++j) {
            const double d = std::hypot(want.pos[2 * j] - double(spot.x), want.pos[2 * j + 1] - double(spot.y));
            if (d <= radius + 0.25 * m_q.h)
                near.push_back(j);
            inside += d <= radius - kFramePosition[1];
        }
        std::vector<char> taken(spot.start.size(), 0);
        size_t off = 0, firstOff = 0, counted = 0;
        for (size_t i = 0; i < spot.end.size(); ++i) {
            const cl_float4& p = spot.end[i];
            double best = HUGE_VAL;
            size_t partner = spot.start.size();
            for (size_t j : near) {
                const double d = std::hypot(double(p.s[0]) - want.pos[2 * j], double(p.s[1]) - want.pos[2 * j + 1]);
                if (d < best) {
                    best = d;
                    partner = j;
                }
            }
            const double velocity = partner < spot.start.size()
                                        ? std::hypot(double(p.s[2]) - want.vel[2 * partner],
                                                     double(p.s[3]) - want.vel[2 * partner + 1])
                                        : HUGE_VAL;
            const bool shared = partner < spot.start.size() && taken[partner];
            // Within what the arithmetic allows, where a particle at a wall may have bounced in
            // one sum alone (allowance()).
            const Allowance allowed = partner < spot.start.size() ? allowance(p, s, want, partner) : Allowance{};
            if (shared || !(best <= allowed.position) || !(velocity <= (allowed.wall ? allowed.velocity : HUGE_VAL))
                || !std::isfinite(velocity))
                fail("Result check failed: " + particleText(spot.endAt[i]) + where
                     + " differs from the CPU reference: "
                     + (shared ? std::string("its nearest particle there is another's nearest too")
                               : "its nearest particle there is " + std::to_string(best) + " away and "
                                     + std::to_string(velocity) + " off in velocity"));
            taken[partner] = 1;
            // Away from the walls, at most half of them beyond the first bounds: those of close
            // particles, whose pressures are steepest. At a wall a particle's bounce in one sum
            // alone may take its neighbours there with it.
            if (allowed.wall)
                continue;
            ++counted;
            if (best > kFramePosition[0] || !(velocity <= kFrameVelocity[0]))
                firstOff = off++ ? firstOff : spot.endAt[i];
        }
        // Half of them, and the spread of a count of so few beyond: a spot mostly at the walls
        // counts a few particles only, of which a legal run may have more than half off.
        if (double(off) > 0.5 * double(counted) + std::sqrt(double(counted)))
            fail("Result check failed: " + particleText(firstOff) + where + " and " + std::to_string(off - 1)
                 + " more of the " + std::to_string(counted) + " around it away from the walls differ from the CPU reference by more than "
                 + std::to_string(kFramePosition[0]) + " in position or " + std::to_string(kFrameVelocity[0])
                 + " in velocity");
        if (spot.end.size() < inside)
            fail("Result check failed: the particles" + where + " around (" + std::to_string(spot.x) + ", "
                 + std::to_string(spot.y) + ") are " + std::to_string(spot.end.size()) + ", where the CPU reference has "
                 + std::to_string(inside));
    }

    // Every particle of the kept frame, its substeps redone on the CPU from the frame's start.
    // The reference sums in another order, and each substep carries the roundings of those
    // before it into the pressures of the next: within a frame of 8 substeps they stay some
    // 1e-5 in position and 1e-3 in velocity, a few particles (two nearly touching, whose
    // pressure is steepest) some 30 times that, while a substep moves the fluid's particles by
    // their speed over 500 and changes it by their acceleration over 500 (by 0.12 from gravity
    // alone here).
    void checkKeptFrame(Tank& tank, size_t t)
    {
        const std::string of = m_tanks.size() > 1 ? " of tank " + std::to_string(t + 1) : std::string();
        std::vector<cl_float4> start(tank.n), end(tank.n);
        device.read(tank.atStart[kKept], start.size() * sizeof(cl_float4), start.data());
        device.read(tank.atEnd[kKept], end.size() * sizeof(cl_float4), end.data());
        State s;
        for (const cl_float4& p : start) {
            s.pos.insert(s.pos.end(), {p.s[0], p.s[1]});
            s.vel.insert(s.vel.end(), {p.s[2], p.s[3]});
        }
        const State want = referenceSubsteps(s, m_q, m_substeps, [this](size_t n, const std::function<void(size_t)>& f) {
            forEach(n, f);
        });
        // The kernels keep the particles sorted by cell, in an order of their own that each
        // substep changes: each of the kernel's particles is matched with the reference's
        // nearest, which no other may share.
        std::vector<std::vector<size_t>> cells(m_cells);
        for (size_t j = 0; j < tank.n; ++j)
            cells[size_t(cellOf(want.pos[2 * j], want.pos[2 * j + 1]))].push_back(j);
        std::vector<size_t> partner(tank.n, tank.n);
        std::vector<double> posOff(tank.n), velOff(tank.n);
        std::vector<Allowance> allowed(tank.n);
        forEach(tank.n, [&](size_t i) {
            const cl_float4& p = end[i];
            const int c = cellOf(p.s[0], p.s[1]), cx = c % m_q.gridW, cy = c / m_q.gridW;
            double best = HUGE_VAL;
            for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, m_q.gridH - 1); ++y)
                for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, m_q.gridW - 1); ++x)
                    for (size_t j : cells[size_t(y) * size_t(m_q.gridW) + size_t(x)]) {
                        const double d = std::hypot(double(p.s[0]) - want.pos[2 * j], double(p.s[1]) - want.pos[2 * j + 1]);
                        if (d < best) {
                            best = d;
                            partner[i] = j;
                        }
                    }
            posOff[i] = best;
            velOff[i] = partner[i] < tank.n ? std::hypot(double(p.s[2]) - want.vel[2 * partner[i]],
                                                         double(p.s[3]) - want.vel[2 * partner[i] + 1])
                                            : HUGE_VAL;
            if (partner[i] < tank.n)
                allowed[i] = allowance(p, s, want, partner[i]);
        });
        std::vector<char> taken(tank.n, 0);
        double worstPos = 0, worstVel = 0;
        size_t off = 0;
        for (size_t i = 0; i < tank.n; ++i) {
            const bool shared = partner[i] < tank.n && taken[partner[i]];
            // Within what the arithmetic allows (allowance()); a particle beyond the first bounds
            // counts as one off. Away from the walls its velocity alone counts so too, as in
            // checkSpot(): where two particles nearly touch, their steep pressures part their
            // velocities first, which only reach their places over the substeps left.
            if (shared || partner[i] >= tank.n || !(posOff[i] <= allowed[i].position)
                || !(velOff[i] <= (allowed[i].wall ? allowed[i].velocity : HUGE_VAL)) || !std::isfinite(velOff[i]))
                fail("Result check failed: " + particleText(i) + of + " after measured frame "
                     + std::to_string(m_frameOf[kKept]) + " differs from the CPU reference: "
                     + (shared ? std::string("its nearest particle there is another's nearest too")
                               : "its nearest particle there is " + std::to_string(posOff[i]) + " away and "
                                     + std::to_string(velOff[i]) + " off in velocity"));
            taken[partner[i]] = 1;
            // Counted away from the walls (as in checkSpot()).
            off += !allowed[i].wall && (posOff[i] > kFramePosition[0] || velOff[i] > kFrameVelocity[0]);
            worstPos = std::max(worstPos, posOff[i]);
            worstVel = std::max(worstVel, velOff[i]);
        }
        if (off > tank.n / kFrameOffShare)
            fail("Result check failed: " + std::to_string(off) + " of the " + std::to_string(tank.n) + " particles"
                 + of + " after measured frame " + std::to_string(m_frameOf[kKept])
                 + " away from the walls differ from the CPU reference by more than " + std::to_string(kFramePosition[0])
                 + " in position or " + std::to_string(kFrameVelocity[0]) + " in velocity");
    }

    // What a wrong kernel breaks, in the state the measured substeps left in `tank` and in one
    // substep more from it.
    void checkTank(Tank& tank, size_t t)
    {
        const std::string of = m_tanks.size() > 1 ? " of tank " + std::to_string(t + 1) : std::string();
        std::vector<cl_float4> state(tank.n);
        std::vector<cl_int> counts(m_blocks * kScanBlock);
        device.read(tank.state, state.size() * sizeof(cl_float4), state.data());
        device.read(tank.counts, counts.size() * sizeof(cl_int), counts.data());
        checkInvariants(tank, state, counts, of);

        // One substep more, with every intermediate read back.
        cl_event last = nullptr;
        substep(tank, &last);
        const Event done(last);
        WL_CHECK(clWaitForEvents(1, &last));
        std::vector<float> planes[6];
        for (int p = 0; p < 6; ++p) {
            planes[p].resize(tank.n);
            device.read(tank.planes[p], tank.n * sizeof(float), planes[p].data());
        }
        std::vector<cl_int> cellStart(m_cells + 1);
        std::vector<cl_float4> after(tank.n);
        device.read(tank.cellStart, cellStart.size() * sizeof(cl_int), cellStart.data());
        device.read(tank.state, after.size() * sizeof(cl_float4), after.data());
        checkSort(tank, state, planes, cellStart, of);
        checkDensities(planes[5], of);
        checkAgainstReference(planes, after, of);
        countPairs(cellStart);
    }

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
        m_frameFlops += pairs * (9 + 23) * m_substeps;
    }

    static std::vector<Particle> initialParticles(const Tank& tank)
    {
        std::vector<Particle> p(tank.n);
        const State& s = *tank.start;
        for (size_t i = 0; i < tank.n; ++i)
            p[i] = {s.pos[2 * i], s.pos[2 * i + 1], s.vel[2 * i], s.vel[2 * i + 1]};
        return p;
    }

    // Kinetic and potential energy per unit mass, the potential from the wall that gravity pulls
    // towards (the floor, or the ceiling of a fluid that falls upwards): never negative, so that
    // the bound on its rise holds whichever way gravity points.
    double energy(const std::vector<Particle>& particles) const
    {
        const double g = double(m_q.gravity);
        double e = 0;
        for (const Particle& p : particles)
            e += 0.5 * (double(p.vx) * p.vx + double(p.vy) * p.vy)
                 + std::fabs(g) * (g < 0 ? double(p.y) : double(m_q.height) - double(p.y));
        return e;
    }

    int cellOf(float x, float y) const
    {
        const int cx = std::clamp(int(x / m_q.h), 0, m_q.gridW - 1), cy = std::clamp(int(y / m_q.h), 0, m_q.gridH - 1);
        return cy * m_q.gridW + cx;
    }

    void reset(const Tank& tank, int lane)
    {
        // The starting state and its cell counts, which each substep takes from the one before.
        device.useLane(lane);
        std::vector<cl_float4> state(tank.n);
        std::vector<cl_int> cell(tank.n), rank(tank.n), counts(m_blocks * kScanBlock, 0);
        const std::vector<Particle> start = initialParticles(tank);
        for (size_t i = 0; i < tank.n; ++i) {
            state[i] = {{start[i].x, start[i].y, start[i].vx, start[i].vy}};
            cell[i] = cellOf(start[i].x, start[i].y);
            rank[i] = counts[size_t(cell[i])]++;
        }
        device.write(tank.state, state.size() * sizeof(cl_float4), state.data());
        device.write(tank.cell, cell.size() * sizeof(cl_int), cell.data());
        device.write(tank.rank, rank.size() * sizeof(cl_int), rank.data());
        device.write(tank.counts, counts.size() * sizeof(cl_int), counts.data());
    }

    // A digest of every particle of every tank, in the frame copies' order.
    static uint64_t digest(const std::vector<cl_float4>& particles)
    {
        uint64_t h = 0x9e3779b97f4a7c15u;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(particles.data());
        for (size_t i = 0; i + 8 <= particles.size() * sizeof(cl_float4); i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0x100000001b3u;
            h ^= h >> 29;
        }
        return h;
    }

    // Each measured frame starts where the frame before it ended, the first where the run's
    // start put the particles: what the device gave for the frames is one course of the
    // simulation from the start drawn, not frames made before it was known.
    void checkChain() const
    {
        if (m_chain.empty())
            return;
        if (m_chain[0].seen && m_chain[0].start != m_stirred)
            fail("Result check failed: the first measured frame does not start from the state the measured run "
                 "started with");
        for (size_t f = 1; f < m_chain.size(); ++f)
            if (m_chain[f].seen && m_chain[f - 1].seen && m_chain[f].start != m_chain[f - 1].end)
                fail("Result check failed: measured frame " + std::to_string(f) + " does not start where frame "
                     + std::to_string(f - 1) + " ended");
    }

    // The measured run's start, drawn as it starts: every particle's velocity where the
    // warm-up left it, changed by up to kStir of the fastest speed the checks allow, each
    // component drawn on its own. No two runs then measure the same frames, nor the measured
    // run those the warm-up made; what the particles then do follows from the frames' starts,
    // which the checks take from the device.
    void stir(const Tank& tank, int lane)
    {
        constexpr double kStir = 1e-4;
        constexpr size_t kSteps = 1 << 20;
        const double most = kStir * 2.0 * double(m_q.h) / double(m_q.dt);
        device.useLane(lane);
        std::vector<cl_float4> state(tank.n);
        device.read(tank.state, state.size() * sizeof(cl_float4), state.data());
        for (cl_float4& p : state)
            for (int c = 2; c < 4; ++c)
                p.s[c] += float(most * (2.0 * double(pick(kSteps + 1)) / double(kSteps) - 1.0));
        device.write(tank.state, state.size() * sizeof(cl_float4), state.data());
        device.useLane(0);
        m_start.resize(m_n);
        std::copy(state.begin(), state.end(), m_start.begin() + std::ptrdiff_t(tank.first));
    }

    void substep(const Tank& tank, cl_event* last) const
    {
        device.run(tank.scatter, {roundUp(tank.n, kScanGroup * kScatterRounds) / kScatterRounds}, {kScanGroup});
        device.run(tank.density, {roundUp(tank.n, kGroup)}, {kGroup});
        device.run(tank.forces, {roundUp(tank.n, kGroup)}, {kGroup}, last);
    }

    void checkInvariants(const Tank& tank, const std::vector<cl_float4>& state, const std::vector<cl_int>& counts,
                         const std::string& of) const
    {
        const long long counted = std::accumulate(counts.begin(), counts.end(), 0LL);
        if (counted != (long long)tank.n)
            fail("Result check failed: the cells" + of + " count " + std::to_string(counted) + " particles instead of "
                 + std::to_string(tank.n));
        // The collapsed block's waves die down, so the energy falls to about half the start's
        // within a few hundred frames, the fastest particles well within a cell a substep. A
        // wrong kernel goes far beyond both.
        const double speedBound = 2.0 * m_q.h / m_q.dt;
        std::vector<Particle> particles(tank.n);
        for (size_t i = 0; i < tank.n; ++i) {
            const Particle p{state[i].s[0], state[i].s[1], state[i].s[2], state[i].s[3]};
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
                fail("Result check failed: " + particleText(i) + of + " is not finite after the measured substeps");
            if (p.x < 0 || p.x > m_q.width || p.y < 0 || p.y > m_q.height)
                fail("Result check failed: " + particleText(i) + of + " is outside the box at (" + std::to_string(p.x)
                     + ", " + std::to_string(p.y) + ")");
            const double speed = std::hypot(double(p.vx), double(p.vy));
            if (speed > speedBound)
                fail("Result check failed: " + particleText(i) + of + " moves " + std::to_string(speed)
                     + " a second, more than two cells a substep");
            particles[i] = p;
        }
        const double e = energy(particles);
        if (!(e <= kEnergyBound * tank.startEnergy))
            fail("Result check failed: the fluid's energy" + of + " rose from " + std::to_string(tank.startEnergy)
                 + " to " + std::to_string(e) + ", more than " + std::to_string(int(kEnergyBound)) + " times");
    }

    // The substep's planes are the state it started from, sorted by cell.
    void checkSort(const Tank& tank, const std::vector<cl_float4>& state, const std::vector<float> (&planes)[6],
                   const std::vector<cl_int>& cellStart, const std::string& of) const
    {
        using Key = std::array<float, 4>;
        std::vector<Key> before(tank.n), sorted(tank.n);
        for (size_t i = 0; i < tank.n; ++i) {
            before[i] = {state[i].s[0], state[i].s[1], state[i].s[2], state[i].s[3]};
            sorted[i] = {planes[0][i], planes[1][i], planes[2][i], planes[3][i]};
        }
        std::sort(before.begin(), before.end());
        std::vector<Key> again = sorted;
        std::sort(again.begin(), again.end());
        if (before != again)
            fail("Result check failed: sorting the particles" + of + " by cell lost or changed some of them");
        if (cellStart[0] != 0 || cellStart[m_cells] != cl_int(tank.n))
            fail("Result check failed: the cells' ranges" + of + " do not cover the particles");
        for (size_t c = 0; c < m_cells; ++c)
            if (cellStart[c + 1] < cellStart[c])
                fail("Result check failed: the cells' ranges" + of + " are out of order");
        for (size_t k = 0; k < tank.n; ++k) {
            const float x = sorted[k][0] / m_q.h, y = sorted[k][1] / m_q.h;
            // On a cell's edge the device's division may round the other way.
            if (std::fabs(x - std::round(x)) < 1e-4f || std::fabs(y - std::round(y)) < 1e-4f)
                continue;
            const size_t c = size_t(cellOf(sorted[k][0], sorted[k][1]));
            if (cl_int(k) < cellStart[c] || cl_int(k) >= cellStart[c + 1])
                fail("Result check failed: " + particleText(k) + of + " is sorted outside its cell");
        }
    }

    void checkDensities(const std::vector<float>& invDensity, const std::string& of) const
    {
        // A particle alone counts itself; where the sloshing fluid is squeezed most, it
        // reaches about three times the rest density.
        const float self = m_q.mass * 4.0f / (3.14159265f * std::pow(m_q.h, 2.0f));
        const float lo = self * (1 - 1e-4f), hi = kDensityBound * std::max(m_q.restDensity, self);
        for (size_t k = 0; k < invDensity.size(); ++k) {
            const float rho = 1.0f / invDensity[k];
            if (!(rho >= lo && rho <= hi))
                fail("Result check failed: the density of " + particleText(k) + of + " is " + std::to_string(rho)
                     + ", outside " + std::to_string(lo) + " to " + std::to_string(hi));
        }
    }

    // Sampled particles of that substep against the CPU reference: spread over the fluid, and
    // those closest to crossing each wall.
    void checkAgainstReference(const std::vector<float> (&planes)[6], const std::vector<cl_float4>& after,
                               const std::string& of) const
    {
        const size_t n = after.size();
        State s;
        s.pos.resize(2 * n);
        s.vel.resize(2 * n);
        for (size_t k = 0; k < n; ++k) {
            s.pos[2 * k] = planes[0][k];
            s.pos[2 * k + 1] = planes[1][k];
            s.vel[2 * k] = planes[2][k];
            s.vel[2 * k + 1] = planes[3][k];
        }
        std::vector<size_t> samples;
        for (size_t k = 0; k < 40; ++k)
            samples.push_back((k * 7877 + 123) % n);
        const float dt = m_q.dt;
        const std::function<float(size_t)> beyond[] = {
            [&](size_t k) { return planes[0][k] + dt * planes[2][k]; },
            [&](size_t k) { return m_q.width - planes[0][k] - dt * planes[2][k]; },
            [&](size_t k) { return planes[1][k] + dt * planes[3][k]; },
            [&](size_t k) { return m_q.height - planes[1][k] - dt * planes[3][k]; },
        };
        for (const auto& distance : beyond) {
            std::vector<size_t> order(n);
            std::iota(order.begin(), order.end(), size_t(0));
            const size_t closest = std::min<size_t>(6, n);
            std::partial_sort(order.begin(), order.begin() + closest, order.end(),
                              [&](size_t a, size_t b) { return distance(a) < distance(b); });
            samples.insert(samples.end(), order.begin(), order.begin() + closest);
        }
        for (size_t k : samples) {
            stopPoint();
            const float rho = referenceDensity(s, m_q, k), got = 1.0f / planes[5][k];
            if (!(std::fabs(got - rho) <= 1e-3f * rho + 1e-3f))
                fail("Result check failed: the density of " + particleText(k) + of + " is " + std::to_string(got)
                     + ", the CPU reference " + std::to_string(rho));
            const Particle want = referenceStep(s, m_q, k);
            const cl_float4& p = after[k];
            const auto near = [](float a, float b, float relative, float absolute) {
                return std::fabs(a - b) <= relative * std::fabs(b) + absolute;
            };
            if (!near(p.s[2], want.vx, 1e-3f, 1e-3f) || !near(p.s[3], want.vy, 1e-3f, 1e-3f))
                fail("Result check failed: the velocity of " + particleText(k) + of
                     + " after a substep differs from the CPU reference");
            if (!near(p.s[0], want.x, 1e-6f, 1e-4f) || !near(p.s[1], want.y, 1e-6f, 1e-4f))
                fail("Result check failed: the position of " + particleText(k) + of
                     + " after a substep differs from the CPU reference");
        }
    }

    const Params m_q;
    const int m_substeps;
    const double m_settlingFrames; // the frames before the steps cost what they do later
    size_t m_n = 0; // particles of all tanks
    size_t m_cells = 0, m_blocks = 0;
    std::vector<Tank> m_tanks;
    double m_frameFlops = 0;
    std::vector<cl_float4> m_shown[kHostCopies];
    std::vector<uint8_t> m_picture;
    uint64_t m_frames = 0;                 // measured frames queued
    bool m_measured = false;               // whether the measured run's first frame was queued
    std::vector<cl_float4> m_start;        // the measured run's start, while it is drawn
    uint64_t m_stirred = 0;                // its digest
    // Each measured frame's digests of its start and end copies, once they arrived.
    struct Link
    {
        bool seen = false;
        uint64_t start = 0, end = 0;
    };
    std::vector<Link> m_chain;
    uint64_t m_frameOf[kOutputSets + 1] = {}; // of each output set's last step, and the kept one
    SpotRecords<Spot> m_spots{kSpotFrames};
    std::vector<Staging> m_staging;
    uint64_t m_stagingOrder = 0;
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
        // Older data have one tank.
        const int tanks = o.contains(QLatin1String("tanks")) ? int(number(o, "tanks", 1, 8, file)) : 1;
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
        const int perTank = (count + tanks - 1) / tanks;
        const int columns = int(number(o, "columns", 1, perTank, file));
        const int rows = (perTank + columns - 1) / columns;
        if (columns * spacing > 0.9 * m_q.width || rows * spacing > 0.9 * m_q.height)
            fail("Malformed data file fluid.json: the particles do not fit the box");
        if (double(m_q.gridW) * m_q.gridH > double(kMaxCells))
            fail("Malformed data file fluid.json: the box has more than " + std::to_string(kMaxCells)
                 + " cells of the smoothing length");
        // Each tank from a jitter and stir of its own.
        const unsigned seed = unsigned(number(o, "seed", 0, 4294967295.0, file));
        m_tanks.clear();
        for (int t = 0; t < tanks; ++t)
            m_tanks.push_back(initialState(count / tanks + (t < count % tanks ? 1 : 0), columns, spacing, seed + unsigned(t)));
        // The block collapses and its wave runs into the far wall over its first frames, which
        // cost more than those after (some 10% in the test data's frames 50 to 130): the
        // warm-up runs past them, for twice the time the block's height takes to fall at
        // gravity's pace.
        m_settlingFrames = 0;
        if (m_q.gravity != 0.0f) {
            const double fall = std::sqrt(double(rows) * spacing / std::fabs(double(m_q.gravity)));
            m_settlingFrames = std::ceil(2.0 * fall / (double(m_q.dt) * m_substeps));
        }
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "sph.cl"); }
    std::string buildOptions() const override { return "-DSCATTER_ROUNDS=" + std::to_string(kScatterRounds); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_q, m_tanks, m_substeps, m_settlingFrames);
    }

private:
    Params m_q{};
    std::vector<State> m_tanks;
    int m_substeps = 4;
    double m_settlingFrames = 0;
};

} // namespace

} // namespace wl::fluid

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::fluid::Fluid)
