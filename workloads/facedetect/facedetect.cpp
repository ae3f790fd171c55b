// cl_facedetect: a trained cascade of Haar-like features over an image pyramid of the frames
// of a clip, in frames per second. The frame size comes from the clip.

#include "cascade.h"
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace wl::facedetect {

namespace {

// The windows a frame's detection list holds; the drawing needs no more.
constexpr int kMaxFound = 2047;
// The leading stages read from constant memory: as many as fit here.
constexpr size_t kEarlyBytes = 32 * 1024;
// Work-group sizes of the kernels (ROW_ITEMS, COLUMN_ITEMS and SEGMENTS in facedetect.cl).
constexpr size_t kRowItems = 32, kColumnItems = 32, kSegments = 8, kDetectItems = 256;
// Every measured frame leaves kStrip windows' stages passed from a window drawn as its step
// completes, and its detection list up to kListed windows; a run keeps those of up to
// kSpotSteps frames.
constexpr int kStrip = 64;
constexpr cl_uint kListed = 255;
constexpr size_t kSpotSteps = size_t(1) << 16;
// A square root off by an ulp may flip a window or two of a frame, and a few of those it lists;
// a strip of a frame's windows then shows at most that many.
size_t flipsAllowed(int windows)
{
    return 2 + size_t(windows) / 100000;
}
constexpr size_t kStripFlips = 2;
// Every pass of the clip is moved (Frames::passShift()), so that no frame's input repeats in a
// run; each measured frame's strip and list are checked against the reference of its own
// moved frame, made at the levels they lie in, and for up to kWholeFrames of the moved frames
// spotted, drawn at random, every window is worked out, so that the lists are compared whole.
constexpr size_t kWholeFrames = 12;

// A classifier as the kernel reads it (Classifier in facedetect.cl): its rectangles' corners
// as offsets in the stacked integral images.
struct DeviceClassifier
{
    cl_int corners[3][4];
    int8_t weight[4];
    float threshold, below, above;
};
static_assert(sizeof(DeviceClassifier) == 64, "the kernel's layout");

std::vector<DeviceClassifier> deviceClassifiers(const Cascade& cascade, int stride)
{
    std::vector<DeviceClassifier> out;
    for (const Classifier& k : cascade.classifiers) {
        DeviceClassifier d{};
        for (int r = 0; r < 3; ++r) {
            const int x = k.rect[r][0], y = k.rect[r][1], w = k.rect[r][2], h = k.rect[r][3];
            const cl_int top = y * stride + x, bottom = (y + h) * stride + x;
            d.corners[r][0] = top;
            d.corners[r][1] = top + w;
            d.corners[r][2] = bottom;
            d.corners[r][3] = bottom + w;
            d.weight[r] = k.weight[r];
        }
        d.threshold = k.threshold;
        d.below = k.below;
        d.above = k.above;
        out.push_back(d);
    }
    return out;
}

// A face is found by many windows around it, of neighbouring places and sizes; a window found
// alone is most likely no face. Hits are grouped as detectors group them: two of about the same
// size (within kGroupSize of each other) whose corners lie within kGroupPlace of that size are
// of one group; a group of at least kGroupHits is a face, shown by the mean of its boxes.
constexpr float kGroupSize = 1.5f, kGroupPlace = 0.3f;
constexpr size_t kGroupHits = 2;

std::vector<Box> groupHits(const std::vector<Box>& hits)
{
    const auto near = [](const Box& a, const Box& b) {
        const float size = std::min(a.w, b.w), reach = kGroupPlace * size;
        return std::max(a.w, b.w) <= kGroupSize * size && std::fabs(a.x - b.x) <= reach
               && std::fabs(a.y - b.y) <= reach && std::fabs(a.x + a.w - b.x - b.w) <= reach
               && std::fabs(a.y + a.h - b.y - b.h) <= reach;
    };
    // Groups as the closure of nearness: each hit joins the group of every hit near it.
    std::vector<size_t> group(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        group[i] = i;
    const auto root = [&](size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (size_t i = 0; i < hits.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (near(hits[i], hits[j]))
                group[root(i)] = root(j);
    std::vector<Box> sums(hits.size(), Box{0, 0, 0, 0});
    std::vector<size_t> counts(hits.size(), 0);
    for (size_t i = 0; i < hits.size(); ++i) {
        Box& sum = sums[root(i)];
        sum.x += hits[i].x;
        sum.y += hits[i].y;
        sum.w += hits[i].w;
        sum.h += hits[i].h;
        ++counts[root(i)];
    }
    std::vector<Box> faces;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (counts[i] < kGroupHits)
            continue;
        const float n = float(counts[i]);
        faces.push_back({sums[i].x / n, sums[i].y / n, sums[i].w / n, sums[i].h / n});
    }
    return faces;
}

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

class Work : public DeviceWork
{
public:
    Work(Device& device, const Cascade& cascade, const Frames& frames)
        : DeviceWork(device), m_cascade(cascade), m_frames(frames), m_pyramid(pyramid(frames.width, frames.height)),
          m_rows(device.kernel("pyramidRows")), m_columns(device.kernel("pyramidColumns")),
          m_detect(device.kernel("detect"))
    {
        if (m_pyramid.windows == 0)
            fail("Malformed data file frames.cvf: frames too small for the detection window");
        m_frameBuffer = device.buffer(frames.bytes.size(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                      frames.bytes.data());
        const size_t integral = size_t(m_pyramid.stride) * size_t(m_pyramid.integralRows) * sizeof(cl_uint);
        for (int s = 0; s < kOutputSets; ++s) {
            m_sums[s] = device.buffer(integral);
            m_squares[s] = device.buffer(integral);
        }
        m_levels = device.buffer(m_pyramid.levels.size() * sizeof(Level), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                 m_pyramid.levels.data());
        // The column scan's work-groups: 32 columns of one level each, no idle ones.
        std::vector<cl_int2> tiles;
        for (size_t l = 0; l < m_pyramid.levels.size(); ++l)
            for (int x = 0; x <= m_pyramid.levels[l].width; x += int(kColumnItems))
                tiles.push_back({{cl_int(l), cl_int(x)}});
        m_tileCount = tiles.size();
        m_tiles = device.buffer(tiles.size() * sizeof(cl_int2), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, tiles.data());
        m_stages = device.buffer(cascade.stages.size() * sizeof(Stage), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                 cascade.stages.data());
        const std::vector<DeviceClassifier> classifiers = deviceClassifiers(cascade, m_pyramid.stride);
        m_all = device.buffer(classifiers.size() * sizeof(DeviceClassifier), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                              classifiers.data());
        size_t early = 0;
        while (m_earlyStages < int(cascade.stages.size())) {
            const Stage& st = cascade.stages[size_t(m_earlyStages)];
            if (size_t(st.first + st.count) * sizeof(DeviceClassifier) > kEarlyBytes)
                break;
            early = size_t(st.first + st.count);
            ++m_earlyStages;
        }
        m_early = device.buffer(std::max<size_t>(early, 1) * sizeof(DeviceClassifier),
                                CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, classifiers.data());
        for (int s = 0; s <= kKept; ++s) {
            m_passed[s] = device.buffer(size_t(m_pyramid.windows));
            m_found[s] = device.buffer((1 + kMaxFound) * sizeof(cl_uint));
        }
        for (auto& copy : m_copies)
            copy.assign(1 + kMaxFound, 0);
    }

    // A step is one frame: 10 to 100 ms on a CPU, more than enough to hide a launch. Each
    // pass of the clip moved its own way.
    double enqueueStep(int set, cl_event* done) override
    {
        if (measuring() && !m_measured) {
            // The measured run's place in the clip and its first pass's move, drawn now: no
            // frame the warm-up or a run before detected in is asked for again.
            m_measured = true;
            m_next = int(pick(size_t(m_frames.count)));
            m_pass = pick(size_t(m_frames.width) * size_t(m_frames.height));
        }
        m_setFrame[set] = m_next;
        m_setShift[set] = m_frames.passShift(m_pass);
        enqueueFrame(m_next, m_setShift[set], set, done);
        m_next = (m_next + 1) % m_frames.count;
        if (m_next == 0)
            ++m_pass;
        return 1.0;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        device.useLane(set);
        device.readAsync(m_found[set], m_copies[copy].size() * sizeof(cl_uint), m_copies[copy].data(), done);
        device.useLane(0);
        m_copyFrame[copy] = m_setFrame[set];
        m_copyShift[copy] = m_setShift[set];
    }

    // The frame as the clip holds it, and a box for each face: the windows that passed every
    // stage in the moved frame, put back where the clip has them and grouped (groupHits()).
    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        const int frame = m_copyFrame[copy];
        if (frame != m_pictureFrame) {
            const uint8_t* grey = m_frames.frame(frame);
            m_picture.resize(size_t(m_frames.width) * size_t(m_frames.height) * 4);
            for (size_t i = 0; i < size_t(m_frames.width) * size_t(m_frames.height); ++i) {
                m_picture[4 * i] = m_picture[4 * i + 1] = m_picture[4 * i + 2] = grey[i];
                m_picture[4 * i + 3] = 255;
            }
            m_pictureFrame = frame;
        }
        const std::vector<cl_uint>& found = m_copies[copy];
        const Frames::Shift shift = m_copyShift[copy];
        std::vector<Box> hits;
        for (cl_uint i = 0; i < std::min<cl_uint>(found[0], kMaxFound); ++i) {
            if (found[1 + i] >= cl_uint(m_pyramid.windows))
                continue;
            const Window w = windowAt(m_pyramid, int(found[1 + i]));
            const float s = float(m_pyramid.levels[size_t(w.level)].scale) / 65536.0f;
            const float x = std::fmod(float(w.x) * s + float(shift.dx), float(m_frames.width));
            const float y = std::fmod(float(w.y) * s + float(shift.dy), float(m_frames.height));
            hits.push_back({x, y, float(kWindow) * s, float(kWindow) * s});
        }
        canvas.begin(surfaceWidth, surfaceHeight, m_frames.width, m_frames.height);
        canvas.picture(m_picture.data(), m_frames.width, m_frames.height);
        canvas.boxes(groupHits(hits), 0.2f, 1.0f, 0.3f, 1.5f);
    }

    // A strip of the frame's windows from one drawn now, and its detection list, on the set's
    // lane.
    void spot(int set) override
    {
        auto* entry = m_spots.add([this](size_t n) { return pick(n); });
        Spot& s = entry->record;
        s.frame = m_setFrame[set];
        s.shift = m_setShift[set];
        s.first = int(pick(size_t(std::max(m_pyramid.windows - kStrip + 1, 1))));
        s.passed.assign(size_t(std::min(kStrip, m_pyramid.windows)), 0);
        s.found.assign(1 + kListed, 0);
        device.useLane(set);
        device.readAsync(m_passed[set], s.passed.size(), s.passed.data(), nullptr, size_t(s.first));
        device.readAsync(m_found[set], s.found.size() * sizeof(cl_uint), s.found.data(), entry->done.out());
        clRetainEvent(entry->done);
        m_spotRead[set].reset(entry->done);
        device.useLane(0);
    }

    // The kept frame's lists go out of the way of the set's next step, and their buffers, with
    // the reads its step's spot queued on that set's lane, take the place of the set's.
    void keep(int set) override
    {
        std::swap(m_passed[set], m_passed[kKept]);
        std::swap(m_found[set], m_found[kKept]);
        std::swap(m_spotRead[set], m_spotRead[kKept]);
        m_setFrame[kKept] = m_setFrame[set];
        m_setShift[kKept] = m_setShift[set];
    }

    void checkMeasured() override
    {
        // Every window of the kept frame, against the CPU reference.
        const int set = kKept;
        std::vector<uint8_t> passed(size_t(m_pyramid.windows));
        std::vector<cl_uint> found(1 + kMaxFound);
        device.read(m_passed[set], passed.size(), passed.data());
        device.read(m_found[set], found.size() * sizeof(cl_uint), found.data());
        const int all = int(m_cascade.stages.size());
        const Reference reference(m_cascade, m_pyramid, m_frames.shiftedFrame(m_setFrame[set], m_setShift[set]).data(),
                                  m_frames.width, m_frames.height, [this] { stopPoint(); });
        size_t off = 0, faces = 0;
        for (int w = 0; w < m_pyramid.windows; ++w) {
            if (w % 256 == 0)
                stopPoint();
            const int want = reference.stagesPassed(w);
            off += passed[size_t(w)] != want;
            faces += want == all;
        }
        // Bit for bit on an IEEE device; a square root off by an ulp may flip a window or two.
        if (off > flipsAllowed(m_pyramid.windows))
            fail("Result check failed: " + std::to_string(off) + " of " + std::to_string(m_pyramid.windows)
                 + " windows pass another number of stages than on the CPU reference");
        if (faces == 0)
            fail("Result check failed: the CPU reference finds no face in the measured frame");
        // The detection list: exactly the windows that passed every stage.
        std::vector<cl_uint> deviceFaces;
        for (int w = 0; w < m_pyramid.windows; ++w)
            if (passed[size_t(w)] == all)
                deviceFaces.push_back(cl_uint(w));
        std::vector<cl_uint> listed(found.begin() + 1, found.begin() + 1 + std::min<cl_uint>(found[0], kMaxFound));
        std::sort(listed.begin(), listed.end());
        const bool complete = found[0] == deviceFaces.size();
        const bool valid = std::adjacent_find(listed.begin(), listed.end()) == listed.end()
                           && std::includes(deviceFaces.begin(), deviceFaces.end(), listed.begin(), listed.end())
                           && listed.size() == std::min<size_t>(deviceFaces.size(), kMaxFound);
        if (!complete || !valid)
            fail("Result check failed: the detection list is not the windows that passed every stage");
    }

    // Every measured frame's strip of windows and its detection list against the CPU
    // reference of its moved frame: up to kWholeFrames of the moved frames spotted, drawn at
    // random, worked out whole, once each, and the lists of their spots compared whole; every
    // other spot at the levels its strip and list lie in.
    void checkSpots() override
    {
        const auto& entries = m_spots.entries();
        std::vector<Key> keys;
        for (const auto& entry : entries)
            keys.push_back({entry.record.frame, entry.record.shift});
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (size_t i = 0; i < keys.size() && i < kWholeFrames; ++i)
            std::swap(keys[i], keys[i + pick(keys.size() - i)]);
        std::vector<Key> whole(keys.begin(), keys.begin() + std::ptrdiff_t(std::min(keys.size(), kWholeFrames)));
        std::sort(whole.begin(), whole.end());
        std::vector<std::vector<size_t>> byWhole(whole.size());
        std::vector<size_t> others;
        for (size_t k = 0; k < entries.size(); ++k) {
            const Key key{entries[k].record.frame, entries[k].record.shift};
            const auto at = std::lower_bound(whole.begin(), whole.end(), key);
            if (at != whole.end() && *at == key)
                byWhole[size_t(at - whole.begin())].push_back(k);
            else
                others.push_back(k);
        }
        const int all = int(m_cascade.stages.size());
        std::vector<int> stageStart(size_t(all) + 1, 0); // classifiers before each stage
        for (int st = 0; st < all; ++st)
            stageStart[size_t(st) + 1] = stageStart[size_t(st)] + m_cascade.stages[size_t(st)].count;
        double evaluations = 0;
        size_t frames = 0;
        std::vector<uint8_t> want(size_t(m_pyramid.windows));
        constexpr size_t kBlock = 4096;
        for (size_t f = 0; f < whole.size(); ++f) {
            const std::vector<size_t>& spotted = byWhole[f];
            const std::vector<uint8_t> moved = m_frames.shiftedFrame(whole[f].frame, whole[f].shift);
            const Reference reference(m_cascade, m_pyramid, moved.data(), m_frames.width, m_frames.height,
                                      [this] { stopPoint(); });
            forEach((want.size() + kBlock - 1) / kBlock, [&](size_t block) {
                for (size_t w = block * kBlock; w < std::min(want.size(), (block + 1) * kBlock); ++w)
                    want[w] = uint8_t(reference.stagesPassed(int(w)));
            });
            // What the frame's windows evaluate: the classifiers of the stages they passed and
            // of the one that rejected them.
            double frameEvaluations = 0;
            std::vector<cl_uint> faces;
            for (size_t w = 0; w < want.size(); ++w) {
                frameEvaluations += stageStart[std::min<size_t>(want[w] + 1u, size_t(all))];
                if (want[w] == all)
                    faces.push_back(cl_uint(w));
            }
            evaluations += frameEvaluations * double(spotted.size());
            frames += spotted.size();
            forEach(spotted.size(), [&](size_t i) { checkSpot(entries[spotted[i]].record, want, faces); });
        }
        m_frameEvaluations = frames ? evaluations / double(frames) : 0;
        forEach(others.size(), [&](size_t i) { checkSpotAtItsLevels(entries[others[i]].record); });
    }

    Rate rate() const override
    {
        return {m_frameEvaluations, "G evaluations/s",
                "weak classifiers evaluated a frame by its windows (those of the stages each window passed and of "
                "the one that rejected it), on the CPU reference of the measured frames"};
    }

private:
    // On the output set's own lane, with integral images of its own: one frame's last
    // work-groups run beside the other frame's first.
    void enqueueFrame(int frame, Frames::Shift shift, int set, cl_event* last)
    {
        device.useLane(set);
        // The set's lists are written after the spot reads of them, which another lane may
        // hold while the buffers were that set's.
        if (m_spotRead[set]) {
            std::vector<cl_event> read{m_spotRead[set].get()};
            clRetainEvent(read[0]);
            m_spotRead[set].reset();
            device.waitFor(read);
        }
        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);
        const int levels = int(m_pyramid.levels.size());
        setArgs(m_rows, m_frameBuffer, offset, m_frames.width, m_frames.height, shift.dx, shift.dy, m_levels, levels,
                m_pyramid.stride, m_sums[set], m_squares[set], m_found[set]);
        setLocalArg(m_rows, 12, size_t(m_pyramid.stride));
        device.run(m_rows, {kRowItems * size_t(m_pyramid.integralRows)}, {kRowItems});
        setArgs(m_columns, m_levels, m_tiles, m_pyramid.stride, m_sums[set], m_squares[set]);
        device.run(m_columns, {kColumnItems * m_tileCount, kSegments}, {kColumnItems, kSegments});
        setArgs(m_detect, m_sums[set], m_squares[set], m_pyramid.stride, m_levels, levels, m_pyramid.windows, m_stages,
                int(m_cascade.stages.size()), m_early, m_earlyStages, m_all, m_passed[set], m_found[set], kMaxFound);
        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems}, last);
        device.useLane(0);
    }

    // A frame's strip of windows from `first` and its detection list (a count, then windows).
    struct Spot
    {
        int frame = 0;
        Frames::Shift shift; // of its pass
        int first = 0;
        std::vector<uint8_t> passed;
        std::vector<cl_uint> found;
    };

    // A moved frame of the clip.
    struct Key
    {
        int frame = 0;
        Frames::Shift shift;
        bool operator==(const Key& o) const { return frame == o.frame && shift == o.shift; }
        bool operator<(const Key& o) const { return frame != o.frame ? frame < o.frame : shift < o.shift; }
    };

    static std::string frameName(const Spot& s)
    {
        return "frame " + std::to_string(s.frame) + " of the clip (moved by " + std::to_string(s.shift.dx)
               + " columns and " + std::to_string(s.shift.dy) + " rows)";
    }

    // One spot against the reference of its moved frame at the levels of its strip and of the
    // windows its list holds: the strip as checkSpot() checks it, and each window listed one
    // that passes every stage.
    void checkSpotAtItsLevels(const Spot& s) const
    {
        std::vector<cl_uint> listed(s.found.begin() + 1, s.found.begin() + 1 + std::min(s.found[0], kListed));
        std::vector<bool> levels(m_pyramid.levels.size(), false);
        const auto levelOf = [&](int window) { return size_t(windowAt(m_pyramid, window).level); };
        for (size_t i = 0; i < s.passed.size(); ++i)
            levels[levelOf(s.first + int(i))] = true;
        for (cl_uint w : listed)
            if (w < cl_uint(m_pyramid.windows))
                levels[levelOf(int(w))] = true;
        const std::vector<uint8_t> moved = m_frames.shiftedFrame(s.frame, s.shift);
        const Reference reference(m_cascade, m_pyramid, moved.data(), m_frames.width, m_frames.height,
                                  [this] { stopPoint(); }, levels);
        size_t off = 0;
        for (size_t i = 0; i < s.passed.size(); ++i)
            off += s.passed[i] != reference.stagesPassed(s.first + int(i));
        if (off > kStripFlips)
            fail("Result check failed: " + std::to_string(off) + " of the windows " + std::to_string(s.first)
                 + " to " + std::to_string(s.first + int(s.passed.size()) - 1) + " of a measured " + frameName(s)
                 + " pass another number of stages than on the CPU reference");
        const int all = int(m_cascade.stages.size());
        std::sort(listed.begin(), listed.end());
        size_t wrong = 0;
        for (cl_uint w : listed)
            wrong += w >= cl_uint(m_pyramid.windows) || reference.stagesPassed(int(w)) != all;
        if (wrong > flipsAllowed(m_pyramid.windows) || std::adjacent_find(listed.begin(), listed.end()) != listed.end())
            fail("Result check failed: the detection list of a measured " + frameName(s) + " holds "
                 + std::to_string(s.found[0]) + " windows, " + std::to_string(wrong)
                 + " of them no face on the CPU reference");
    }

    // One spot against its frame's stages passed on the CPU reference (`want`) and the
    // windows that pass them all (`faces`, in order).
    void checkSpot(const Spot& s, const std::vector<uint8_t>& want, const std::vector<cl_uint>& faces) const
    {
        const std::string frame = frameName(s);
        size_t off = 0;
        for (size_t i = 0; i < s.passed.size(); ++i)
            off += s.passed[i] != want[size_t(s.first) + i];
        if (off > kStripFlips)
            fail("Result check failed: " + std::to_string(off) + " of the windows " + std::to_string(s.first)
                 + " to " + std::to_string(s.first + int(s.passed.size()) - 1) + " of a measured " + frame
                 + " pass another number of stages than on the CPU reference");
        std::vector<cl_uint> listed(s.found.begin() + 1, s.found.begin() + 1 + std::min(s.found[0], kListed));
        std::sort(listed.begin(), listed.end());
        std::vector<cl_uint> differ;
        if (s.found[0] <= kListed) {
            std::set_symmetric_difference(listed.begin(), listed.end(), faces.begin(), faces.end(),
                                          std::back_inserter(differ));
        } else {
            // More than were copied: those copied must be faces, and the count near.
            std::set_difference(listed.begin(), listed.end(), faces.begin(), faces.end(), std::back_inserter(differ));
        }
        const size_t countOff = size_t(std::abs(double(s.found[0]) - double(faces.size())));
        if (differ.size() > flipsAllowed(m_pyramid.windows) || countOff > flipsAllowed(m_pyramid.windows)
            || std::adjacent_find(listed.begin(), listed.end()) != listed.end())
            fail("Result check failed: the detection list of a measured " + frame + " holds " + std::to_string(s.found[0])
                 + " windows, " + std::to_string(differ.size()) + " of them or of its "
                 + std::to_string(faces.size()) + " faces on the CPU reference not in both");
    }

    const Cascade& m_cascade;
    const Frames& m_frames;
    const Pyramid m_pyramid;
    Kernel m_rows, m_columns, m_detect;
    Buffer m_frameBuffer, m_sums[kOutputSets], m_squares[kOutputSets], m_levels, m_tiles, m_stages, m_early, m_all;
    size_t m_tileCount = 0;
    // The output sets' stages passed and detection lists, and one more for the kept step.
    static constexpr int kKept = kOutputSets;
    Buffer m_passed[kOutputSets + 1], m_found[kOutputSets + 1];
    // The last spot read queued from each of those pairs of buffers, on the lane of the set
    // they then served.
    Event m_spotRead[kOutputSets + 1];
    SpotRecords<Spot> m_spots{kSpotSteps};
    double m_frameEvaluations = 0; // the mean of the measured frames
    int m_earlyStages = 0;
    int m_next = 0;
    bool m_measured = false; // whether the measured run's first step was queued
    uint64_t m_pass = 0; // of the clip, counted by its frames
    int m_setFrame[kOutputSets + 1] = {};
    Frames::Shift m_setShift[kOutputSets + 1];
    std::vector<cl_uint> m_copies[kHostCopies];
    int m_copyFrame[kHostCopies] = {0, 0, 0};
    Frames::Shift m_copyShift[kHostCopies];
    std::vector<uint8_t> m_picture;
    int m_pictureFrame = -1;
};

class FaceDetect : public Workload
{
public:
    FaceDetect() : Workload("cl_facedetect", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_cascade = readCascade(data.json(QStringLiteral("cascade.json")), QStringLiteral("cascade.json"));
        m_frames = data.frames(QStringLiteral("frames.cvf"), 1);
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "facedetect.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_cascade, m_frames);
    }

private:
    Cascade m_cascade;
    Frames m_frames;
};

} // namespace

} // namespace wl::facedetect

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::facedetect::FaceDetect)
