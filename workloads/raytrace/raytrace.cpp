// cl_raytrace_scene: a ray-traced scene from the data folder at the test resolution, in
// frames per second.

#include "scene.h"
#include "workload.h"

#include <algorithm>
#include <cstdlib>

namespace wl::raytrace {

namespace {

class Work : public DeviceWork
{
public:
    Work(Device& device, const Scene& scene, int width, int height)
        : DeviceWork(device), m_scene(scene), m_width(width), m_height(height), m_kernel(device.kernel("render"))
    {
        const auto upload = [&](const std::vector<Float4>& v) {
            return device.buffer(v.size() * sizeof(Float4), CL_MEM_READ_ONLY, v.data());
        };
        m_spheres = upload(scene.spheres);
        m_planes = upload(scene.planes);
        m_triangles = upload(scene.triangles);
        m_materials = upload(scene.materials);
        m_lights = upload(scene.lights);
        m_image = device.buffer(size_t(width) * size_t(height) * 4, CL_MEM_WRITE_ONLY);
        m_picture.assign(size_t(width) * size_t(height) * 4, 0);
    }

    void verify() override
    {
        // A whole frame, then a spread of its pixels traced on the CPU. Pixels on a silhouette
        // may round to the other side; they are few.
        const int frame = 37;
        cl_event last = nullptr;
        launch(frame, 0, m_height, &last);
        Event done(last);
        device.read(m_image, m_picture.size(), m_picture.data());
        const Camera cam = camera(m_scene, frame, m_width, m_height);
        int samples = 0, off = 0;
        std::string first;
        for (int i = 0; i < 400; ++i) {
            const int x = (i * 7919) % m_width, y = (i * 104729 / 13) % m_height;
            const auto want = referencePixel(m_scene, cam, m_width, m_height, x, y);
            const uint8_t* got = &m_picture[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
            ++samples;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(got[c]) - int(want[size_t(c)])) > 3) {
                    if (first.empty())
                        first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    ++off;
                    break;
                }
            }
        }
        if (off * 50 > samples)
            fail("Result check failed: " + std::to_string(off) + " of " + std::to_string(samples)
                 + " pixels differ from the CPU reference, the first " + first);
    }

    void prepare() override
    {
        // Bands of rows of about 25 ms, timed on the device.
        const int rows = std::min(m_height, 16);
        cl_event e = nullptr;
        launch(0, 0, rows, &e);
        Event owned(e);
        WL_CHECK(clWaitForEvents(1, &e));
        const double ms = std::max(profiledMs(e, e), 0.01);
        m_band = std::clamp(int(rows * 25.0 / ms), 1, m_height);
        m_row = 0;
        m_frame = 0;
    }

    double enqueueStep(cl_event* done) override
    {
        const int rows = std::min(m_band, m_height - m_row);
        launch(m_frame, m_row, rows, done);
        m_lastRow = m_row;
        m_lastRows = rows;
        m_row += rows;
        if (m_row >= m_height) {
            m_row = 0;
            ++m_frame;
        }
        return double(rows) / double(m_height);
    }

    void fetch() override
    {
        const size_t rowBytes = size_t(m_width) * 4;
        device.read(m_image, rowBytes * size_t(m_lastRows), &m_picture[rowBytes * size_t(m_lastRow)],
                    rowBytes * size_t(m_lastRow));
    }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        canvas.show(m_picture.data(), m_width, m_height, surfaceWidth, surfaceHeight);
    }

private:
    void launch(int frame, int firstRow, int rows, cl_event* event)
    {
        const Camera c = camera(m_scene, frame, m_width, m_height);
        const auto f4 = [](const Float4& v) { return cl_float4{{v[0], v[1], v[2], v[3]}}; };
        setArgs(m_kernel, f4(c.origin), f4(c.forward), f4(c.right), f4(c.up), m_width, m_height, firstRow, m_spheres,
                m_scene.sphereCount, m_planes, m_scene.planeCount, m_triangles, m_scene.triangleCount, m_materials,
                m_lights, m_scene.lightCount, f4(m_scene.ambient), f4(m_scene.sky), m_image);
        device.run(m_kernel, {size_t(m_width), size_t(rows)}, {}, event);
    }

    const Scene& m_scene;
    const int m_width, m_height;
    Kernel m_kernel;
    Buffer m_spheres, m_planes, m_triangles, m_materials, m_lights, m_image;
    std::vector<uint8_t> m_picture;
    int m_band = 16, m_row = 0, m_frame = 0, m_lastRow = 0, m_lastRows = 0;
};

class RaytraceScene : public Workload
{
public:
    RaytraceScene() : Workload("cl_raytrace_scene", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_scene = readScene(data.json(QStringLiteral("scene.json")), QStringLiteral("scene.json"));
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
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_scene, m_width, m_height);
    }

private:
    Scene m_scene;
    int m_width = 0, m_height = 0;
};

} // namespace

} // namespace wl::raytrace

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::raytrace::RaytraceScene)
