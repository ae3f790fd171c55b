// cl_facedetect: a trained cascade of Haar-like features over an image pyramid of the frames
// of a clip, in frames per second. The frame size comes from the clip.

#include "cascade.h"
#include "workload.h"

#include <algorithm>
#include <vector>

namespace wl::facedetect {

namespace {

// The windows a frame's detection list holds; the drawing needs no more.
constexpr int kMaxFound = 2047;
// The leading stages read from constant memory: as many as fit here.
constexpr size_t kEarlyBytes = 32 * 1024;
// Work-group sizes of the kernels (ROW_ITEMS, COLUMN_ITEMS and SEGMENTS in facedetect.cl).
constexpr size_t kRowItems = 32, kColumnItems = 32, kSegments = 8, kDetectItems = 256;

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

    // A step is one frame: 10 to 100 ms on a CPU, more than enough to hide a launch.
    double enqueueStep(int set, cl_event* done) override
    {
        m_setFrame[set] = m_next;
        enqueueFrame(m_next, set, done);
        m_next = (m_next + 1) % m_frames.count;
        return 1.0;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        device.useLane(set);
        device.readAsync(m_found[set], m_copies[copy].size() * sizeof(cl_uint), m_copies[copy].data(), done);
        device.useLane(0);
        m_copyFrame[copy] = m_setFrame[set];
    }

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
        std::vector<Box> boxes;
        for (cl_uint i = 0; i < std::min<cl_uint>(found[0], kMaxFound); ++i) {
            if (found[1 + i] >= cl_uint(m_pyramid.windows))
                continue;
            const Window w = windowAt(m_pyramid, int(found[1 + i]));
            const float s = float(m_pyramid.levels[size_t(w.level)].scale) / 65536.0f;
            boxes.push_back({float(w.x) * s, float(w.y) * s, float(kWindow) * s, float(kWindow) * s});
        }
        canvas.begin(surfaceWidth, surfaceHeight, m_frames.width, m_frames.height);
        canvas.picture(m_picture.data(), m_frames.width, m_frames.height);
        canvas.boxes(boxes, 0.2f, 1.0f, 0.3f, 1.5f);
    }

    void keep(int set) override
    {
        std::swap(m_passed[set], m_passed[kKept]);
        std::swap(m_found[set], m_found[kKept]);
        m_setFrame[kKept] = m_setFrame[set];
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
        const Reference reference(m_cascade, m_pyramid, m_frames.frame(m_setFrame[set]), m_frames.width,
                                  m_frames.height, [this] { stopPoint(); });
        // What a frame reads, for the achieved rate: per window its variance's eight corners,
        // then per weak classifier of the stages it evaluates (those it passed and the one that
        // rejected it) the classifier and four corners a rectangle.
        std::vector<double> stageBytes(size_t(all), 0.0);
        for (int st = 0; st < all; ++st) {
            const Stage& stage = m_cascade.stages[size_t(st)];
            for (int k = stage.first; k < stage.first + stage.count; ++k) {
                const Classifier& c = m_cascade.classifiers[size_t(k)];
                const int rects = int(c.weight[0] != 0) + int(c.weight[1] != 0) + int(c.weight[2] != 0);
                stageBytes[size_t(st)] += double(sizeof(Classifier) + rects * 4 * sizeof(cl_uint));
            }
        }
        double bytes = 0;
        size_t off = 0, faces = 0;
        for (int w = 0; w < m_pyramid.windows; ++w) {
            if (w % 256 == 0)
                stopPoint();
            const int want = reference.stagesPassed(w);
            off += passed[size_t(w)] != want;
            faces += want == all;
            bytes += 8 * sizeof(cl_uint);
            for (int st = 0; st <= std::min(want, all - 1); ++st)
                bytes += stageBytes[size_t(st)];
        }
        m_frameBytes = bytes;
        // Bit for bit on an IEEE device; a square root off by an ulp may flip a window or two.
        if (off > 2 + size_t(m_pyramid.windows) / 100000)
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

    Rate rate() const override
    {
        return {m_frameBytes, "GB/s",
                "bytes a frame's windows read: the corners of their rectangles in the integral images and the "
                "weak classifiers of the stages they evaluate, counted on the checked frame"};
    }

private:
    // On the output set's own lane, with integral images of its own: one frame's last
    // work-groups run beside the other frame's first.
    void enqueueFrame(int frame, int set, cl_event* last)
    {
        device.useLane(set);
        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);
        const int levels = int(m_pyramid.levels.size());
        setArgs(m_rows, m_frameBuffer, offset, m_frames.width, m_frames.height, m_levels, levels, m_pyramid.stride,
                m_sums[set], m_squares[set], m_found[set]);
        setLocalArg(m_rows, 10, size_t(m_pyramid.stride));
        device.run(m_rows, {kRowItems * size_t(m_pyramid.integralRows)}, {kRowItems});
        setArgs(m_columns, m_levels, m_tiles, m_pyramid.stride, m_sums[set], m_squares[set]);
        device.run(m_columns, {kColumnItems * m_tileCount, kSegments}, {kColumnItems, kSegments});
        setArgs(m_detect, m_sums[set], m_squares[set], m_pyramid.stride, m_levels, levels, m_pyramid.windows, m_stages,
                int(m_cascade.stages.size()), m_early, m_earlyStages, m_all, m_passed[set], m_found[set], kMaxFound);
        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems}, last);
        device.useLane(0);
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
    double m_frameBytes = 0;
    int m_earlyStages = 0;
    int m_next = 0;
    int m_setFrame[kOutputSets + 1] = {};
    std::vector<cl_uint> m_copies[kHostCopies];
    int m_copyFrame[kHostCopies] = {0, 0, 0};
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
