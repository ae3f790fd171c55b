// cl_opticalflow_tvl1: TV-L1 optical flow between consecutive frames of a clip, in frames
// per second.

#include "tvl1.h"
#include "workload.h"

#include <cmath>

namespace wl::opticalflow {

namespace {

// The buffers and kernels of the flow of one image size.
class Pipeline
{
public:
    Pipeline(Device& device, int width, int height, const Parameters& prm)
        : m_device(device), m_prm(prm), m_toFloat(device.kernel("toFloat")), m_down(device.kernel("downsample")),
          m_up(device.kernel("upsampleFlow")), m_warp(device.kernel("warp")), m_primal(device.kernel("primal")),
          m_dual(device.kernel("dual"))
    {
        m_a = device.buffer(size_t(width) * size_t(height), CL_MEM_READ_ONLY);
        m_b = device.buffer(size_t(width) * size_t(height), CL_MEM_READ_ONLY);
        for (int l = 0; l < prm.levels; ++l) {
            Level level;
            level.w = l == 0 ? width : m_levels.back().w / 2;
            level.h = l == 0 ? height : m_levels.back().h / 2;
            const size_t n = size_t(level.w) * size_t(level.h);
            level.i0 = device.buffer(n * sizeof(float));
            level.i1 = device.buffer(n * sizeof(float));
            level.u = device.buffer(n * sizeof(cl_float2));
            level.p = device.buffer(n * sizeof(cl_float4));
            level.lin = device.buffer(n * sizeof(cl_float4));
            m_levels.push_back(std::move(level));
        }
    }

    // The flow from a to b into flow(); `last` gets the event of the last kernel.
    void run(const uint8_t* a, const uint8_t* b, cl_event* last)
    {
        const Level& top = m_levels.front();
        const size_t bytes = size_t(top.w) * size_t(top.h);
        WL_CHECK(clEnqueueWriteBuffer(m_device.queue, m_a, CL_FALSE, 0, bytes, a, 0, nullptr, nullptr));
        WL_CHECK(clEnqueueWriteBuffer(m_device.queue, m_b, CL_FALSE, 0, bytes, b, 0, nullptr, nullptr));
        setArgs(m_toFloat, m_a, top.i0);
        m_device.run(m_toFloat, {bytes});
        setArgs(m_toFloat, m_b, top.i1);
        m_device.run(m_toFloat, {bytes});
        for (size_t l = 1; l < m_levels.size(); ++l) {
            const Level& fine = m_levels[l - 1];
            const Level& coarse = m_levels[l];
            for (const auto& [from, to] : {std::pair{&fine.i0, &coarse.i0}, std::pair{&fine.i1, &coarse.i1}}) {
                setArgs(m_down, *from, fine.w, fine.h, *to, coarse.w);
                m_device.run(m_down, {size_t(coarse.w), size_t(coarse.h)});
            }
        }
        const float zero4[4] = {0, 0, 0, 0};
        const float lambdaTheta = m_prm.lambda * m_prm.theta, step = m_prm.tau / m_prm.theta;
        for (int l = int(m_levels.size()) - 1; l >= 0; --l) {
            const Level& lv = m_levels[size_t(l)];
            const size_t n = size_t(lv.w) * size_t(lv.h);
            const std::initializer_list<size_t> grid{size_t(lv.w), size_t(lv.h)};
            if (l == int(m_levels.size()) - 1) {
                WL_CHECK(clEnqueueFillBuffer(m_device.queue, lv.u, zero4, sizeof(cl_float2), 0, n * sizeof(cl_float2),
                                             0, nullptr, nullptr));
            } else {
                const Level& coarse = m_levels[size_t(l) + 1];
                setArgs(m_up, coarse.u, coarse.w, coarse.h, lv.u, lv.w);
                m_device.run(m_up, grid);
            }
            WL_CHECK(clEnqueueFillBuffer(m_device.queue, lv.p, zero4, sizeof(cl_float4), 0, n * sizeof(cl_float4), 0,
                                         nullptr, nullptr));
            for (int warp = 0; warp < m_prm.warps; ++warp) {
                setArgs(m_warp, lv.i0, lv.i1, lv.u, lv.w, lv.h, lv.lin);
                m_device.run(m_warp, grid);
                for (int it = 0; it < m_prm.iterations; ++it) {
                    setArgs(m_primal, lv.lin, lv.u, lv.p, lv.w, lv.h, lambdaTheta, m_prm.theta);
                    m_device.run(m_primal, grid);
                    setArgs(m_dual, lv.u, lv.p, lv.w, lv.h, step);
                    const bool final = l == 0 && warp + 1 == m_prm.warps && it + 1 == m_prm.iterations;
                    m_device.run(m_dual, grid, {}, final ? last : nullptr);
                }
            }
        }
    }

    cl_mem flow() const { return m_levels.front().u; }

private:
    struct Level
    {
        int w = 0, h = 0;
        Buffer i0, i1, u, p, lin;
    };
    Device& m_device;
    const Parameters m_prm;
    Kernel m_toFloat, m_down, m_up, m_warp, m_primal, m_dual;
    Buffer m_a, m_b;
    std::vector<Level> m_levels;
};

class Work : public DeviceWork
{
public:
    Work(Device& device, const Frames& frames, const Parameters& prm)
        : DeviceWork(device), m_frames(frames), m_prm(prm), m_pipeline(device, frames.width, frames.height, prm)
    {
        m_flow.resize(size_t(frames.width) * size_t(frames.height) * 2);
        m_picture.resize(size_t(frames.width) * size_t(frames.height) * 4);
    }

    void verify() override
    {
        // A crop of two frames through the whole pyramid, on the device and on the CPU.
        const int cw = 96, ch = 64, x0 = m_frames.width / 3, y0 = m_frames.height / 3;
        std::vector<uint8_t> a(size_t(cw) * ch), b(size_t(cw) * ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                a[size_t(y) * cw + size_t(x)] = m_frames.frame(2)[size_t(y0 + y) * size_t(m_frames.width) + size_t(x0 + x)];
                b[size_t(y) * cw + size_t(x)] = m_frames.frame(3)[size_t(y0 + y) * size_t(m_frames.width) + size_t(x0 + x)];
            }
        Pipeline crop(device, cw, ch, m_prm);
        cl_event last = nullptr;
        crop.run(a.data(), b.data(), &last);
        Event done(last);
        std::vector<float> got(a.size() * 2);
        device.read(crop.flow(), got.size() * sizeof(float), got.data());
        const std::vector<float> want = referenceFlow(a.data(), b.data(), cw, ch, m_prm);
        double worst = 0, moving = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, double(std::fabs(got[i] - want[i])));
            moving = std::max(moving, double(std::fabs(want[i])));
        }
        if (!(worst <= 0.05))
            fail("Result check failed: the flow differs from the CPU reference by up to " + std::to_string(worst)
                 + " pixels");
        if (moving < 0.1)
            fail("Result check failed: the check frames show no motion");
    }

    double enqueueStep(cl_event* done) override
    {
        m_shown = m_index;
        m_pipeline.run(m_frames.frame(m_index), m_frames.frame(m_index + 1), done);
        m_index = (m_index + 1) % (m_frames.count - 1);
        return 1.0;
    }

    void fetch() override
    {
        device.read(m_pipeline.flow(), m_flow.size() * sizeof(float), m_flow.data());
        m_fetched = m_shown;
    }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        // Direction as hue, length as saturation, over the darkened frame.
        const uint8_t* grey = m_frames.frame(m_fetched);
        for (size_t i = 0; i < m_flow.size() / 2; ++i) {
            const float fx = m_flow[2 * i], fy = m_flow[2 * i + 1];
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

private:
    const Frames& m_frames;
    const Parameters m_prm;
    Pipeline m_pipeline;
    std::vector<float> m_flow;
    std::vector<uint8_t> m_picture;
    int m_index = 0, m_shown = 0, m_fetched = 0;
};

class OpticalFlow : public Workload
{
public:
    OpticalFlow() : Workload("cl_opticalflow_tvl1", "fps") {}

protected:
    void load(const DataFolder& data) override
    {
        m_frames = data.frames(QStringLiteral("frames.cvf"), 1);
        if (m_frames.width < 96 * 2 || m_frames.height < 64 * 2)
            fail("Malformed data file frames.cvf: frames smaller than 192 x 128");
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
