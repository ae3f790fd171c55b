// cl_raytrace_scene: a ray-traced scene of triangle meshes under a bounding-volume hierarchy,
// spheres and a floor, in frames per second. Unlike the other workloads it renders at the test
// resolution (the surface, or the custom resolution): the pixels are its problem size, so its
// score follows the resolution.

#include "bvh.h"
#include "scene.h"
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

namespace wl::raytrace {

namespace {

constexpr double kStepMs = 25.0;
// Work-items a work-group, each group's pixels spread over the band: small enough that a
// band gives every thread of a CPU device several groups.
constexpr size_t kGroupSize = 16;
// Reference pixels of the checked band: fewer for larger scenes, as each traces every
// triangle.
constexpr double kCheckTriangleTests = 8e7;
constexpr int kMinChecked = 320, kMaxChecked = 1200;
// Channels of the kernel's pixels are within this many levels of the reference's...
constexpr int kColourTolerance = 3;
// ...or the pixel lies within this many pixels of an edge, where a ray moved by that much in
// one of these directions takes another path on the reference too. The device's rounding
// moves where a ray, its reflections and its shadow rays meet a surface by about a
// thousandth of a pixel's footprint at the largest resolutions; this leaves ten times that.
constexpr float kEdge = 1e-2f;
constexpr std::pair<float, float> kEdgeOffsets[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                                    {0.7f, 0.7f}, {-0.7f, 0.7f}, {0.7f, -0.7f}, {-0.7f, -0.7f}};
// The ray is moved by kEdge and by shares of it down to 3 millionths of a pixel, a few times
// a float's resolution of a pixel's place at the smallest size: seen in a curved mirror or at
// a grazing angle, the edge the device's rounding crossed may be a sliver that kEdge alone
// steps over to other surfaces, and at a small size a pixel's share the rounding moves a ray
// by is a thousand times smaller than at the largest.
constexpr float kEdgeShares[] = {1.0f, 0.3f, 0.1f, 3e-2f, 1e-2f, 3e-3f, 1e-3f, 3e-4f};
// Where a ray passes within rounding of the edge two triangles share, the device may find it
// on both, on one or on neither of them (through the seam, to what lies behind): the reference
// also widens and narrows every triangle by this share of its sides.
constexpr float kSeam = 1e-5f;
// The camera's places, evenly spread over its orbit. Each step traces its rows from every one
// of them, so that every step, and so every run however short and on any device, traces views
// from all round the scene: what a pixel costs depends on the view, and a run that went round
// the orbit frame by frame would measure different views at different speeds. Each round of
// the bands turns them all by an angle drawn as it starts, so that no view is traced twice in
// a run or again in another.
constexpr int kCameras = 4;
constexpr float kTurn = 6.2831853f;
// Pixels of each measured step checked (of one band row, drawn at random, read behind the
// step), and the steps whose pixels a run keeps at most: about 1.5 ms of the reference a pixel,
// so that the check after a run stays within a few seconds of the host's cores; a run of 20 s
// here keeps them all, a longer one a uniform sample of them.
constexpr int kSpotPixels = 4;
constexpr size_t kMaxSpots = 1024;
// Work-items a row of the digest kernel (raytrace.cl, DIGEST_LANES).
constexpr size_t kDigestLanes = 64;

// The rows one step renders from each camera: first, first + stride, ... of the image; place k
// of its output holds them from camera (k + shift) % kCameras.
struct Band
{
    int first = 0;
    int stride = 1;
    int rows = 0;
    int shift = 0;
    float angle = 0; // the cameras' turn along the orbit, of the band's round
    int place(int camera) const { return (camera - shift + kCameras) % kCameras; }
};

class Work : public DeviceWork
{
public:
    Work(Device& device, const Scene& scene, const Bvh& bvh, int width, int height)
        : DeviceWork(device), m_scene(scene), m_width(width), m_height(height), m_kernel(device.kernel("render")),
          m_digest(device.kernel("digest"))
    {
        const auto upload = [&](const std::vector<Float4>& v) {
            return device.buffer(v.size() * sizeof(Float4), CL_MEM_READ_ONLY, v.data());
        };
        m_spheres = upload(scene.spheres);
        m_planes = upload(scene.planes);
        m_triangles = upload(scene.triangles);
        m_nodes = upload(bvh.nodes);
        m_materials = upload(scene.materials);
        m_lights = upload(scene.lights);
        for (int set = 0; set < kOutputSets; ++set) {
            setCameras(set, 0);
            m_cameraBuffers[size_t(set)] = device.buffer(sizeof(CameraWords), CL_MEM_READ_ONLY,
                                                         m_cameraWords[size_t(set)].data());
        }
        for (Frame& frame : m_frames) {
            frame.pixels.assign(size_t(width) * size_t(height) * 4, 0);
            frame.traced.assign(size_t(height), false);
        }
        m_whole.assign(size_t(width) * size_t(height) * 4, 0);
    }

    void prepare() override
    {
        // Trial steps whose rows are spread over the whole image, as the measured ones are:
        // a first guess from 4 rows, then the median at the size it gives.
        int stride = std::max(1, m_height / 4);
        for (int round = 0; round < 2; ++round) {
            Buffer trial = bandBuffer(stride);
            int first = 0;
            const double ms = medianMs(
                [&](cl_event*, cl_event* last) {
                    launch({first, stride, rowsOf(first, stride)}, m_cameraBuffers[0], trial, last);
                    first = (first + 5) % stride;
                },
                3);
            const double msPerRow = std::max(ms, 0.01) / double(rowsOf(0, stride));
            stride = std::clamp(int(std::ceil(double(m_height) * msPerRow / kStepMs)), 1, m_height);
            stopPoint();
        }
        m_stride = stride;
        // The bands of a frame in an order drawn for the run, so that a run too short to trace
        // every band once traces any share of them as likely as any other: no band, and no
        // kind of band (the odd ones, those of every eighth row), is left out of a short run.
        m_order.resize(size_t(m_stride));
        for (int i = 0; i < m_stride; ++i)
            m_order[size_t(i)] = i;
        for (size_t i = m_order.size(); i > 1; --i)
            std::swap(m_order[i - 1], m_order[pick(i)]);
        for (Buffer& b : m_bands)
            b = bandBuffer(m_stride);
        for (size_t set = 0; set < kOutputSets; ++set) {
            m_digests[set] = device.buffer(size_t(rowsOf(0, m_stride)) * kCameras * sizeof(uint32_t));
            m_stepDigests[set].assign(size_t(rowsOf(0, m_stride)) * kCameras, 0);
        }
        for (Band& b : m_stepBands)
            b = Band();
        for (Shown& shown : m_shown) {
            shown = Shown();
            shown.pixels.assign(size_t(m_width) * size_t(rowsOf(0, m_stride)) * 4, 0);
        }
        for (Frame& frame : m_frames) {
            frame.round = -1;
            frame.bands = 0;
            frame.traced.assign(size_t(m_height), false);
        }
        m_haveWhole = false;
        m_kept = kSpare;
        m_next = 0;
        m_round = 0;
        m_angle = drawAngle();
    }

    // The measured run starts a round of its own, its cameras turned by an angle drawn now.
    void startMeasured() override
    {
        if (m_next != 0) {
            m_next = 0;
            ++m_round;
        }
        m_angle = drawAngle();
    }

    double enqueueStep(int set, cl_event* done) override
    {
        // The set's step before is complete, and with it the read of its band.
        if (cl_event read = m_shown[size_t(set)].read)
            WL_CHECK(clWaitForEvents(1, &read));
        merge(m_shown[size_t(set)]);
        const int first = m_order[size_t(m_next)];
        // The cameras one place on from where the set's buffer holds them, so that no place
        // holds this step's output already, whatever the bands (at one band a frame, every
        // step traces the same rows).
        const Band band{first, m_stride, rowsOf(first, m_stride), (m_stepBands[size_t(set)].shift + 1) % kCameras,
                        m_angle};
        // Each output set's steps on a lane of their own: the device starts a step while the
        // other's last work-groups finish.
        device.useLane(set);
        setCameras(set, band.angle);
        device.writeAsync(m_cameraBuffers[size_t(set)], sizeof(CameraWords), m_cameraWords[size_t(set)].data());
        launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);
        // The digests of every row of the band, read as the step completes: what the picture
        // and the checks read of the band later must be what it had traced by then.
        const size_t bandRows = size_t(band.rows) * kCameras;
        setArgs(m_digest, m_bands[size_t(set)], m_width, m_digests[size_t(set)]);
        device.run(m_digest, {kDigestLanes, bandRows}, {kDigestLanes, 1});
        device.readAsync(m_digests[size_t(set)], bandRows * sizeof(uint32_t), m_stepDigests[size_t(set)].data());
        // Every step's band from the camera of its frame, read behind it, so that the picture
        // gets every band of a frame, whichever steps are drawn.
        Shown& shown = m_shown[size_t(set)];
        shown.band = band;
        shown.camera = m_round % kCameras;
        shown.round = m_round;
        shown.set = set;
        shown.merged = false;
        const size_t bytes = size_t(m_width) * 4 * size_t(band.rows);
        device.readAsync(m_bands[size_t(set)], bytes, shown.pixels.data(), shown.read.out(),
                         bytes * size_t(band.place(shown.camera)));
        device.useLane(0);
        clRetainEvent(shown.read);
        *done = shown.read;
        m_stepBands[size_t(set)] = band;
        if (++m_next >= m_stride) {
            m_next = 0;
            ++m_round;
            m_angle = drawAngle();
        }
        return double(band.rows) * kCameras / double(m_height);
    }

    // The step's read of its band is its fetch: the drawing takes its frame from every step's.
    void enqueueFetch(int set, int, cl_event* done) override
    {
        const Event& read = m_shown[size_t(set)].read;
        if (!read)
            fail("No step has been traced into output set " + std::to_string(set));
        clRetainEvent(read);
        *done = read;
    }

    // The newest whole frame once one is complete. Until then the bands of the first, whose
    // other rows repeat the traced row above them (or below, above the first traced row), so
    // that it comes in as a coarse whole rather than as stripes.
    void draw(int, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        for (Shown& shown : m_shown) {
            cl_int status = CL_COMPLETE;
            if (shown.read)
                clGetEventInfo(shown.read, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
            if (status == CL_COMPLETE)
                merge(shown);
        }
        if (m_haveWhole) {
            canvas.show(m_whole.data(), m_width, m_height, surfaceWidth, surfaceHeight);
            return;
        }
        Frame& first = m_frames[0];
        const size_t rowBytes = size_t(m_width) * 4;
        int from = -1;
        for (int y = 0; y < m_height && from < 0; ++y)
            if (first.traced[size_t(y)])
                from = y;
        if (from < 0)
            return;
        for (int y = 0; y < m_height; ++y) {
            if (first.traced[size_t(y)])
                from = y;
            else
                std::copy_n(&first.pixels[rowBytes * size_t(from)], rowBytes, &first.pixels[rowBytes * size_t(y)]);
        }
        canvas.show(first.pixels.data(), m_width, m_height, surfaceWidth, surfaceHeight);
    }

    // The set's buffer, and what it holds, swapped with the set's spare, which is then the kept
    // one: a buffer stays with its set, as the set's spot and fetch reads on its lane may still
    // be pending when the set's next step is queued.
    void keep(int set) override
    {
        std::swap(m_bands[size_t(set)], m_bands[kSpare + size_t(set)]);
        std::swap(m_stepBands[size_t(set)], m_stepBands[kSpare + size_t(set)]);
        m_kept = kSpare + size_t(set);
        m_keptDigests = m_stepDigests[size_t(set)];
    }

    // One row of the step's band from one camera, drawn at random, read behind it on its lane,
    // and kSpotPixels of its columns drawn at random.
    void spot(int set) override
    {
        auto* entry = m_spots.add([this](size_t n) { return pick(n); });
        Spot* to = &entry->record;
        const Band& band = m_stepBands[size_t(set)];
        to->camera = int(pick(kCameras));
        to->angle = band.angle;
        const int row = int(pick(size_t(band.rows)));
        to->y = band.first + row * band.stride;
        to->digest = m_stepDigests[size_t(set)][size_t(band.place(to->camera)) * size_t(band.rows) + size_t(row)];
        for (int& x : to->x)
            x = int(pick(size_t(m_width)));
        to->row.resize(size_t(m_width) * 4);
        device.useLane(set);
        device.readAsync(m_bands[size_t(set)], to->row.size(), to->row.data(), entry->done.out(),
                         (size_t(band.place(to->camera)) * size_t(band.rows) + size_t(row)) * size_t(m_width) * 4);
        device.useLane(0);
    }

    void checkSpots() override
    {
        const auto& spots = m_spots.entries();
        forEach(spots.size() * kSpotPixels, [&](size_t i) {
            const Spot& s = spots[i / kSpotPixels].record;
            if (i % kSpotPixels == 0 && rowDigest(s.row.data()) != s.digest)
                fail("Result check failed: row " + std::to_string(s.y) + " from camera " + std::to_string(s.camera + 1)
                     + " differs from the one whose digest its step gave");
            const int x = s.x[i % kSpotPixels];
            checkPixel(s.camera, s.angle, x, s.y, &s.row[size_t(x) * 4]);
        });
    }

    void checkMeasured() override
    {
        // Pixels of the kept band, spread over its rows and cameras and at random columns,
        // traced on the CPU from their camera.
        const int checked = std::clamp(
            int(kCheckTriangleTests / (double(m_scene.triangleCount + 1) * (1.0 + 2.0 * m_scene.lightCount))),
            kMinChecked, kMaxChecked);
        const Band& band = m_stepBands[m_kept];
        const int rows = band.rows * kCameras; // the band's rows from every camera, place by place
        std::vector<uint8_t> got(size_t(m_width) * size_t(rows) * 4);
        device.read(m_bands[m_kept], got.size(), got.data());
        for (int r = 0; r < rows; ++r)
            if (rowDigest(&got[size_t(r) * size_t(m_width) * 4]) != m_keptDigests[size_t(r)])
                fail("Result check failed: row " + std::to_string(band.first + (r % band.rows) * band.stride)
                     + " of the kept band from camera " + std::to_string((r / band.rows + band.shift) % kCameras + 1)
                     + " differs from the one whose digest its step gave");
        std::vector<std::array<int, 2>> pixels(static_cast<size_t>(checked)); // (x, row of the bands)
        const int64_t shift = int64_t(pick(size_t(rows)));
        for (int i = 0; i < checked; ++i)
            pixels[size_t(i)] = {int(pick(size_t(m_width))), int((int64_t(i) * rows / checked + shift) % rows)};
        forEach(pixels.size(), [&](size_t i) {
            const int x = pixels[i][0], r = pixels[i][1];
            checkPixel((r / band.rows + band.shift) % kCameras, band.angle, x,
                       band.first + (r % band.rows) * band.stride, &got[(size_t(r) * size_t(m_width) + size_t(x)) * 4]);
        });
        std::set<uint32_t> colours;
        int lowest = 255 * 3, highest = 0;
        const auto count = [&](const uint8_t* p) {
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            lowest = std::min(lowest, p[0] + p[1] + p[2]);
            highest = std::max(highest, p[0] + p[1] + p[2]);
        };
        for (const auto& [x, r] : pixels)
            count(&got[(size_t(r) * size_t(m_width) + size_t(x)) * 4]);
        // With every spot's row, from rows all over the frame: a band may be a few rows, all of
        // them sky.
        for (const auto& spot : m_spots.entries())
            for (size_t x = 0; x < size_t(m_width); ++x)
                count(&spot.record.row[x * 4]);
        // A camera that sees nothing of the scene (inside an object, say) gives frames that
        // the reference agrees with and that measure nothing.
        if (colours.size() < 4 || highest - lowest < 12)
            fail("Result check failed: the measured frame is one flat colour (" + std::to_string(colours.size())
                 + " colours among the sampled pixels)");
    }

private:
    // A step's band from one camera, as read behind it, for the picture.
    struct Shown
    {
        Band band;
        int camera = 0, round = -1;
        int set = 0; // whose step's digests tell its rows
        std::vector<uint8_t> pixels;
        Event read;
        bool merged = true;
    };
    // The picture of one round of the bands, from the camera of that round: whole once every
    // band has been merged into it.
    struct Frame
    {
        int round = -1, bands = 0;
        std::vector<uint8_t> pixels;
        std::vector<bool> traced; // its rows that a band of its round has written
    };

    // Pixel (x, y) from camera `camera`, the kernel's `p`, against the reference, which traces
    // it on the CPU. A pixel may differ only where float rounding can flip what a ray hits (a
    // silhouette, a shadow's or a reflection's edge, a seam of a mesh): there a ray through a
    // point within kEdge pixels of its centre, or through a seam the reference opens or closes,
    // gives the kernel's colour on the reference too.
    void checkPixel(int camera, float angle, int x, int y, const uint8_t* p) const
    {
        const Camera cam = cameraAt(camera, angle);
        const auto agrees = [p](const std::array<uint8_t, 4>& want) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(want[size_t(c)])) > kColourTolerance)
                    return false;
            return p[3] == 255;
        };
        const std::array<uint8_t, 4> want = referencePixel(m_scene, cam, m_width, m_height, x, y);
        if (agrees(want))
            return;
        for (const float seam : {0.0f, kSeam, -kSeam}) {
            if (seam != 0 && agrees(referencePixel(m_scene, cam, m_width, m_height, x, y, 0, 0, seam)))
                return;
            for (const float share : kEdgeShares)
                for (const auto& [dx, dy] : kEdgeOffsets)
                    if (agrees(referencePixel(m_scene, cam, m_width, m_height, x, y, share * kEdge * dx,
                                              share * kEdge * dy, seam)))
                        return;
        }
        fail("Result check failed: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") from camera "
             + std::to_string(camera + 1) + " of " + std::to_string(kCameras) + " at " + std::to_string(m_width) + "x"
             + std::to_string(m_height) + " is (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", "
             + std::to_string(p[2]) + ", " + std::to_string(p[3]) + "), the CPU reference (" + std::to_string(want[0])
             + ", " + std::to_string(want[1]) + ", " + std::to_string(want[2]) + ", 255), away from any edge");
    }

    // A step's spot: a row from one camera, and the columns of it checked.
    struct Spot
    {
        int camera = 0, y = 0;
        float angle = 0;
        std::array<int, kSpotPixels> x{};
        std::vector<uint8_t> row;
        uint32_t digest = 0; // of the row, as its step read it
    };

    using CameraWords = std::array<cl_float4, 4 * kCameras>;

    // Camera `k` of a round turned by `angle`.
    Camera cameraAt(int k, float angle) const
    {
        return camera(m_scene, angle + kTurn * float(k) / float(kCameras), m_width, m_height);
    }
    // The cameras of a round turned by `angle` as the kernel reads them, for set `set`'s step.
    void setCameras(int set, float angle)
    {
        CameraWords& words = m_cameraWords[size_t(set)];
        for (int k = 0; k < kCameras; ++k) {
            const Camera c = cameraAt(k, angle);
            const Float4* parts[] = {&c.origin, &c.forward, &c.right, &c.up};
            for (int i = 0; i < 4; ++i)
                words[size_t(4 * k + i)] = cl_float4{{(*parts[i])[0], (*parts[i])[1], (*parts[i])[2], (*parts[i])[3]}};
        }
    }
    float drawAngle() const { return float(double(random() >> 11) * 0x1.0p-53 * double(kTurn) / kCameras); }

    // The digest of a row of pixels, as the digest kernel sums it.
    uint32_t rowDigest(const uint8_t* pixels) const { return digestOf(pixels, size_t(m_width)); }

    // A step's band, its read complete, into the frame of its round (a round's bands one after
    // the other: a frame is taken up by the round two on); the frame, once whole, is the one
    // shown.
    void merge(Shown& shown)
    {
        if (shown.merged || !shown.read)
            return;
        shown.merged = true;
        Frame& frame = m_frames[size_t(shown.round % 2)];
        if (frame.round != shown.round) {
            frame.round = shown.round;
            frame.bands = 0;
        }
        const size_t rowBytes = size_t(m_width) * 4;
        const std::vector<uint32_t>& digests = m_stepDigests[size_t(shown.set)];
        for (int r = 0; r < shown.band.rows; ++r) {
            const int y = shown.band.first + r * shown.band.stride;
            if (rowDigest(&shown.pixels[rowBytes * size_t(r)])
                != digests[size_t(shown.band.place(shown.camera)) * size_t(shown.band.rows) + size_t(r)])
                fail("Result check failed: row " + std::to_string(y) + " of the picture from camera "
                     + std::to_string(shown.camera + 1) + " differs from the one whose digest its step gave");
            std::copy_n(&shown.pixels[rowBytes * size_t(r)], rowBytes, &frame.pixels[rowBytes * size_t(y)]);
            frame.traced[size_t(y)] = true;
        }
        if (++frame.bands == m_stride) {
            std::swap(frame.pixels, m_whole);
            m_haveWhole = true;
        }
    }

    int rowsOf(int first, int stride) const { return first < m_height ? (m_height - 1 - first) / stride + 1 : 0; }

    // Cleared, so that a buffer holds no traced pixel before a step has written it.
    Buffer bandBuffer(int stride) const
    {
        const std::vector<uint8_t> clear(size_t(m_width) * size_t(rowsOf(0, stride)) * 4 * kCameras, 0);
        return device.buffer(clear.size(), CL_MEM_WRITE_ONLY, clear.data());
    }

    // The band from every camera.
    void launch(const Band& band, const Buffer& cameras, const Buffer& output, cl_event* event)
    {
        const auto f4 = [](const Float4& v) { return cl_float4{{v[0], v[1], v[2], v[3]}}; };
        setArgs(m_kernel, cameras, band.shift, m_width, m_height, band.first,
                band.stride, band.rows, m_scene.bounces, m_spheres, m_scene.sphereCount, m_planes,
                m_scene.planeCount, m_triangles, m_nodes, m_scene.triangleCount, m_materials, m_lights,
                m_scene.lightCount, f4(m_scene.ambient), f4(m_scene.sky), output);
        const size_t pixels = size_t(m_width) * size_t(band.rows);
        device.run(m_kernel, {(pixels + kGroupSize - 1) / kGroupSize * kGroupSize, size_t(kCameras)}, {kGroupSize, 1},
                   event);
    }

    const Scene& m_scene;
    const int m_width, m_height;
    Kernel m_kernel, m_digest;
    Buffer m_spheres, m_planes, m_triangles, m_nodes, m_materials, m_lights;
    // Each set's step's cameras as the kernel reads them, and its rows' digests on the device
    // and as read when it completed; the kept step's.
    std::array<CameraWords, kOutputSets> m_cameraWords;
    std::array<Buffer, kOutputSets> m_cameraBuffers, m_digests;
    std::array<std::vector<uint32_t>, kOutputSets> m_stepDigests;
    std::vector<uint32_t> m_keptDigests;
    float m_angle = 0; // the cameras' turn of the round being traced
    // The output sets' bands and what each holds, then a spare of each set's, one of which holds
    // the kept step.
    static constexpr size_t kSpare = kOutputSets;
    std::array<Buffer, 2 * kOutputSets> m_bands;
    std::array<Band, 2 * kOutputSets> m_stepBands;
    size_t m_kept = kSpare;
    // What each output set's step read for the picture, the frames its rounds make, and the
    // newest whole frame.
    std::array<Shown, kOutputSets> m_shown;
    std::array<Frame, 2> m_frames;
    std::vector<uint8_t> m_whole;
    bool m_haveWhole = false;
    std::vector<int> m_order; // the first rows of a frame's bands, in the order they are traced
    int m_stride = 1, m_next = 0;
    int m_round = 0; // the times every band has been traced
    SpotRecords<Spot> m_spots{kMaxSpots};
};

// The size every frame is traced at unless the client's settings give another.
constexpr int kTracedWidth = 1920;
constexpr int kTracedHeight = 1080;

class RaytraceScene : public Workload
{
public:
    RaytraceScene() : Workload("cl_raytrace_scene", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_scene = readScene(data.json(QStringLiteral("scene.json")), QStringLiteral("scene.json"));
        m_bvh = buildBvh(m_scene);
        // A score is fixed work over measured time: the frames are traced at one size whatever
        // the surface (the comparison data's), and shown scaled to it. The custom resolution
        // of the client's settings is the one way to trace at another size.
        m_width = settings().customWidth > 0 ? settings().customWidth : kTracedWidth;
        m_height = settings().customHeight > 0 ? settings().customHeight : kTracedHeight;
        if (m_width < 16 || m_height < 16 || m_width > 8192 || m_height > 8192)
            fail("INVALID_SCREEN_RESOLUTION");
        setWorkSize(m_width, m_height);
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "raytrace.cl"); }
    std::string buildOptions() const override { return "-DBVH_STACK=" + std::to_string(kMaxBvhDepth); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_scene, m_bvh, m_width, m_height);
    }

private:
    Scene m_scene;
    Bvh m_bvh;
    int m_width = 0, m_height = 0;
};

} // namespace

} // namespace wl::raytrace

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::raytrace::RaytraceScene)
