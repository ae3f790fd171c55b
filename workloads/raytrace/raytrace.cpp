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
// The camera's fixed places, evenly spread over its orbit. Each step traces its rows from every
// one of them, so that every step, and so every run however short and on any device, traces
// the same views: what a pixel costs depends on the view, and a run that went round the orbit
// frame by frame would measure different views at different speeds.
constexpr int kCameras = 4;
// Pixels of each measured step checked (of one band row, drawn at random, read behind the
// step), and the steps whose pixels a run keeps at most: about 1.5 ms of the reference a pixel,
// so that the check after a run stays within a few seconds of the host's cores; a run of 20 s
// here keeps them all, a longer one a uniform sample of them.
constexpr int kSpotPixels = 4;
constexpr size_t kMaxSpots = 1024;

// The rows one step renders from each camera: first, first + stride, ... of the image; place k
// of its output holds them from camera (k + shift) % kCameras.
struct Band
{
    int first = 0;
    int stride = 1;
    int rows = 0;
    int shift = 0;
    int place(int camera) const { return (camera - shift + kCameras) % kCameras; }
};

class Work : public DeviceWork
{
public:
    Work(Device& device, const Scene& scene, const Bvh& bvh, int width, int height)
        : DeviceWork(device), m_scene(scene), m_width(width), m_height(height), m_kernel(device.kernel("render"))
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
        std::vector<cl_float4> cameras;
        for (int k = 0; k < kCameras; ++k) {
            m_cameras[size_t(k)] = camera(m_scene, 6.2831853f * float(k) / float(kCameras), width, height);
            const Camera& c = m_cameras[size_t(k)];
            for (const Float4& v : {c.origin, c.forward, c.right, c.up})
                cameras.push_back(cl_float4{{v[0], v[1], v[2], v[3]}});
        }
        m_cameraBuffer = device.buffer(cameras.size() * sizeof(cl_float4), CL_MEM_READ_ONLY, cameras.data());
        m_picture.assign(size_t(width) * size_t(height) * 4, 0);
        for (size_t i = 3; i < m_picture.size(); i += 4)
            m_picture[i] = 255;
        m_traced.assign(size_t(height), false);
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
                    launch({first, stride, rowsOf(first, stride)}, trial, last);
                    first = (first + 5) % stride;
                },
                3);
            const double msPerRow = std::max(ms, 0.01) / double(rowsOf(0, stride));
            stride = std::clamp(int(std::ceil(double(m_height) * msPerRow / kStepMs)), 1, m_height);
            stopPoint();
        }
        m_stride = stride;
        // The bands of a frame in bit-reversed order, so that the rows traced so far are spread
        // evenly over the picture at any time.
        int bits = 0;
        while ((1 << bits) < m_stride)
            ++bits;
        m_order.clear();
        for (int i = 0; i < (1 << bits); ++i) {
            int reversed = 0;
            for (int b = 0; b < bits; ++b)
                reversed |= ((i >> b) & 1) << (bits - 1 - b);
            if (reversed < m_stride)
                m_order.push_back(reversed);
        }
        for (Buffer& b : m_bands)
            b = bandBuffer(m_stride);
        for (auto& copy : m_copies)
            copy.pixels.assign(size_t(m_width) * size_t(rowsOf(0, m_stride)) * 4, 0);
        for (Band& b : m_stepBands)
            b = Band();
        m_kept = kSpare;
        m_next = 0;
        m_round = 0;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        const int first = m_order[size_t(m_next)];
        // The cameras one place on from where the set's buffer holds them, so that no place
        // holds this step's output already, whatever the bands (at one band a frame, every
        // step traces the same rows).
        const Band band{first, m_stride, rowsOf(first, m_stride), (m_stepBands[size_t(set)].shift + 1) % kCameras};
        // Each output set's steps on a lane of their own: the device starts a step while the
        // other's last work-groups finish.
        device.useLane(set);
        launch(band, m_bands[size_t(set)], done);
        device.useLane(0);
        m_stepBands[size_t(set)] = band;
        if (++m_next >= m_stride) {
            m_next = 0;
            ++m_round;
        }
        return double(band.rows) * kCameras / double(m_height);
    }

    // The band of one camera, the next one's once every band of the image has been shown.
    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        HostCopy& c = m_copies[size_t(copy)];
        c.band = m_stepBands[size_t(set)];
        const size_t bytes = size_t(m_width) * 4 * size_t(c.band.rows);
        device.useLane(set);
        device.readAsync(m_bands[size_t(set)], bytes, c.pixels.data(), done,
                         bytes * size_t(c.band.place(m_round % kCameras)));
        device.useLane(0);
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // The band's rows into the picture, whose other rows keep what earlier bands left.
        const HostCopy& c = m_copies[size_t(copy)];
        const size_t rowBytes = size_t(m_width) * 4;
        for (int r = 0; r < c.band.rows; ++r) {
            const int y = c.band.first + r * c.band.stride;
            std::copy_n(&c.pixels[rowBytes * size_t(r)], rowBytes, &m_picture[rowBytes * size_t(y)]);
            m_traced[size_t(y)] = true;
        }
        // Until every row has been traced once, the others repeat the traced row above them, so
        // that the first frame comes in as a coarse whole rather than as stripes.
        if (!m_allTraced) {
            m_allTraced = true;
            int above = -1;
            for (int y = 0; y < m_height; ++y) {
                if (m_traced[size_t(y)])
                    above = y;
                else if (above >= 0)
                    std::copy_n(&m_picture[rowBytes * size_t(above)], rowBytes, &m_picture[rowBytes * size_t(y)]);
                m_allTraced = m_allTraced && m_traced[size_t(y)];
            }
        }
        canvas.show(m_picture.data(), m_width, m_height, surfaceWidth, surfaceHeight);
    }

    // The set's buffer, and what it holds, swapped with the set's spare, which is then the kept
    // one: a buffer stays with its set, as the set's spot and fetch reads on its lane may still
    // be pending when the set's next step is queued.
    void keep(int set) override
    {
        std::swap(m_bands[size_t(set)], m_bands[kSpare + size_t(set)]);
        std::swap(m_stepBands[size_t(set)], m_stepBands[kSpare + size_t(set)]);
        m_kept = kSpare + size_t(set);
    }

    // One row of the step's band from one camera, drawn at random, read behind it on its lane,
    // and kSpotPixels of its columns drawn at random.
    void spot(int set) override
    {
        ++m_spotStep;
        Spot* to = spotSlot();
        if (!to)
            return;
        const Band& band = m_stepBands[size_t(set)];
        to->step = m_spotStep;
        to->camera = int(pick(kCameras));
        const int row = int(pick(size_t(band.rows)));
        to->y = band.first + row * band.stride;
        for (int& x : to->x)
            x = int(pick(size_t(m_width)));
        to->row.resize(size_t(m_width) * 4);
        device.useLane(set);
        device.readAsync(m_bands[size_t(set)], to->row.size(), to->row.data(), nullptr,
                         (size_t(band.place(to->camera)) * size_t(band.rows) + size_t(row)) * size_t(m_width) * 4);
        device.useLane(0);
    }

    void checkSpots() override
    {
        forEach(m_spots.size() * kSpotPixels, [&](size_t i) {
            const Spot& s = m_spots[i / kSpotPixels];
            const int x = s.x[i % kSpotPixels];
            checkPixel(s.camera, x, s.y, &s.row[size_t(x) * 4]);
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
        std::vector<std::array<int, 2>> pixels(static_cast<size_t>(checked)); // (x, row of the bands)
        const int64_t shift = int64_t(pick(size_t(rows)));
        for (int i = 0; i < checked; ++i)
            pixels[size_t(i)] = {int(pick(size_t(m_width))), int((int64_t(i) * rows / checked + shift) % rows)};
        forEach(pixels.size(), [&](size_t i) {
            const int x = pixels[i][0], r = pixels[i][1];
            checkPixel((r / band.rows + band.shift) % kCameras, x, band.first + (r % band.rows) * band.stride,
                       &got[(size_t(r) * size_t(m_width) + size_t(x)) * 4]);
        });
        std::set<uint32_t> colours;
        int lowest = 255 * 3, highest = 0;
        for (const auto& [x, r] : pixels) {
            const uint8_t* p = &got[(size_t(r) * size_t(m_width) + size_t(x)) * 4];
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            lowest = std::min(lowest, p[0] + p[1] + p[2]);
            highest = std::max(highest, p[0] + p[1] + p[2]);
        }
        // A camera that sees nothing of the scene (inside an object, say) gives a frame that
        // the reference agrees with and that measures nothing.
        if (colours.size() < 4 || highest - lowest < 12)
            fail("Result check failed: the measured frame is one flat colour (" + std::to_string(colours.size())
                 + " colours among the sampled pixels)");
    }

private:
    struct HostCopy
    {
        Band band;
        std::vector<uint8_t> pixels;
    };

    // Pixel (x, y) from camera `camera`, the kernel's `p`, against the reference, which traces
    // it on the CPU. A pixel may differ only where float rounding can flip what a ray hits (a
    // silhouette, a shadow's or a reflection's edge): there a ray through a point within kEdge
    // pixels of its centre gives the kernel's colour on the reference too.
    void checkPixel(int camera, int x, int y, const uint8_t* p) const
    {
        const Camera& cam = m_cameras[size_t(camera)];
        const auto agrees = [p](const std::array<uint8_t, 4>& want) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(want[size_t(c)])) > kColourTolerance)
                    return false;
            return p[3] == 255;
        };
        const std::array<uint8_t, 4> want = referencePixel(m_scene, cam, m_width, m_height, x, y);
        if (agrees(want))
            return;
        for (const auto& [dx, dy] : kEdgeOffsets)
            if (agrees(referencePixel(m_scene, cam, m_width, m_height, x, y, kEdge * dx, kEdge * dy)))
                return;
        fail("Result check failed: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") from camera "
             + std::to_string(camera + 1) + " of " + std::to_string(kCameras) + " at " + std::to_string(m_width) + "x"
             + std::to_string(m_height) + " is (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", "
             + std::to_string(p[2]) + ", " + std::to_string(p[3]) + "), the CPU reference (" + std::to_string(want[0])
             + ", " + std::to_string(want[1]) + ", " + std::to_string(want[2]) + ", 255), away from any edge");
    }

    // A step's spot: a row from one camera, and the columns of it checked.
    struct Spot
    {
        uint64_t step = 0;
        int camera = 0, y = 0;
        std::array<int, kSpotPixels> x{};
        std::vector<uint8_t> row;
    };
    // Where the next spot goes: a new one while fewer than kMaxSpots are kept, then in place
    // of one drawn at random (a chance of kMaxSpots in those taken) whose read is complete
    // (from two steps before or earlier); null when none is replaced.
    Spot* spotSlot()
    {
        ++m_spotsTaken;
        if (m_spots.size() < kMaxSpots) {
            m_spots.emplace_back();
            return &m_spots.back();
        }
        const size_t k = pick(size_t(m_spotsTaken));
        return k < m_spots.size() && m_spots[k].step + 2 <= m_spotStep ? &m_spots[k] : nullptr;
    }

    int rowsOf(int first, int stride) const { return first < m_height ? (m_height - 1 - first) / stride + 1 : 0; }

    // Cleared, so that a buffer holds no traced pixel before a step has written it.
    Buffer bandBuffer(int stride) const
    {
        const std::vector<uint8_t> clear(size_t(m_width) * size_t(rowsOf(0, stride)) * 4 * kCameras, 0);
        return device.buffer(clear.size(), CL_MEM_WRITE_ONLY, clear.data());
    }

    // The band from every camera.
    void launch(const Band& band, const Buffer& output, cl_event* event)
    {
        const auto f4 = [](const Float4& v) { return cl_float4{{v[0], v[1], v[2], v[3]}}; };
        setArgs(m_kernel, m_cameraBuffer, band.shift, m_width, m_height, band.first,
                band.stride, band.rows, m_scene.bounces, m_spheres, m_scene.sphereCount, m_planes,
                m_scene.planeCount, m_triangles, m_nodes, m_scene.triangleCount, m_materials, m_lights,
                m_scene.lightCount, f4(m_scene.ambient), f4(m_scene.sky), output);
        const size_t pixels = size_t(m_width) * size_t(band.rows);
        device.run(m_kernel, {(pixels + kGroupSize - 1) / kGroupSize * kGroupSize, size_t(kCameras)}, {kGroupSize, 1},
                   event);
    }

    const Scene& m_scene;
    const int m_width, m_height;
    Kernel m_kernel;
    Buffer m_spheres, m_planes, m_triangles, m_nodes, m_materials, m_lights;
    std::array<Camera, kCameras> m_cameras;
    Buffer m_cameraBuffer; // the cameras as the kernel reads them
    // The output sets' bands and what each holds, then a spare of each set's, one of which holds
    // the kept step.
    static constexpr size_t kSpare = kOutputSets;
    std::array<Buffer, 2 * kOutputSets> m_bands;
    std::array<Band, 2 * kOutputSets> m_stepBands;
    size_t m_kept = kSpare;
    std::array<HostCopy, kHostCopies> m_copies;
    std::vector<uint8_t> m_picture;
    std::vector<bool> m_traced; // rows of the picture that a band has drawn
    bool m_allTraced = false;
    std::vector<int> m_order; // the first rows of a frame's bands, in the order they are traced
    int m_stride = 1, m_next = 0;
    int m_round = 0; // the times every band has been traced
    std::vector<Spot> m_spots;
    uint64_t m_spotStep = 0, m_spotsTaken = 0;
};

class RaytraceScene : public Workload
{
public:
    RaytraceScene() : Workload("cl_raytrace_scene", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_scene = readScene(data.json(QStringLiteral("scene.json")), QStringLiteral("scene.json"));
        m_bvh = buildBvh(m_scene);
        // The test resolution: the surface, or the custom resolution the page passes on.
        m_width = settings().width > 0 ? settings().width : 1280;
        m_height = settings().height > 0 ? settings().height : 720;
        const QJsonObject& raw = settings().raw;
        if (raw.value("virtual_resolution").toBool(false)) {
            m_width = raw.value("offscreen_width").toInt(m_width);
            m_height = raw.value("offscreen_height").toInt(m_height);
        }
        if (m_width < 16 || m_height < 16 || m_width > 8192 || m_height > 8192)
            fail("INVALID_SCREEN_RESOLUTION");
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
