// cl_opticalflow_tvl1: TV-L1 optical flow between consecutive frames of a clip, in frames
// per second.

#include "tvl1.h"
#include "workload.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>

namespace wl::opticalflow {

namespace {

// The iterations a launch runs at most, which is also the halo its work-groups give up on each
// side (a level that computes no more pixels with the halo of all its iterations runs them in
// one launch), and the regions a work-group may hold in local memory: its rows (one
// work-item each) and its width. Each level takes the region whose tiles, halos included,
// cover it with the fewest pixels.
constexpr int kHalo = 5;
constexpr int kRegionRows[] = {64, 48, 32, 24, 16};
constexpr int kMaxRegionWidth = 128, kRegionWidthStep = 8;
constexpr int kStatePlanes = 10; // of the iterate kernel's local state

// Frames larger than this take the CPU reference of the check too long.
constexpr int kMaxFramePixels = 1920 * 1080;
constexpr int kMinFrameWidth = 192, kMinFrameHeight = 128;

// A step flows several pairs of consecutive frames at once, each launch covering all of them,
// as many as take about kStepMs: a frame pair is some 20 short launches, whose gaps on a fast
// device would otherwise leave it idle for a good part of the time.
constexpr double kStepMs = 200.0;
constexpr int kMaxPairs = 16;
constexpr double kMaxStepBytes = 256.0 * 1024 * 1024; // of the buffers of a step's pairs

// The useful float operations counted for the achieved rate: per pixel and iteration, the
// primal step 20 and the dual step 28; per pixel and warp, the linearisation 83 (square
// roots and divisions count as one). The halos that work-groups compute twice are not
// counted.
constexpr double kFlopsPerIteration = 48, kFlopsPerWarp = 83;

// Each measured step's spot check: a patch of every pair's finest flow, kSpotRows whole rows
// drawn at random (one read behind the step), checked against the CPU reference of its moved
// pair (below). A run keeps at most kMaxSpots of them (some
// 4 KB each at the clip's size): a run of 20 s here keeps them all, a longer one a uniform
// sample of them.
constexpr int kSpotRows = 2;
constexpr size_t kMaxSpots = 16384;
// Every step moves its frames its own way (Frames::passShift() of the step's count), so that
// no step's input repeats in a run: the spots are checked against the references of up to
// kReferences of the moved pairs they show, drawn at random after the run, each computed once.
constexpr size_t kReferences = 64;

class Work : public DeviceWork
{
public:
    Work(Device& device, const Frames& frames, const Parameters& prm)
        : DeviceWork(device), m_frames(frames), m_prm(prm), m_firstLevels(device.kernel("firstLevels")),
          m_halve(device.kernel("halve")), m_iterate(device.kernel("iterate"))
    {
        WL_CHECK(clGetDeviceInfo(device.id, CL_DEVICE_LOCAL_MEM_SIZE, sizeof m_localBytes, &m_localBytes, nullptr));
        WL_CHECK(clGetKernelWorkGroupInfo(m_iterate, device.id, CL_KERNEL_WORK_GROUP_SIZE, sizeof m_groupSize,
                                          &m_groupSize, nullptr));
        allocate(1);
        const size_t n = size_t(frames.width) * size_t(frames.height);
        for (std::vector<qfloat16>& copy : m_copies)
            copy.resize(n * 2);
        m_flow.resize(n * 2);
        m_picture.resize(n * 4);
    }

    void prepare() override
    {
        const double ms = medianMs([&](cl_event* first, cl_event* last) { enqueuePairs(0, 0, first, last); });
        const int most = std::min(kMaxPairs, int(kMaxStepBytes / pairBytes()));
        const int pairs = std::clamp(int(std::lround(kStepMs / std::max(ms, 1e-3))), 1, std::max(most, 1));
        if (pairs != m_pairs)
            allocate(pairs);
        m_index = 0;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        // The clip's pairs in turn, from its start again after its end; but no place of the step
        // gets the pair (and way) that it holds from the set's step before, or from the kept
        // step swapped in, whatever the step's and the clip's numbers of pairs: a step that
        // would start where the set's last did starts one pair on, and in a clip of one pair
        // flows it the other way.
        const int count = m_frames.count - 1;
        if (measuring() && !m_measured) {
            // The measured run's place in the clip and the way its first step moves the frames,
            // drawn now: nothing the warm-up or a run before flowed is asked for again.
            m_measured = true;
            m_index = int(pick(size_t(count)));
            m_steps = pick(size_t(m_frames.width) * size_t(m_frames.height));
        }
        const Set& held = m_sets[set];
        bool backward = false;
        if (m_index == held.frame) {
            if (count > 1)
                m_index = (m_index + 1) % count;
            else
                backward = !held.backward;
        }
        enqueuePairs(set, m_index, nullptr, done, backward, m_frames.passShift(m_steps++));
        clRetainEvent(*done);
        m_stepDone[set].reset(*done);
        m_index = (m_index + m_pairs) % count;
        return m_pairs;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        // The newest pair's flow, read on its lane behind it; done once the whole step is.
        std::vector<qfloat16>& to = m_copies[size_t(copy)];
        const size_t bytes = to.size() * sizeof(qfloat16);
        std::vector<cl_event> ends(2, nullptr);
        device.useLane(m_pairs - 1);
        device.readAsync(m_sets[set].picture, bytes, to.data(), &ends[0], bytes * size_t(m_pairs - 1));
        clRetainEvent(m_stepDone[set]);
        ends[1] = m_stepDone[set];
        device.joinLanes(ends, done);
        m_copyFrame[copy] = pairFrame(m_sets[set].frame, m_pairs - 1) + int(m_sets[set].backward);
        m_copyShift[copy] = m_sets[set].shift;
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // Direction as hue, length as saturation, over the darkened frame: the frame as the
        // clip holds it, each pixel with the flow computed at its place in the moved frame.
        const std::vector<qfloat16>& halves = m_copies[size_t(copy)];
        qFloatFromFloat16(m_flow.data(), halves.data(), qsizetype(halves.size()));
        const uint8_t* grey = m_frames.frame(m_copyFrame[copy]);
        const Frames::Shift shift = m_copyShift[copy];
        const size_t w = size_t(m_frames.width), h = size_t(m_frames.height);
        for (size_t i = 0; i < m_flow.size() / 2; ++i) {
            const size_t x = i % w, y = i / w;
            const size_t moved = (y + h - size_t(shift.dy)) % h * w + (x + w - size_t(shift.dx)) % w;
            const float fx = m_flow[2 * moved], fy = m_flow[2 * moved + 1];
            const float mag = std::min(1.0f, std::sqrt(fx * fx + fy * fy) / 4.0f);
            const float hue = (std::atan2(fy, fx) / 6.2831853f + 0.5f) * 6.0f;
            const float c = mag, xx = c * (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f));
            const int sector = int(hue) % 6;
            float r = 0, g = 0, b = 0;
            switch (sector) {
            case 0: r = c; g = xx; break;
            case 1: r = xx; g = c; break;
            case 2: g = c; b = xx; break;
            case 3: g = xx; b = c; break;
            case 4: r = xx; b = c; break;
            default: r = c; b = xx; break;
            }
            const float base = grey[i] / 255.0f * (1.0f - 0.7f * mag) * 0.8f;
            m_picture[4 * i] = uint8_t(std::min(1.0f, base + r) * 255);
            m_picture[4 * i + 1] = uint8_t(std::min(1.0f, base + g) * 255);
            m_picture[4 * i + 2] = uint8_t(std::min(1.0f, base + b) * 255);
            m_picture[4 * i + 3] = 255;
        }
        canvas.show(m_picture.data(), m_frames.width, m_frames.height, surfaceWidth, surfaceHeight);
    }

    void keep(int set) override { std::swap(m_sets[set], m_sets[kKept]); }

    void spot(int setIndex) override
    {
        ++m_spotStep;
        const Set& set = m_sets[setIndex];
        const size_t w = size_t(m_frames.width), h = size_t(m_frames.height);
        for (int pair = 0; pair < m_pairs; ++pair) {
            auto* entry = m_spots.add([this](size_t n) { return pick(n); });
            Spot* to = &entry->record;
            to->step = m_spotStep;
            to->frame = pairFrame(set.frame, pair);
            to->backward = set.backward;
            to->shift = set.shift;
            to->y = int(pick(h - kSpotRows + 1));
            to->flow.resize(kSpotRows * w * 2);
            // On the pair's lane, which its next step's launches take.
            device.useLane(pair);
            device.readAsync(set.picture, to->flow.size() * sizeof(qfloat16), to->flow.data(), entry->done.out(),
                             (size_t(pair) * w * h + size_t(to->y) * w) * 2 * sizeof(qfloat16));
        }
        device.useLane(0);
    }

    void checkSpots() override
    {
        // The finest flow of up to kReferences of the moved pairs (and ways) that the spots
        // show, drawn now, once each; the spots of those against them.
        const auto& spots = m_spots.entries();
        std::vector<Key> keys;
        for (const auto& entry : spots)
            keys.push_back(keyOf(entry.record));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (size_t i = 0; i < keys.size() && i < kReferences; ++i)
            std::swap(keys[i], keys[i + pick(keys.size() - i)]);
        keys.resize(std::min(keys.size(), kReferences));
        std::sort(keys.begin(), keys.end());
        std::vector<std::vector<float>> want(keys.size());
        forEach(keys.size(), [&](size_t i) {
            want[i] = pairReference(keys[i].frame, keys[i].backward, 0, keys[i].shift)[0].flow;
        });
        size_t off = 0, values = 0;
        const size_t w = size_t(m_frames.width);
        for (const auto& entry : spots) {
            const Spot& s = entry.record;
            const auto at = std::lower_bound(keys.begin(), keys.end(), keyOf(s));
            if (at == keys.end() || !(*at == keyOf(s)))
                continue;
            const std::vector<float>& flow = want[size_t(at - keys.begin())];
            std::vector<float> got(s.flow.size());
            qFloatFromFloat16(got.data(), s.flow.data(), qsizetype(got.size()));
            double worst = 0;
            size_t spotOff = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double d = std::fabs(double(got[i]) - double(flow[size_t(s.y) * w * 2 + i]));
                worst = std::max(worst, std::isnan(d) ? HUGE_VAL : d);
                spotOff += !(d <= kTolerance);
            }
            off += spotOff;
            values += got.size();
            if (!(worst <= kMaxError) || spotOff > got.size() / kSpotOffShare)
                fail("Result check failed: the flow " + pairName(s.frame, s.backward, s.shift) + " in rows "
                     + std::to_string(s.y) + " to " + std::to_string(s.y + kSpotRows - 1) + " of measured step "
                     + std::to_string(s.step) + " differs from the CPU reference by up to " + std::to_string(worst)
                     + " pixels, " + std::to_string(spotOff) + " of " + std::to_string(got.size())
                     + " values by more than " + std::to_string(kTolerance));
        }
        if (off > values / kOffShare)
            fail("Result check failed: the flow of the measured steps' checked rows differs from the CPU reference "
                 "in " + std::to_string(off) + " of " + std::to_string(values) + " values by more than "
                 + std::to_string(kTolerance));
    }

    void checkMeasured() override
    {
        // The kept step's pairs on the CPU: each at the coarsest level, where a pair that was
        // not flowed shows at once, then one of them, drawn at random, at every level and
        // border at its own size.
        const int full = int(pick(size_t(m_pairs)));
        for (int pair = 0; pair < m_pairs; ++pair)
            if (pair != full)
                checkPair(pair, m_prm.levels - 1);
        checkPair(full, 0);
    }

    Rate rate() const override
    {
        double pixels = 0;
        for (const Level& level : m_levels)
            pixels += double(level.w) * double(level.h);
        return {pixels * m_prm.warps * (kFlopsPerWarp + m_prm.iterations * kFlopsPerIteration), "GFLOPS",
                "float operations of the TV-L1 warps and iterations at the pyramid's sizes"};
    }

private:
    // Pair `pair` of the kept step at levels `finest` and coarser against the CPU reference.
    void checkPair(int pair, int finest)
    {
        const Set& set = m_sets[kKept];
        const int a = pairFrame(set.frame, pair);
        const std::vector<LevelFlow> want = pairReference(a, set.backward, finest, set.shift);
        double moving = 0;
        for (size_t l = size_t(finest); l < want.size(); ++l) {
            const Level& level = m_levels[l];
            const size_t n = size_t(level.w) * size_t(level.h);
            std::vector<float> got(2 * n);
            if (l == 0) {
                // What the drawing shows.
                std::vector<qfloat16> halves(2 * n);
                device.read(set.picture, halves.size() * sizeof(qfloat16), halves.data(),
                            halves.size() * sizeof(qfloat16) * size_t(pair));
                qFloatFromFloat16(got.data(), halves.data(), qsizetype(halves.size()));
            } else {
                // Planes of u.x and u.y.
                std::vector<float> planes(2 * n);
                device.read(set.flows[l], planes.size() * sizeof(float), planes.data(),
                            planes.size() * sizeof(float) * size_t(pair));
                for (size_t i = 0; i < n; ++i) {
                    got[2 * i] = planes[i];
                    got[2 * i + 1] = planes[n + i];
                }
            }
            double worst = 0;
            size_t off = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double d = std::fabs(double(got[i]) - double(want[l].flow[i]));
                worst = std::max(worst, std::isnan(d) ? HUGE_VAL : d);
                off += !(d <= kTolerance);
            }
            if (!(worst <= kMaxError) || off > got.size() / kOffShare)
                fail("Result check failed: the flow of pyramid level " + std::to_string(l) + " ("
                     + std::to_string(level.w) + " x " + std::to_string(level.h) + ") " + pairName(a, set.backward, set.shift)
                     + " differs from the CPU reference by up to " + std::to_string(worst) + " pixels, "
                     + std::to_string(off) + " of " + std::to_string(got.size()) + " values by more than "
                     + std::to_string(kTolerance));
            if (l == 0)
                for (float v : want[l].flow)
                    moving = std::max(moving, double(std::fabs(v)));
        }
        if (finest == 0 && moving < 0.1)
            fail("Result check failed: the checked frames show no motion");
    }

    // The reference of the pair from frame `a`, from a + 1 to a when `backward`, both frames
    // moved by `shift`.
    std::vector<LevelFlow> pairReference(int a, bool backward, int finest, Frames::Shift shift)
    {
        const std::vector<uint8_t> from = m_frames.shiftedFrame(a + int(backward), shift),
                                   to = m_frames.shiftedFrame(a + int(!backward), shift);
        return referenceFlow(from.data(), to.data(), m_frames.width, m_frames.height, m_prm, [this] { stopPoint(); },
                             finest);
    }
    static std::string pairName(int a, bool backward, Frames::Shift shift)
    {
        return "from frame " + std::to_string(a + int(backward)) + " to " + std::to_string(a + int(!backward))
               + " (moved by " + std::to_string(shift.dx) + " columns and " + std::to_string(shift.dy) + " rows)";
    }

    // In pixels. The device may fuse multiply-adds and the finest flow is read as half floats:
    // such roundings stay within kTolerance except in a few values where the warps meet strong
    // edges (far fewer than one in kOffShare), and within kMaxError everywhere. The seam of a
    // shifted pass, where the frame's right edge meets its left, is the strongest edge there is:
    // a few values beside it were seen 1.5 pixels apart in an honest run.
    static constexpr double kTolerance = 0.01, kMaxError = 2.0;
    static constexpr size_t kOffShare = 1000;
    // Where the few such values gather, in a spot's rows: at most one in kSpotOffShare of them.
    static constexpr size_t kSpotOffShare = 20;

    // A step's spot: rows y to y + kSpotRows - 1 of the finest flow of the pair from `frame`.
    struct Spot
    {
        uint64_t step = 0;
        int frame = 0, y = 0;
        bool backward = false;
        Frames::Shift shift;
        std::vector<qfloat16> flow;
    };
    // A moved pair and its way.
    struct Key
    {
        int frame = 0;
        bool backward = false;
        Frames::Shift shift;
        bool operator==(const Key& o) const { return frame == o.frame && backward == o.backward && shift == o.shift; }
        bool operator<(const Key& o) const
        {
            return frame != o.frame ? frame < o.frame : backward != o.backward ? backward < o.backward : shift < o.shift;
        }
    };
    static Key keyOf(const Spot& s) { return {s.frame, s.backward, s.shift}; }

    // One level of the pyramid, for each frame pair of a step one after the other. Only the
    // output sets' buffers outlive a step, so that the steps in flight share the rest.
    struct Level
    {
        int w = 0, h = 0;
        int halo = kHalo; // the iterations of one launch
        int regionW = 0, regionH = 0; // of a work-group
        Buffer images;    // the frames at this level
        Buffer u, p[2];   // flow (2 planes) and duals (4 planes), in turns with the set's flow
        Buffer lin;       // the linearisation of the current warp (4 planes)
    };
    // What one output set holds: each level's final flow and the finest as half floats for
    // the drawing, of the pairs of its last step. One more set than the steps in flight use
    // holds the kept step.
    struct Set
    {
        std::vector<Buffer> flows;
        Buffer picture;
        std::vector<uint8_t> frames; // the frames of its last step, as uploaded
        int frame = 0;               // the first frame of the first pair of that step
        bool backward = false;       // its pairs flowed from their second frame to their first
        Frames::Shift shift;         // how that step moved its frames
    };

    // The first frame of pair `pair` of the step from frame `index`: the clip's pairs (k, k + 1)
    // in turn.
    int pairFrame(int index, int pair) const { return (index + pair) % (m_frames.count - 1); }

    static int groups(int size, int region, int halo)
    {
        const int tile = region - 2 * halo;
        return (size + tile - 1) / tile;
    }

    // The region and halo of `level` that compute the fewest pixels (of as many, the larger
    // halo, then more work-groups), among those the device's local memory and work-group size
    // take.
    void shape(Level& level) const
    {
        double best = -1;
        int bestGroups = 0;
        for (int halo : {m_prm.iterations, kHalo}) {
            for (int rows : kRegionRows) {
                if (rows <= 2 * halo || size_t(rows) > m_groupSize)
                    continue;
                for (int width = 2 * halo + kRegionWidthStep; width <= kMaxRegionWidth; width += kRegionWidthStep) {
                    if (stateBytes(width, rows) > m_localBytes)
                        continue;
                    const int g = groups(level.w, width, halo) * groups(level.h, rows, halo);
                    const double pixels = double(g) * width * rows;
                    if (best < 0 || pixels < best || (pixels == best && g > bestGroups && halo == level.halo)) {
                        best = pixels;
                        bestGroups = g;
                        level.halo = halo;
                        level.regionW = width;
                        level.regionH = rows;
                    }
                }
            }
            if (halo == kHalo)
                break;
        }
        if (best < 0)
            fail("The device's local memory or work-group size is too small for the optical flow");
    }

    // The memory a frame pair of a step takes: its frames (on the device and in both sets'
    // host copies) and each level's images, flows (the level's and both sets'), duals and
    // linearisation, and its drawn flow.
    double pairBytes() const
    {
        const double n = double(m_frames.width) * double(m_frames.height);
        double bytes = 6.0 * double(m_frames.frameBytes()) + 2.0 * 2 * sizeof(cl_half) * n;
        for (const Level& level : m_levels)
            bytes += (2 + 2 + 2 * 2 + 2 * 4 + 4) * sizeof(float) * double(level.w) * double(level.h);
        return bytes;
    }

    // The buffers for steps of `pairs` frame pairs.
    void allocate(int pairs)
    {
        m_pairs = pairs;
        const size_t frames = 2 * size_t(pairs), n = size_t(m_frames.width) * size_t(m_frames.height);
        m_levels.clear();
        m_uploaded = device.buffer(frames * n, CL_MEM_READ_ONLY);
        for (int l = 0; l < m_prm.levels; ++l) {
            Level level;
            level.w = l == 0 ? m_frames.width : m_levels.back().w / 2;
            level.h = l == 0 ? m_frames.height : m_levels.back().h / 2;
            shape(level);
            const size_t ln = size_t(level.w) * size_t(level.h);
            level.images = device.buffer(frames * ln * sizeof(float));
            level.u = device.buffer(size_t(pairs) * 2 * ln * sizeof(float));
            for (Buffer& p : level.p)
                p = device.buffer(size_t(pairs) * 4 * ln * sizeof(float));
            level.lin = device.buffer(size_t(pairs) * 4 * ln * sizeof(float));
            m_levels.push_back(std::move(level));
        }
        for (Set& set : m_sets) {
            set.flows.clear();
            for (const Level& level : m_levels)
                set.flows.push_back(
                    device.buffer(size_t(pairs) * 2 * size_t(level.w) * size_t(level.h) * sizeof(float)));
            set.picture = device.buffer(size_t(pairs) * n * 2 * sizeof(cl_half));
            set.frames.assign(frames * n, 0);
        }
    }

    // The flows of the pairs of frames `index` and on into set `setIndex`, each from its second
    // frame to its first when `backward`: for each pair, the upload, the pyramid and the TV-L1
    // launches of every level, coarsest first, on a lane of its own. The pairs are independent,
    // so the device runs one pair's launches while another's coarse levels, of few work-groups,
    // or the last work-groups of a launch finish.
    void enqueuePairs(int setIndex, int index, cl_event* first, cl_event* last, bool backward = false,
                      Frames::Shift shift = {})
    {
        Set& set = m_sets[setIndex];
        set.frame = index;
        set.backward = backward;
        set.shift = shift;
        // Both frames of each pair, one after the other, uploaded from the set's host copy,
        // which stays untouched until the set's next step.
        const size_t frameBytes = m_frames.frameBytes(), bytes = 2 * frameBytes;
        for (int pair = 0; pair < m_pairs; ++pair)
            for (int k = 0; k < 2; ++k)
                m_frames.shiftedFrame(pairFrame(index, pair) + (k != int(backward)), shift,
                                      set.frames.data() + size_t(pair) * bytes + size_t(k) * frameBytes);
        std::vector<cl_event> ends(size_t(m_pairs), nullptr);
        try {
            for (int pair = 0; pair < m_pairs; ++pair) {
                device.useLane(pair);
                enqueuePair(set, pair, pair == 0 ? first : nullptr, &ends[size_t(pair)]);
            }
        } catch (...) {
            for (cl_event e : ends)
                if (e)
                    clReleaseEvent(e);
            device.useLane(0);
            throw;
        }
        device.joinLanes(ends, last);
    }

    // Pair `pair` of the step into `set`, on the current lane: the pair's frames, images and
    // flows at its place in the step's buffers.
    void enqueuePair(Set& set, int pair, cl_event* first, cl_event* last)
    {
        const int w = m_frames.width, h = m_frames.height;
        const size_t bytes = 2 * m_frames.frameBytes(), frames = 2;
        const int firstFrame = 2 * pair;
        device.writeAsync(m_uploaded, bytes, set.frames.data() + size_t(pair) * bytes, first, size_t(pair) * bytes);
        const std::vector<Level>& levels = m_levels;
        // The pair's place is an argument rather than a global offset, which a device may build
        // kernels of their own for (PoCL: an offset of zero or not), so that all pairs share one.
        setArgs(m_firstLevels, m_uploaded, w, h, levels[0].images, levels[1].images, levels[1].w, levels[1].h,
                firstFrame);
        device.run(m_firstLevels, {size_t(w + 1) / 2, size_t(h + 1) / 2, frames});
        for (size_t l = 2; l < levels.size(); ++l) {
            const Level& fine = levels[l - 1];
            setArgs(m_halve, fine.images, fine.w, fine.h, levels[l].images, levels[l].w, levels[l].h, firstFrame);
            device.run(m_halve, {size_t(levels[l].w), size_t(levels[l].h), frames});
        }

        const float lambdaTheta = m_prm.lambda * m_prm.theta, step = m_prm.tau / m_prm.theta;
        const cl_mem none = nullptr;
        for (int l = int(levels.size()) - 1; l >= 0; --l) {
            const Level& lv = levels[size_t(l)];
            const bool coarsest = l + 1 == int(levels.size());
            const int chunks = (m_prm.iterations + lv.halo - 1) / lv.halo;
            const int launches = m_prm.warps * chunks;
            // A work-group of one work-item per row of its region.
            const std::initializer_list<size_t> global{size_t(groups(lv.w, lv.regionW, lv.halo)),
                                                       size_t(groups(lv.h, lv.regionH, lv.halo) * lv.regionH), 1};
            for (int k = 0; k < launches; ++k) {
                const int chunk = k % chunks, iterations = std::min(lv.halo, m_prm.iterations - chunk * lv.halo);
                const bool finest = l == 0 && k + 1 == launches;
                // The flow goes by turns to the set's buffer and to the level's, so that the
                // last launch writes the set's. The first launch of a level starts from the
                // coarser level's flow, or from zero; the others from what the previous left.
                const cl_mem toSet = set.flows[size_t(l)], toLevel = lv.u;
                const cl_mem uOut = (launches - 1 - k) % 2 == 0 ? toSet : toLevel;
                const cl_mem uIn = k > 0 ? (uOut == toSet ? toLevel : toSet)
                                         : coarsest ? none : set.flows[size_t(l) + 1].get();
                const cl_mem pIn = k > 0 ? lv.p[(k + 1) % 2].get() : none;
                setArgs(m_iterate, lv.images, lv.w, lv.h, uIn, pIn, cl_int(k == 0 && !coarsest),
                        coarsest ? 0 : levels[size_t(l) + 1].w, coarsest ? 0 : levels[size_t(l) + 1].h,
                        cl_int(chunk == 0), chunk == 0 ? none : lv.lin.get(), iterations, lambdaTheta,
                        m_prm.theta, step, uOut, lv.p[k % 2], chunk == 0 && chunks > 1 ? lv.lin.get() : none,
                        finest ? set.picture.get() : none, lv.regionW, lv.regionH, lv.halo, pair);
                for (int plane = 0; plane < kStatePlanes; ++plane)
                    setLocalArg(m_iterate, cl_uint(22 + plane), stateBytes(lv.regionW, lv.regionH) / kStatePlanes);
                device.run(m_iterate, global, {1, size_t(lv.regionH), 1}, finest ? last : nullptr);
            }
        }
    }

    // The iterate kernel's local state: planes whose rows are one longer than the region's.
    static size_t stateBytes(int width, int rows)
    {
        return kStatePlanes * size_t(width + 1) * size_t(rows) * sizeof(float);
    }

    const Frames& m_frames;
    const Parameters m_prm;
    Kernel m_firstLevels, m_halve, m_iterate;
    cl_ulong m_localBytes = 0;
    size_t m_groupSize = 0;
    int m_pairs = 1;  // the frame pairs of a step
    Buffer m_uploaded; // the frames of a step, two a pair
    std::vector<Level> m_levels;
    static constexpr int kKept = kOutputSets;
    Set m_sets[kOutputSets + 1];
    Event m_stepDone[kOutputSets]; // the last step into each set
    std::vector<qfloat16> m_copies[kHostCopies];
    int m_copyFrame[kHostCopies] = {};
    Frames::Shift m_copyShift[kHostCopies];
    std::vector<float> m_flow;
    std::vector<uint8_t> m_picture;
    int m_index = 0;
    uint64_t m_steps = 0; // enqueued, each moving its frames its own way
    bool m_measured = false; // whether the measured run's first step was queued
    SpotRecords<Spot> m_spots{kMaxSpots};
    uint64_t m_spotStep = 0; // the measured steps spotted, which a failed spot names
};

class OpticalFlow : public Workload
{
public:
    OpticalFlow() : Workload("cl_opticalflow_tvl1", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_frames = data.frames(QStringLiteral("frames.cvf"), 1);
        if (m_frames.width < kMinFrameWidth || m_frames.height < kMinFrameHeight)
            fail("Malformed data file frames.cvf: frames smaller than " + std::to_string(kMinFrameWidth) + " x "
                 + std::to_string(kMinFrameHeight));
        if (qint64(m_frames.width) * m_frames.height > kMaxFramePixels)
            fail("Malformed data file frames.cvf: frames of more than " + std::to_string(kMaxFramePixels)
                 + " pixels");
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "tvl1.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_frames, Parameters());
    }

private:
    Frames m_frames;
};

} // namespace

} // namespace wl::opticalflow

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::opticalflow::OpticalFlow)
