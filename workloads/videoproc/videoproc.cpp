// cl_video_proc: a video processing chain (denoise, blur, composition) over the frames of two
// clips, in frames per second. Frames are processed at the main clip's own size.

#include "chain.h"
#include "workload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace wl::videoproc {

namespace {

// The largest main clip a run can process and check: a 2160p frame.
constexpr int kMaxWidth = 3840, kMaxHeight = 2160;
// A step is one launch of each kernel over a batch of frames, as many as fill about this much
// device time (the launches and the gaps between them are then a small part of it), up to
// a batch whose buffers stay within kMaxBatchBytes.
constexpr double kStepMs = 60.0;
constexpr int kMaxBatch = 16;
constexpr size_t kMaxBatchBytes = size_t(256) << 20;
// The pixels of a work-item of the blur and the composition; the rows of the frames between
// the kernels are padded to a whole number of them.
constexpr int kGroup = 8;
constexpr int kUploadParts = 4;
// Rows drawn at random from each frame of the checked batch but the one checked whole.
constexpr int kSpotRows = 2;
// The rows of every measured frame's spot check that a run keeps at most (some 4 KB each at
// the clip's size, about 1 ms of the reference's time): a run of the descriptor's 20 s keeps
// them all; beyond, they are a uniform sample of those taken.
constexpr size_t kMaxSpots = 8192;

// Frame k of the video is frame k of the main clip with the inset clip's frame at the same
// place in the main clip's loop. A pair: the two frames one after the other, a step's input.
size_t pairBytes(const Frames& main, const Frames& inset)
{
    return main.frameBytes() + inset.frameBytes();
}

const uint8_t* insetFrame(const Frames& main, const Frames& inset, int k)
{
    return inset.frame(k % main.count);
}

// A composed row's digest, as the kernels make it.
uint32_t rowDigest(const uint8_t* row, int width)
{
    uint32_t h = 2166136261u;
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + size_t(x) * 4, 4);
        h = (h ^ pixel) * 16777619u;
    }
    return h;
}

class Work : public DeviceWork
{
public:
    Work(Device& device, const Frames& main, const Frames& inset, const std::vector<uint8_t>& pairs)
        : DeviceWork(device), m_main(main), m_inset(inset), m_pairs(pairs), m_w(main.width), m_h(main.height),
          m_stride((main.width + kGroup - 1) / kGroup * kGroup), m_denoise(device.kernel("denoise")),
          m_hblur(device.kernel("hblur")), m_compose(device.kernel("compose")),
          m_digest(device.kernel("rowDigests"))
    {
        for (auto& copy : m_copies)
            copy.resize(frameOutBytes());
        allocate(1);
    }

    void prepare() override
    {
        const double ms = medianMs([&](cl_event* first, cl_event* last) { process(0, m_next, first, last); });
        const size_t perFrame = kOutputSets * (pairBytes(m_main, m_inset) + frameOutBytes()
                                               + size_t(m_stride) * size_t(m_h) * (4 + 6));
        const int fit = int(std::max<size_t>(1, kMaxBatchBytes / perFrame));
        allocate(std::clamp(int(std::ceil(kStepMs / std::max(ms, 0.01))), 1, std::min(kMaxBatch, fit)));
    }

    double enqueueStep(int set, cl_event* done) override
    {
        if (measuring() && !m_measured) {
            // The measured run's place in the video drawn now, among far more frames than a run
            // processes: a run does not start where the warm-up or a run before left off, nor
            // where another started, and its band's places follow from it.
            m_measured = true;
            m_next = int(pick(size_t(1) << 30));
        }
        process(set, m_next, nullptr, done);
        m_first[set] = m_next;
        m_next += m_batch;
        return m_batch;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        // The batch's last frame alone.
        device.useLane(set);
        device.readAsync(m_out[set], frameOutBytes(), m_copies[copy].data(), done,
                         frameOutBytes() * size_t(m_batch - 1));
        device.useLane(0);
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        canvas.show(m_copies[copy].data(), m_w, m_h, surfaceWidth, surfaceHeight);
    }

    Rate rate() const override
    {
        return {bytesPerFrame(), "GB/s",
                "bytes a frame moves: its upload, and each kernel's reads and writes of device memory, every "
                "buffer counted once a kernel"};
    }

    // The kept frames go out of the way of the set's next step, and their buffer, with the
    // reads its step's spot queued on that set's lane, takes the place of the set's.
    void keep(int set) override
    {
        std::swap(m_out[set], m_out[kKept]);
        std::swap(m_outRead[set], m_outRead[kKept]);
        m_first[kKept] = m_first[set];
        m_digests[kKept] = m_digests[set];
    }

    // A row of each frame of the step, drawn at random, read behind it on its lane.
    void spot(int set) override
    {
        device.useLane(set);
        for (int slot = 0; slot < m_batch; ++slot) {
            auto* entry = m_spots.add([this](size_t n) { return pick(n); });
            Spot& to = entry->record;
            to.frame = m_first[set] + slot;
            to.y = int(pick(size_t(m_h)));
            to.digest = (*m_digests[set])[size_t(slot) * size_t(m_h) + size_t(to.y)];
            to.row.resize(size_t(m_w) * 4);
            device.readAsync(m_out[set], to.row.size(), to.row.data(), entry->done.out(),
                             frameOutBytes() * size_t(slot) + size_t(to.y) * size_t(m_w) * 4);
            clRetainEvent(entry->done);
            m_outRead[set].reset(entry->done);
        }
        device.useLane(0);
    }

    void checkSpots() override
    {
        // The denoised rows are most of the reference's work and depend on the clip frames
        // alone: the spots of one place in the clips' loop share one reference, its band
        // moved to each spot's video frame, so that each row is denoised once.
        const auto& spots = m_spots.entries();
        std::vector<std::vector<size_t>> byClipFrame(size_t(std::max(m_main.count, 1)));
        for (size_t i = 0; i < spots.size(); ++i)
            byClipFrame[size_t(spots[i].record.frame % int(byClipFrame.size()))].push_back(i);
        forEach(byClipFrame.size(), [&](size_t f) {
            if (byClipFrame[f].empty())
                return;
            const int first = spots[byClipFrame[f].front()].record.frame;
            ReferenceChain reference(m_main.frame(first), m_w, m_h, insetFrame(m_main, m_inset, first),
                                     m_inset.width, m_inset.height, bandCentre(first));
            for (size_t i : byClipFrame[f]) {
                stopPoint();
                const Spot& s = spots[i].record;
                reference.setBandCentre(bandCentre(s.frame));
                checkDigest(s.frame, s.y, s.row.data(), s.digest);
                checkRow(s.frame, s.y, s.row.data(), reference);
            }
        });
    }

    void checkMeasured() override
    {
        // The kept batch: a few rows of each of its frames, drawn at random, where a frame that
        // was not processed shows at once, then every row of one of its frames, drawn at
        // random.
        const int full = int(pick(size_t(m_batch)));
        for (int slot = 0; slot < m_batch; ++slot) {
            if (slot == full)
                continue;
            std::vector<int> rows;
            for (int i = 0; i < kSpotRows; ++i)
                rows.push_back(int(pick(size_t(m_h))));
            checkFrame(slot, rows);
        }
        std::vector<int> every(static_cast<size_t>(m_h));
        std::iota(every.begin(), every.end(), 0);
        checkFrame(full, every);
    }

private:
    size_t frameOutBytes() const { return size_t(m_w) * size_t(m_h) * 4; }

    // The tilt-shift's blend of the blurred frame at row y, as the kernels have it.
    float focusAt(int y, float centre) const
    {
        const float fy = (float(y) + 0.5f) / float(m_h);
        return std::clamp(std::fabs(fy - centre) * 4.0f - 0.4f, 0.0f, 1.0f);
    }

    double bytesPerFrame() const
    {
        // The rows the blur passes take, over the band's places, which the frames spread evenly
        // over its range.
        constexpr int kPlaces = 101;
        const double pixels = double(m_w) * double(m_h), row = double(m_w);
        double hblurRows = 0, blurredRows = 0;
        for (int k = 0; k < kPlaces; ++k) {
            const float c = 0.3f + 0.5f * float(k) / float(kPlaces);
            for (int y = 0; y < m_h; ++y) {
                hblurRows += focusAt(std::max(y - 4, 0), c) > 0 || focusAt(std::min(y + 4, m_h - 1), c) > 0;
                blurredRows += focusAt(y, c) > 0;
            }
        }
        hblurRows /= kPlaces;
        blurredRows /= kPlaces;
        const double upload = double(m_main.frameBytes() + m_inset.frameBytes());
        const double denoise = pixels * 3 + pixels * 4;
        const double hblur = hblurRows * row * (4 + 6);
        const double compose = pixels * 4 + blurredRows * row * 6 + double(m_inset.frameBytes()) + pixels * 4;
        return upload + denoise + hblur + compose;
    }

    void allocate(int batch)
    {
        m_batch = batch;
        const size_t frames = size_t(batch), padded = size_t(m_stride) * size_t(m_h);
        for (int s = 0; s < kOutputSets; ++s)
            m_input[s] = device.buffer(frames * pairBytes(m_main, m_inset), CL_MEM_READ_ONLY);
        for (Buffer& out : m_out)
            out = device.buffer(frames * frameOutBytes(), CL_MEM_WRITE_ONLY);
        for (int s = 0; s < kOutputSets; ++s) {
            m_rowDigests[s] = device.buffer(frames * size_t(m_h) * sizeof(cl_uint));
            m_sharp[s] = device.buffer(frames * padded * 4);
            m_planes[s] = device.buffer(frames * padded * 3 * 2); // red, green and blue halves
        }
    }

    // A batch of frames from video frame `first` into output set `set`. Its input is written
    // from the frames' pairs, which nothing writes while the run lasts, in one piece.
    void process(int set, int first, cl_event* firstEvent, cl_event* last)
    {
        const size_t pair = pairBytes(m_main, m_inset), frames = size_t(m_batch);
        const uint8_t* const input = m_pairs.data() + size_t(first % m_main.count) * pair;
        // The upload in parts on lanes of their own: a device whose transfers are copies by
        // its threads makes them side by side, and while the other step's kernels run. The
        // kernels wait for every part, on the output set's own lane, so that one step's last
        // work-groups run beside the other step's first.
        std::vector<cl_event> parts(kUploadParts, nullptr);
        const size_t bytes = frames * pair;
        for (int k = 0; k < kUploadParts; ++k) {
            const size_t from = bytes * size_t(k) / kUploadParts, to = bytes * size_t(k + 1) / kUploadParts;
            device.useLane(kOutputSets + k);
            device.writeAsync(m_input[set], to - from, input + from, &parts[size_t(k)], from);
        }
        device.useLane(set);
        if (firstEvent) {
            clRetainEvent(parts[0]);
            *firstEvent = parts[0];
        }
        // The composition writes the set's frames after the spot reads of them, which another
        // lane may hold while the buffer was that set's.
        if (m_outRead[set]) {
            clRetainEvent(m_outRead[set]);
            parts.push_back(m_outRead[set]);
            m_outRead[set].reset();
        }
        device.waitFor(parts);
        const size_t groups = size_t(m_stride / kGroup), rows = size_t(m_h);
        const int pairStride = int(pair);
        setArgs(m_denoise, m_input[set], pairStride, m_sharp[set], m_w, m_h, m_stride);
        device.run(m_denoise, {(size_t(m_w) + 3) / 4, rows, frames});
        setArgs(m_hblur, m_sharp[set], m_planes[set], m_w, m_h, m_stride, first);
        device.run(m_hblur, {groups, rows, frames});
        setArgs(m_compose, m_sharp[set], m_planes[set], m_input[set], int(m_main.frameBytes()), pairStride,
                m_inset.width, m_inset.height, m_out[set], m_w, m_h, m_stride, first);
        device.run(m_compose, {groups, rows, frames});
        // The rows' digests, read as the step's last work: whatever reads the frames later
        // finds them as they were when the step completed.
        setArgs(m_digest, m_out[set], m_rowDigests[set], m_w, m_h);
        device.run(m_digest, {rows, frames});
        m_digests[set] = std::make_shared<std::vector<uint32_t>>(frames * rows);
        device.readAsync(m_rowDigests[set], m_digests[set]->size() * sizeof(cl_uint), m_digests[set]->data(), last);
        device.useLane(0);
    }

    // Rows `rows` of frame `slot` of the kept batch against the CPU reference on its frames,
    // in blocks of rows on the host's cores.
    void checkFrame(int slot, const std::vector<int>& rows)
    {
        constexpr size_t kBlock = 16;
        std::vector<uint8_t> got(frameOutBytes());
        device.read(m_out[kKept], got.size(), got.data(), frameOutBytes() * size_t(slot));
        const int index = m_first[kKept] + slot;
        for (int y = 0; y < m_h; ++y)
            checkDigest(index, y, &got[size_t(y) * size_t(m_w) * 4],
                        (*m_digests[kKept])[size_t(slot) * size_t(m_h) + size_t(y)]);
        forEach((rows.size() + kBlock - 1) / kBlock, [&](size_t block) {
            // A reference of its own, which keeps the denoised rows that the block's rows need.
            const ReferenceChain reference(m_main.frame(index), m_w, m_h, insetFrame(m_main, m_inset, index),
                                           m_inset.width, m_inset.height, bandCentre(index));
            for (size_t k = block * kBlock; k < std::min(rows.size(), (block + 1) * kBlock); ++k)
                checkRow(index, rows[k], &got[size_t(rows[k]) * size_t(m_w) * 4], reference);
        });
    }

    // Row y of video frame `index`, as a check read it, against the digest its step made.
    void checkDigest(int index, int y, const uint8_t* row, uint32_t digest) const
    {
        if (rowDigest(row, m_w) != digest)
            fail("Result check failed: row " + std::to_string(y) + " of the composed frame " + std::to_string(index)
                 + " read after its step differs from the digest the step made of it");
    }

    // Row y of video frame `index`, its pixels at `row`, against the reference: every channel,
    // the opaque alpha too.
    void checkRow(int index, int y, const uint8_t* row, const ReferenceChain& reference) const
    {
        static const char* const channels[4] = {"red", "green", "blue", "alpha"};
        for (int x = 0; x < m_w; ++x) {
            const std::array<uint8_t, 3> rgb = reference.pixel(x, y);
            const uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
            const uint8_t* pixel = row + size_t(x) * 4;
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(pixel[c]) - int(want[c])) > (c < 3 ? 2 : 0))
                    fail("Result check failed: the composed frame " + std::to_string(index)
                         + " differs from the CPU reference at pixel (" + std::to_string(x) + ", "
                         + std::to_string(y) + ") in its " + channels[c] + " channel");
        }
    }

    // A measured frame's spot: one of its rows.
    struct Spot
    {
        int frame = 0, y = 0;
        uint32_t digest = 0; // of the row, made by its step
        std::vector<uint8_t> row;
    };

    const Frames& m_main;
    const Frames& m_inset;
    const std::vector<uint8_t>& m_pairs;
    const int m_w, m_h, m_stride;
    Kernel m_denoise, m_hblur, m_compose, m_digest;
    // The output sets' inputs and frames; one more set of frames holds the kept step's.
    static constexpr int kKept = kOutputSets;
    Buffer m_input[kOutputSets], m_out[kOutputSets + 1], m_sharp[kOutputSets], m_planes[kOutputSets];
    Buffer m_rowDigests[kOutputSets];
    // The digests of each set's last step and of the kept one, as the step's last read gave them.
    std::shared_ptr<std::vector<uint32_t>> m_digests[kOutputSets + 1];
    // The last spot read queued from each of those frames' buffers, on the lane of the set it
    // then had: a buffer kept from one set goes to the other, whose lane must wait for it.
    Event m_outRead[kOutputSets + 1];
    int m_first[kOutputSets + 1] = {};
    std::vector<uint8_t> m_copies[kHostCopies];
    int m_next = 0;
    bool m_measured = false; // whether the measured run's first step was queued
    int m_batch = 1;
    SpotRecords<Spot> m_spots{kMaxSpots};
};

class VideoProc : public Workload
{
public:
    VideoProc() : Workload("cl_video_proc", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_main = data.frames(QStringLiteral("main.cvf"), 3);
        m_inset = data.frames(QStringLiteral("inset.cvf"), 3);
        if (m_main.width > kMaxWidth || m_main.height > kMaxHeight)
            fail("Malformed data file main.cvf: frames larger than " + std::to_string(kMaxWidth) + " by "
                 + std::to_string(kMaxHeight) + " pixels");
        if (m_inset.width > m_main.width || m_inset.height > m_main.height)
            fail("Malformed data file inset.cvf: frames larger than the main clip's");
        const int pairs = m_main.count + kMaxBatch - 1;
        m_pairs.reserve(size_t(pairs) * pairBytes(m_main, m_inset));
        for (int k = 0; k < pairs; ++k) {
            m_pairs.insert(m_pairs.end(), m_main.frame(k), m_main.frame(k) + m_main.frameBytes());
            const uint8_t* inset = insetFrame(m_main, m_inset, k);
            m_pairs.insert(m_pairs.end(), inset, inset + m_inset.frameBytes());
        }
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "videoproc.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_main, m_inset, m_pairs);
    }

private:
    Frames m_main, m_inset;
    // The pairs of the main clip's loop and of as many frames after it as a batch may need
    // beyond its end, so that every batch's input is one piece of memory.
    std::vector<uint8_t> m_pairs;
};

} // namespace

} // namespace wl::videoproc

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::videoproc::VideoProc)
