// cl_fft: an ocean surface from batched complex FFTs of its wave spectrum, in frames per second.

#include "ocean.h"
#include "workload.h"

#include <ng/numbertext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace wl::fft {

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0; // simulated time per frame
// A step is a batch of frames that lasts about this long in device time (the launches and the
// gaps between them are then a small part of it), up to kMaxFrames and to buffers of
// kMaxStepBytes.
constexpr double kStepMs = 40.0;
constexpr int kMaxFrames = 16;
constexpr size_t kMaxStepBytes = size_t(256) << 20;
// Rows a work-group transforms side by side, the vector width of its arithmetic (4, 8 or 16).
constexpr int kRows = 16;
constexpr int kPairFields = 5; // s.re, s.im, d.re, d.im, w (ocean.cl, fftRowsFromSpectrum)
// What the measured frame is checked at: heights to within this share of their RMS, colour
// channels to within this many levels.
constexpr double kHeightTolerance = 1e-3;
constexpr int kColourTolerance = 2;
// Heights checked of each frame of the checked step, and more of the one whose picture is
// checked, with its random pixels beside the fixed ones.
constexpr int kSpotHeights = 6, kWholeHeights = 24, kRandomPixels = 4;
// Every measured frame leaves kRunHeights heights side by side along a row, at one of kRuns
// places drawn at random before the run (a sum over the spectrum each, once), each in a
// column of the grid that another work-group of the column pass writes, as far as there are
// work-groups; the place of each frame drawn as its step completes. With them the frame leaves
// its picture in a strip of kSpotW x kSpotH pixels from its place down, one pixel of every row
// mod kSpotH, and the heights around it that the strip's shading reads (ocean.cl, spot). A run
// keeps those of up to kSpotSteps steps.
constexpr int kRuns = 64, kRunHeights = 4;
constexpr int kSpotW = kRunHeights, kSpotH = 16;
constexpr int kStripHeights = (kSpotW + 2) * (kSpotH + 2), kSpotWords = kStripHeights + kSpotW * kSpotH;
constexpr size_t kSpotSteps = size_t(1) << 12;
// Each frame's spot holds one whole row too, drawn as its step completes, whose heights and
// pixels must be those whose digests the step read as it completed. Every drawn picture has
// kPictureRows of its rows drawn to the same test.
constexpr int kPictureRows = 2;
// Shading that is right within kColourTolerance levels, but not as exactly as the kernel's:
// of an honest run's spot channels, at most this share differs from the reference by a
// level (about one in 100,000 here, where the kernel's float rounding crosses one of a
// channel's steps); shading at half precision differs in some 2% of them.
constexpr double kOffShare = 0.002;
constexpr int kMinComparedChannels = 2000;

// The starting spectrum as fftRowsFromSpectrum reads it: for each group of kRows rows and
// element m, the vectors of s = h0(k) + conj(h0(-k)), d = h0(k) - conj(h0(-k)) and w in turns
// per repeat.
std::vector<float> kernelPairs(const Ocean& ocean, const std::vector<std::complex<float>>& h0)
{
    const int n = ocean.size;
    std::vector<float> pairs(size_t(n) * size_t(n) * kPairFields);
    for (int r = 0; r < n; ++r) {
        for (int m = 0; m < n; ++m) {
            const std::complex<float> a = h0[size_t(r) * size_t(n) + size_t(m)];
            const std::complex<float> b = std::conj(h0[size_t((n - r) % n) * size_t(n) + size_t((n - m) % n)]);
            const std::complex<float> s = a + b, d = a - b;
            const float fields[kPairFields] = {s.real(), s.imag(), d.real(), d.imag(),
                                               float(turnsPerRepeat(ocean, m, r))};
            const size_t at = ((size_t(r / kRows) * size_t(n) + size_t(m)) * kPairFields) * kRows + size_t(r % kRows);
            for (int f = 0; f < kPairFields; ++f)
                pairs[at + size_t(f) * kRows] = fields[f];
        }
    }
    return pairs;
}

class Work : public DeviceWork
{
public:
    Work(Device& device, const Ocean& ocean, const std::vector<std::complex<float>>& h0,
         const std::vector<float>& pairs, double rms)
        : DeviceWork(device), m_ocean(ocean), m_h0(h0), m_n(ocean.size), m_rms(rms), m_scale(float(1.0 / (2.5 * rms))),
          m_spectrumRows(device.kernel("fftRowsFromSpectrum")), m_heightRows(device.kernel("fftRowsToHeights")),
          m_shade(device.kernel("shade")), m_spot(device.kernel("spot"))
    {
        const size_t n = size_t(m_n), points = n * n;
        // A row pass holds a work-group's rows in local memory twice over, for the Stockham passes
        // between the two, real and imaginary parts apart.
        const size_t localBytes = 4 * n * kRows * sizeof(float);
        cl_ulong deviceLocal = 0;
        WL_CHECK(clGetDeviceInfo(device.id, CL_DEVICE_LOCAL_MEM_SIZE, sizeof deviceLocal, &deviceLocal, nullptr));
        size_t groupSize = 0, heightGroupSize = 0;
        WL_CHECK(clGetKernelWorkGroupInfo(m_spectrumRows, device.id, CL_KERNEL_WORK_GROUP_SIZE, sizeof groupSize,
                                          &groupSize, nullptr));
        WL_CHECK(clGetKernelWorkGroupInfo(m_heightRows, device.id, CL_KERNEL_WORK_GROUP_SIZE,
                                          sizeof heightGroupSize, &heightGroupSize, nullptr));
        if (deviceLocal < localBytes || std::min(groupSize, heightGroupSize) < n / 4)
            fail("The device cannot transform " + std::to_string(m_n) + "-point rows: they need "
                 + std::to_string(localBytes / 1024) + " KB of local memory and work-groups of "
                 + std::to_string(n / 4));
        // The four local arrays follow the other arguments.
        for (cl_uint arg = 0; arg < 4; ++arg) {
            setLocalArg(m_spectrumRows, 5 + arg, localBytes / 4);
            setLocalArg(m_heightRows, 4 + arg, localBytes / 4);
        }

        std::vector<float> twiddles(2 * n);
        for (size_t j = 0; j < n; ++j) {
            const std::complex<double> w = std::polar(1.0, 2.0 * 3.14159265358979323846 * double(j) / double(n));
            twiddles[2 * j] = float(w.real());
            twiddles[2 * j + 1] = float(w.imag());
        }
        m_twiddles = device.buffer(twiddles.size() * sizeof(float), CL_MEM_READ_ONLY, twiddles.data());
        m_pairs = device.buffer(pairs.size() * sizeof(float), CL_MEM_READ_ONLY, pairs.data());
        for (auto& picture : m_pictures)
            picture.resize(points * 4);
        allocate(1);
    }

    void prepare() override
    {
        const size_t points = size_t(m_n) * size_t(m_n);
        // Each frame has its rows between the passes; all but the last of a step have their
        // heights and picture beside them, the last its own in each output set; each output
        // set has all of these of its own.
        const size_t perFrame = kOutputSets * points * (2 * sizeof(float) + sizeof(float) + 4);
        const int fit = int(std::max<size_t>(1, kMaxStepBytes / perFrame));
        // Sized from one-frame trials, then again from trials of that size, in which the
        // launches and the gaps between them weigh less.
        for (int round = 0; round < 2; ++round) {
            const double ms =
                medianMs([&](cl_event* first, cl_event* last) { enqueueFrames(0, first, last); }) / m_frames;
            allocate(std::clamp(int(std::lround(kStepMs / std::max(ms, 1e-3))), 1, std::min(kMaxFrames, fit)));
        }
        // Place i in the columns of work-group i (modulo their count) of the column pass, which
        // writes kRows neighbouring columns of each frame's heights.
        const int groups = m_n / kRows;
        m_runs.clear();
        for (int i = 0; i < kRuns; ++i)
            m_runs.push_back({i % groups * kRows + int(pick(size_t(kRows - kRunHeights + 1))), int(pick(size_t(m_n)))});
        m_spots.clear();
        m_keptFree.reset();
        for (Event& done : m_spotDone)
            done.reset();
        m_start = 0;
        // The spot copies' kernel launched once at the run's sizes, as spot() launches it, so
        // that the driver builds it now and not within the measured time, where a first run
        // on a cold driver cache would spend many steps' time on it.
        const std::vector<cl_int> places(size_t(m_frames) * 3, 0);
        device.write(m_spotPlaces[0], places.size() * sizeof(cl_int), places.data());
        setArgs(m_spot, m_scratchHeights[0], m_heights[0], m_scratchImages[0], m_image[0], m_spotPlaces[0],
                m_spotWords[0]);
        device.run(m_spot, {frameSpotWords(), size_t(m_frames)});
        device.finish();
    }

    // The measured run's sea from a time drawn now, anywhere in its repeat and off the frames'
    // grid, so that no frame of the warm-up's or of another run is measured again.
    void startMeasured() override
    {
        m_start = double(random() >> 11) * 0x1.0p-53 * m_ocean.repeatSeconds;
        m_frame = 0;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        enqueueFrames(set, nullptr, done);
        return m_frames;
    }

    // The last frame of the step.
    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        device.useLane(set);
        std::vector<uint32_t>& digests = m_shownDigests[size_t(copy)];
        digests.resize(2 * size_t(m_n));
        device.readAsync(m_digests[set], digests.size() * sizeof(uint32_t), digests.data(), nullptr,
                         size_t(m_frames - 1) * digests.size() * sizeof(uint32_t));
        device.readAsync(m_image[set], m_pictures[size_t(copy)].size(), m_pictures[size_t(copy)].data(), done);
        device.useLane(0);
    }

    // The picture, once rows drawn at random are found to be those its step's digests tell.
    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        const std::vector<uint8_t>& picture = m_pictures[size_t(copy)];
        for (int i = 0; i < kPictureRows; ++i) {
            const size_t y = pick(size_t(m_n));
            if (rowDigest(&picture[y * size_t(m_n) * 4]) != m_shownDigests[size_t(copy)][2 * y + 1])
                fail("Result check failed: row " + std::to_string(y)
                     + " of the picture of a step differs from the one whose digest the step gave");
        }
        canvas.show(picture.data(), m_n, m_n, surfaceWidth, surfaceHeight);
    }

    Rate rate() const override
    {
        const double points = double(m_n) * double(m_n);
        return {5.0 * points * std::log2(points), "GFLOPS",
                "5 N log2 N float operations a frame, the convention for a complex FFT of N points, for the 2D FFT "
                "of the grid; the spectrum and the shading not counted"};
    }

    // Every frame's heights and picture at one of the run's places, on the set's lane.
    void spot(int set) override
    {
        auto* entry = m_spots.add([this](size_t n) { return pick(n); });
        Spot& s = entry->record;
        s.first = m_time[set] - double(m_frames - 1) * kFrameSeconds;
        s.runs.resize(size_t(m_frames));
        s.places.resize(size_t(m_frames) * 3);
        s.digests.resize(size_t(m_frames) * 2);
        s.words.assign(size_t(m_frames) * frameSpotWords(), 0);
        for (size_t frame = 0; frame < size_t(m_frames); ++frame) {
            s.runs[frame] = int(pick(kRuns));
            s.places[3 * frame] = m_runs[size_t(s.runs[frame])][0];
            s.places[3 * frame + 1] = m_runs[size_t(s.runs[frame])][1];
            const size_t row = pick(size_t(m_n));
            s.places[3 * frame + 2] = cl_int(row);
            for (size_t k = 0; k < 2; ++k)
                s.digests[2 * frame + k] = m_stepDigests[set][2 * (frame * size_t(m_n) + row) + k];
        }
        device.useLane(set);
        device.writeAsync(m_spotPlaces[set], s.places.size() * sizeof(cl_int), s.places.data());
        setArgs(m_spot, m_scratchHeights[set], m_heights[set], m_scratchImages[set], m_image[set], m_spotPlaces[set],
                m_spotWords[set]);
        device.run(m_spot, {frameSpotWords(), size_t(m_frames)});
        device.readAsync(m_spotWords[set], s.words.size() * sizeof(uint32_t), s.words.data(), entry->done.out());
        // The last read of the set's frames, for keep().
        clRetainEvent(entry->done);
        m_spotDone[set].reset(entry->done);
        device.useLane(0);
    }

    // Every spot height against the sum of the CPU reference at its frame's time, and every
    // spot pixel against the colour of the heights around it.
    void checkSpots() override
    {
        const auto& entries = m_spots.entries();
        if (entries.empty())
            return;
        const std::vector<int> turns = allTurns(m_ocean);
        std::vector<PointWaves> waves(size_t(kRuns) * kRunHeights);
        forEach(waves.size(), [&](size_t i) {
            const auto& [x, y] = m_runs[i / kRunHeights];
            waves[i] = pointWaves(m_ocean, m_h0, turns, x + int(i % kRunHeights), y);
        });
        const size_t count = waves[0].ahead.size();
        const double tolerance = kHeightTolerance * m_rms;
        std::atomic<uint64_t> compared{0}, off{0};
        forEach(entries.size(), [&](size_t k) {
            const Spot& s = entries[k].record;
            uint64_t stepCompared = 0, stepOff = 0;
            for (size_t frame = 0; frame < s.runs.size(); ++frame) {
                const double t = s.first + double(frame) * kFrameSeconds;
                const uint32_t* row = &s.words[frame * frameSpotWords() + kSpotWords];
                if (rowDigest(row) != s.digests[2 * frame] || rowDigest(row + m_n) != s.digests[2 * frame + 1])
                    fail("Result check failed: row " + std::to_string(s.places[3 * frame + 2]) + " at t = "
                         + std::to_string(t) + " s differs from the one whose digest its step gave");
                const std::vector<std::complex<double>> p = phases(m_ocean, count, t);
                const auto& [x, y] = m_runs[size_t(s.runs[frame])];
                const uint32_t* words = &s.words[frame * frameSpotWords()];
                // The heights around the strip, from one row and one column before its first.
                const auto height = [&](int row, int column) {
                    float h;
                    std::memcpy(&h, &words[row * (kSpotW + 2) + column], sizeof h);
                    return double(h);
                };
                for (int i = 0; i < kRunHeights; ++i) {
                    const double want = pointHeight(waves[size_t(s.runs[frame]) * kRunHeights + size_t(i)], p);
                    const double at = height(1, 1 + i);
                    if (!(std::abs(at - want) <= tolerance))
                        fail("Result check failed: height at (" + std::to_string(x + i) + ", " + std::to_string(y)
                             + ") at t = " + std::to_string(t) + " s is " + std::to_string(at)
                             + ", the CPU reference " + std::to_string(want));
                }
                for (int row = 0; row < kSpotH; ++row)
                    for (int column = 0; column < kSpotW; ++column) {
                        const std::array<uint8_t, 4> want = referenceColour(
                            height(row + 1, column + 1), height(row + 1, column), height(row + 1, column + 2),
                            height(row, column + 1), height(row + 2, column + 1), m_scale);
                        const uint32_t at = words[kStripHeights + row * kSpotW + column];
                        for (int c = 0; c < 4; ++c) {
                            const int difference = std::abs(int((at >> (8 * c)) & 0xffu) - int(want[size_t(c)]));
                            if (difference > kColourTolerance)
                                failColour((x + column) % m_n, (y + row) % m_n, t,
                                           {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)}, want);
                            ++stepCompared;
                            stepOff += difference > 0;
                        }
                    }
            }
            compared += stepCompared;
            off += stepOff;
        });
        if (compared >= uint64_t(kMinComparedChannels) && double(off) > kOffShare * double(compared))
            fail("Result check failed: " + std::to_string(off.load()) + " of the " + std::to_string(compared.load())
                 + " colour channels of the spots differ from the CPU reference, where honest shading differs in at "
                   "most "
                 + ng::fixedText(kOffShare * 100, 1) + "%");
    }

    void keep(int set) override
    {
        // The step's frames stay where they are: the spare set takes the set's place, once the
        // last read of the step kept before, which may be on the other lane, is complete.
        if (m_keptFree) {
            device.useLane(set);
            std::vector<cl_event> before{m_keptFree.get()};
            clRetainEvent(before[0]);
            device.waitFor(before);
            device.useLane(0);
        }
        std::swap(m_scratchHeights[set], m_scratchHeights[kKept]);
        std::swap(m_scratchImages[set], m_scratchImages[kKept]);
        std::swap(m_heights[set], m_heights[kKept]);
        std::swap(m_image[set], m_image[kKept]);
        std::swap(m_digests[set], m_digests[kKept]);
        m_keptFree = std::move(m_spotDone[set]);
        m_keptImageFrame = int(pick(size_t(m_frames)));
        m_keptTime = m_time[set] - double(m_frames - 1) * kFrameSeconds;
        m_keptDigests = m_stepDigests[set];
    }

    // Each frame of the kept step at heights drawn at random, where a frame that was not
    // computed shows at once, and the frame whose picture was kept at more heights and at its
    // edges' and random pixels' colours, against the CPU reference at each frame's time.
    void checkMeasured() override
    {
        const size_t n = size_t(m_n), points = n * n;
        std::vector<float> heights(points * size_t(m_frames));
        std::vector<uint8_t> image(points * 4);
        const size_t others = size_t(m_frames - 1);
        if (others > 0)
            device.read(m_scratchHeights[kKept], points * sizeof(float) * others, heights.data());
        device.read(m_heights[kKept], points * sizeof(float), &heights[points * others]);
        if (size_t(m_keptImageFrame) < others)
            device.read(m_scratchImages[kKept], image.size(), image.data(), image.size() * size_t(m_keptImageFrame));
        else
            device.read(m_image[kKept], image.size(), image.data());
        // Every row of the kept step's heights, and of its picture that is checked, as the
        // step's digests tell.
        forEach(n * size_t(m_frames + 1), [&](size_t i) {
            const size_t frame = i / n, y = i % n;
            const bool picture = frame == size_t(m_frames);
            const size_t at = 2 * ((picture ? size_t(m_keptImageFrame) : frame) * n + y) + (picture ? 1 : 0);
            const uint32_t digest =
                picture ? rowDigest(&image[y * n * 4]) : rowDigest(&heights[points * frame + y * n]);
            if (digest != m_keptDigests[at])
                fail("Result check failed: row " + std::to_string(y) + " of the " + (picture ? "picture" : "heights")
                     + " of the kept step's frame " + std::to_string(picture ? m_keptImageFrame : int(frame))
                     + " differs from the one whose digest the step gave");
        });
        for (int frame = 0; frame < m_frames; ++frame) {
            const bool whole = frame == m_keptImageFrame;
            const double t = m_keptTime + frame * kFrameSeconds;
            const std::vector<std::complex<double>> spectrum =
                referenceSpectrum(m_ocean, m_h0, t, [this] { stopPoint(); });
            double power = 0; // the heights' mean square (Parseval)
            for (const auto& h : spectrum)
                power += std::norm(h);
            const double tolerance = kHeightTolerance * std::sqrt(power);
            const float* got = &heights[points * size_t(frame)];
            const auto height = [&](int x, int y) {
                const double want = referenceHeight(m_ocean, spectrum, x, y);
                const double at = got[size_t(y) * n + size_t(x)];
                if (!(std::abs(at - want) <= tolerance))
                    fail("Result check failed: height at (" + std::to_string(x) + ", " + std::to_string(y)
                         + ") at t = " + std::to_string(t) + " s is " + std::to_string(at) + ", the CPU reference "
                         + std::to_string(want));
                return want;
            };
            std::vector<std::array<int, 2>> samples(whole ? kWholeHeights : kSpotHeights);
            for (auto& xy : samples)
                xy = {int(pick(n)), int(pick(n))};
            forEach(samples.size(), [&](size_t i) { height(samples[i][0], samples[i][1]); });
            if (!whole)
                continue;

            // The corners and edges, the ends of a work-item's pixels, and some drawn at random.
            const int last = m_n - 1;
            std::vector<std::array<int, 2>> pixels = {
                {0, 0}, {last, last}, {0, m_n / 2}, {last, 7 % m_n}, {m_n / 3, 0}, {m_n / 5, last},
                {kRows - 1, 3}, {kRows, 9}, {last - kRows, int(pick(n))},
            };
            for (int i = 0; i < kRandomPixels; ++i)
                pixels.push_back({int(pick(n)), int(pick(n))});
            forEach(pixels.size(), [&](size_t i) {
                const int x = pixels[i][0], y = pixels[i][1];
                const std::array<uint8_t, 4> want =
                    referenceColour(height(x, y), height((x + last) % m_n, y), height((x + 1) % m_n, y),
                                    height(x, (y + last) % m_n), height(x, (y + 1) % m_n), m_scale);
                const uint8_t* at = &image[(size_t(y) * n + size_t(x)) * 4];
                for (int c = 0; c < 4; ++c)
                    if (std::abs(int(at[c]) - int(want[size_t(c)])) > kColourTolerance)
                        failColour(x, y, t, {at[0], at[1], at[2], at[3]}, want);
            });
        }
    }

private:
    static constexpr int kKept = kOutputSets;

    [[noreturn]] static void failColour(int x, int y, double t, const std::array<uint8_t, 4>& at,
                                        const std::array<uint8_t, 4>& want)
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Result check failed: colour at (%d, %d) at t = %.3f s is (%d, %d, %d, %d), the CPU reference "
                      "(%d, %d, %d, %d)",
                      x, y, t, at[0], at[1], at[2], at[3], want[0], want[1], want[2], want[3]);
        fail(text);
    }

    // The words a frame's spot gathers: its strip's, then a whole row's heights and pixels.
    size_t frameSpotWords() const { return size_t(kSpotWords) + 2 * size_t(m_n); }

    // The digest of a row of heights or pixels, as the shading sums it.
    uint32_t rowDigest(const void* row) const { return digestOf(row, size_t(m_n)); }

    // Buffers for steps of `frames` frames: the output sets' and the spare's.
    void allocate(int frames)
    {
        const size_t points = size_t(m_n) * size_t(m_n), others = size_t(std::max(frames - 1, 1));
        m_frames = frames;
        for (int set = 0; set <= kOutputSets; ++set) {
            m_scratchHeights[set] = device.buffer(points * sizeof(float) * others);
            m_scratchImages[set] = device.buffer(points * 4 * others);
            m_heights[set] = device.buffer(points * sizeof(float));
            m_image[set] = device.buffer(points * 4);
        }
        for (int set = 0; set < kOutputSets; ++set) {
            m_rows[set] = device.buffer(points * 2 * sizeof(float) * size_t(frames));
            m_spotWords[set] = device.buffer(size_t(frames) * frameSpotWords() * sizeof(uint32_t));
            m_spotPlaces[set] = device.buffer(size_t(frames) * 3 * sizeof(cl_int), CL_MEM_READ_ONLY);
            m_stepDigests[set].assign(size_t(frames) * 2 * size_t(m_n), 0);
        }
        for (Buffer& digests : m_digests)
            digests = device.buffer(size_t(frames) * 2 * size_t(m_n) * sizeof(uint32_t));
    }

    // The step's frames into output set `set`, each at its own time: the spectrum and the
    // FFTs along the rows, the FFTs along the columns to the heights, the shading. The time of
    // the last frame is kept for the check. On the set's own lane, so that one step's last
    // work-groups run beside the other step's first.
    void enqueueFrames(int set, cl_event* first, cl_event* last)
    {
        device.useLane(set);
        const size_t n = size_t(m_n), frames = size_t(m_frames);
        const double t = m_start + m_frame * kFrameSeconds;
        m_time[set] = t + double(m_frames - 1) * kFrameSeconds;
        m_frame += m_frames;
        const float repeat = float(std::fmod(t, m_ocean.repeatSeconds) / m_ocean.repeatSeconds);
        const float step = float(kFrameSeconds / m_ocean.repeatSeconds);
        setArgs(m_spectrumRows, m_pairs, m_rows[set], m_twiddles, repeat, step);
        device.run(m_spectrumRows, {n / 4 * (n / kRows), frames}, {n / 4, 1}, first);
        setArgs(m_heightRows, m_rows[set], m_scratchHeights[set], m_heights[set], m_twiddles);
        device.run(m_heightRows, {n / 4 * (n / kRows), frames}, {n / 4, 1});
        const uint32_t zero = 0;
        device.fill(m_digests[set], &zero, sizeof zero, frames * 2 * n * sizeof(uint32_t));
        setArgs(m_shade, m_scratchHeights[set], m_heights[set], m_scratchImages[set], m_image[set], m_scale,
                m_digests[set]);
        device.run(m_shade, {n / kRows, n, frames}, {});
        // The digests as the step completes: what the checks and the picture read later of its
        // frames must be what it had computed by then.
        device.readAsync(m_digests[set], m_stepDigests[set].size() * sizeof(uint32_t), m_stepDigests[set].data(),
                         last);
        device.useLane(0);
    }

    // A step's spot words: each frame's place (of m_runs, and its x, y) and the words that
    // the spot kernel gathered there, from the time of its first frame.
    struct Spot
    {
        double first = 0;
        std::vector<int> runs;
        std::vector<cl_int> places;  // of each frame: x, y of its strip, and its whole row
        std::vector<uint32_t> words;
        std::vector<uint32_t> digests; // of each frame's whole row: its heights' and its pixels', as its step read them
    };

    const Ocean& m_ocean;
    const std::vector<std::complex<float>>& m_h0;
    const int m_n;
    const double m_rms; // of the heights at t = 0
    const float m_scale; // heights to the shading's units
    Kernel m_spectrumRows, m_heightRows, m_shade, m_spot;
    Buffer m_twiddles, m_pairs, m_rows[kOutputSets];
    // The heights and pictures of a step's frames but its last; the last frame's: of each
    // output set, and of the kept step in the spare set.
    Buffer m_scratchHeights[kOutputSets + 1], m_scratchImages[kOutputSets + 1];
    Buffer m_heights[kOutputSets + 1], m_image[kOutputSets + 1];
    // The places of the spot kernel's frames and what it gathered there.
    Buffer m_spotPlaces[kOutputSets], m_spotWords[kOutputSets];
    // Each set's step's row digests (ocean.cl, shade), on the device (with the kept step's
    // frames, those of the kept step) and as read when it completed; those of the kept step,
    // and of the last frame of each host copy's step.
    Buffer m_digests[kOutputSets + 1];
    std::vector<uint32_t> m_stepDigests[kOutputSets], m_keptDigests, m_shownDigests[kHostCopies];
    double m_start = 0; // the time of the sea's first frame
    // The last read of each set's step and of the kept step.
    Event m_spotDone[kOutputSets], m_keptFree;
    int m_keptImageFrame = 0;  // the frame of the kept step whose picture is checked
    double m_keptTime = 0;               // of the kept step's first frame
    std::vector<uint8_t> m_pictures[kHostCopies];
    int m_frames = 1;                    // frames a step
    double m_time[kOutputSets] = {};     // the time of the last frame of the last step into a set
    double m_frame = 0;                  // frames enqueued
    std::vector<std::array<int, 2>> m_runs; // the first (x, y) of the run's places of spot heights
    SpotRecords<Spot> m_spots{kSpotSteps};
};

class OceanFft : public Workload
{
public:
    OceanFft() : Workload("cl_fft", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        const QString file = QStringLiteral("ocean.json");
        const QJsonObject o = data.json(file);
        // At most as many column work-groups as the spot places, so that every work-group of
        // the column pass writes one of them.
        const int size = int(number(o, "size", 64, kRuns * kRows, file));
        if (size & (size - 1))
            fail("Malformed data file ocean.json: size must be a power of two");
        m_ocean.size = size;
        m_ocean.length = number(o, "length", 1, 1e5, file);
        m_ocean.windSpeed = number(o, "wind_speed", 0.1, 100, file);
        m_ocean.windDirection = number(o, "wind_direction", -10, 10, file);
        m_ocean.amplitude = number(o, "amplitude", 1e-12, 1, file);
        m_ocean.seed = unsigned(number(o, "seed", 0, 4294967295.0, file));
        fitRepeat(m_ocean);
        m_h0 = initialSpectrum(m_ocean);
        m_pairs = kernelPairs(m_ocean, m_h0);
        // The heights' RMS at t = 0 (Parseval): the shading's scale for the whole run.
        double power = 0;
        for (size_t i = 0; i < m_pairs.size(); i += size_t(kPairFields) * kRows)
            for (int l = 0; l < kRows; ++l)
                power += double(m_pairs[i + size_t(l)]) * m_pairs[i + size_t(l)]
                         + double(m_pairs[i + size_t(kRows + l)]) * m_pairs[i + size_t(kRows + l)];
        if (!(power > 0))
            fail("Malformed data file ocean.json: the sea has no waves");
        m_rms = std::sqrt(power);
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "ocean.cl"); }
    std::string buildOptions() const override
    {
        return "-DN=" + std::to_string(m_ocean.size) + " -DROWS=" + std::to_string(kRows)
               + " -DSPOT_W=" + std::to_string(kSpotW) + " -DSPOT_H=" + std::to_string(kSpotH);
    }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_ocean, m_h0, m_pairs, m_rms);
    }

private:
    Ocean m_ocean;
    std::vector<std::complex<float>> m_h0;
    std::vector<float> m_pairs;
    double m_rms = 1;
};

} // namespace

} // namespace wl::fft

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::fft::OceanFft)
