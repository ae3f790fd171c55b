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

// The rows one step renders: first, first + stride, ... of the frame's image.
struct Band
{
    int frame = -1;
    int first = 0;
    int stride = 1;
    int rows = 0;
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
                    launch({0, first, stride, rowsOf(first, stride)}, trial, last);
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
        m_next = 0;
        m_frame = 0;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        const int first = m_order[size_t(m_next)];
        const Band band{m_frame, first, m_stride, rowsOf(first, m_stride)};
        // Each output set's steps on a lane of their own: the device starts a step while the
        // other's last work-groups finish.
        device.useLane(set);
        launch(band, m_bands[size_t(set)], done);
        device.useLane(0);
        m_stepBands[size_t(set)] = band;
        if (++m_next >= m_stride) {
            m_next = 0;
            ++m_frame;
        }
        return double(band.rows) / double(m_height);
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        HostCopy& c = m_copies[size_t(copy)];
        c.band = m_stepBands[size_t(set)];
        device.useLane(set);
        device.readAsync(m_bands[size_t(set)], size_t(m_width) * 4 * size_t(c.band.rows), c.pixels.data(), done);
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

    void keep(int set) override
    {
        std::swap(m_bands[size_t(set)], m_bands[kKept]);
        m_stepBands[kKept] = m_stepBands[size_t(set)];
    }

    void checkMeasured() override
    {
        // Pixels of the kept band, spread over its rows and at random columns, traced on the
        // CPU with the camera of its frame. A pixel may differ only where float rounding can
        // flip what a ray hits (a silhouette, a shadow's or a reflection's edge): there a ray
        // through a point within kEdge pixels of its centre gives the kernel's colour on the
        // reference too.
        const int checked = std::clamp(
            int(kCheckTriangleTests / (double(m_scene.triangleCount + 1) * (1.0 + 2.0 * m_scene.lightCount))),
            kMinChecked, kMaxChecked);
        const Band& band = m_stepBands[kKept];
        std::vector<uint8_t> got(size_t(m_width) * size_t(band.rows) * 4);
        device.read(m_bands[kKept], got.size(), got.data());
        const Camera cam = camera(m_scene, band.frame, m_width, m_height);
        const auto agrees = [](const uint8_t* p, const std::array<uint8_t, 4>& want) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(want[size_t(c)])) > kColourTolerance)
                    return false;
            return true;
        };
        std::vector<std::array<int, 2>> pixels(static_cast<size_t>(checked)); // (x, row of the band)
        const int64_t shift = int64_t(pick(size_t(band.rows)));
        for (int i = 0; i < checked; ++i)
            pixels[size_t(i)] = {int(pick(size_t(m_width))), int((int64_t(i) * band.rows / checked + shift) % band.rows)};
        forEach(pixels.size(), [&](size_t i) {
            const int x = pixels[i][0], y = band.first + pixels[i][1] * band.stride;
            const uint8_t* p = &got[(size_t(pixels[i][1]) * size_t(m_width) + size_t(x)) * 4];
            const std::array<uint8_t, 4> want = referencePixel(m_scene, cam, m_width, m_height, x, y);
            if (agrees(p, want))
                return;
            for (const auto& [dx, dy] : kEdgeOffsets)
                if (agrees(p, referencePixel(m_scene, cam, m_width, m_height, x, y, kEdge * dx, kEdge * dy)))
                    return;
            fail("Result check failed: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of frame "
                 + std::to_string(band.frame) + " at " + std::to_string(m_width) + "x" + std::to_string(m_height)
                 + " is (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2])
                 + "), the CPU reference (" + std::to_string(want[0]) + ", " + std::to_string(want[1]) + ", "
                 + std::to_string(want[2]) + "), away from any edge");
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

    int rowsOf(int first, int stride) const { return first < m_height ? (m_height - 1 - first) / stride + 1 : 0; }

    Buffer bandBuffer(int stride) const
    {
        return device.buffer(size_t(m_width) * size_t(rowsOf(0, stride)) * 4, CL_MEM_WRITE_ONLY);
    }

    void launch(const Band& band, const Buffer& output, cl_event* event)
    {
        const Camera c = camera(m_scene, band.frame, m_width, m_height);
        const auto f4 = [](const Float4& v) { return cl_float4{{v[0], v[1], v[2], v[3]}}; };
        setArgs(m_kernel, f4(c.origin), f4(c.forward), f4(c.right), f4(c.up), m_width, m_height, band.first,
                band.stride, band.rows, m_scene.bounces, m_spheres, m_scene.sphereCount, m_planes,
                m_scene.planeCount, m_triangles, m_nodes, m_scene.triangleCount, m_materials, m_lights,
                m_scene.lightCount, f4(m_scene.ambient), f4(m_scene.sky), output);
        const size_t pixels = size_t(m_width) * size_t(band.rows);
        device.run(m_kernel, {(pixels + kGroupSize - 1) / kGroupSize * kGroupSize}, {kGroupSize}, event);
    }

    const Scene& m_scene;
    const int m_width, m_height;
    Kernel m_kernel;
    Buffer m_spheres, m_planes, m_triangles, m_nodes, m_materials, m_lights;
    // The output sets' bands and what they hold, and one more for the kept step.
    static constexpr size_t kKept = kOutputSets;
    std::array<Buffer, kOutputSets + 1> m_bands;
    std::array<Band, kOutputSets + 1> m_stepBands;
    std::array<HostCopy, kHostCopies> m_copies;
    std::vector<uint8_t> m_picture;
    std::vector<bool> m_traced; // rows of the picture that a band has drawn
    bool m_allTraced = false;
    std::vector<int> m_order; // the first rows of a frame's bands, in the order they are traced
    int m_stride = 1, m_next = 0, m_frame = 0;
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
