// cl_video_proc: a video processing chain (denoise, blur, composition) over the frames of two
// clips, in frames per second.

#include "chain.h"
#include "workload.h"

#include <cstdlib>

namespace wl::videoproc {

namespace {

class Work : public DeviceWork
{
public:
    Work(Device& device, const Frames& main, const Frames& inset)
        : DeviceWork(device), m_main(main), m_inset(inset), m_w(main.width), m_h(main.height),
          m_denoise(device.kernel("denoise")), m_blur(device.kernel("blur")), m_compose(device.kernel("compose"))
    {
        const size_t pixels = size_t(m_w) * size_t(m_h);
        m_frame = device.buffer(main.frameBytes(), CL_MEM_READ_ONLY);
        m_insetFrame = device.buffer(inset.frameBytes(), CL_MEM_READ_ONLY);
        m_sharp = device.buffer(pixels * sizeof(cl_float4));
        m_tmp = device.buffer(pixels * sizeof(cl_float4));
        m_blurred = device.buffer(pixels * sizeof(cl_float4));
        m_out = device.buffer(pixels * 4, CL_MEM_WRITE_ONLY);
        m_picture.resize(pixels * 4);
    }

    void verify() override
    {
        const int index = 3;
        cl_event last = nullptr;
        process(index, &last);
        Event done(last);
        device.read(m_out, m_picture.size(), m_picture.data());
        const ReferenceChain reference(m_main.frame(index), m_w, m_h, m_inset.frame(index), m_inset.width,
                                       m_inset.height);
        // Rows across the frame and the inset, every pixel of each.
        for (int y : {0, m_h / 18, m_h / 18 + 5, m_h / 4, m_h / 2, (m_h * 3) / 4, m_h - 1}) {
            for (int x = 0; x < m_w; ++x) {
                const auto want = reference.pixel(x, y);
                const uint8_t* got = &m_picture[(size_t(y) * size_t(m_w) + size_t(x)) * 4];
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(got[c]) - int(want[size_t(c)])) > 2)
                        fail("Result check failed: pixel (" + std::to_string(x) + ", " + std::to_string(y)
                             + ") differs from the CPU reference");
            }
        }
    }

    double enqueueStep(cl_event* done) override
    {
        process(m_index++, done);
        return 1.0;
    }

    void fetch() override { device.read(m_out, m_picture.size(), m_picture.data()); }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        canvas.show(m_picture.data(), m_w, m_h, surfaceWidth, surfaceHeight);
    }

private:
    void process(int index, cl_event* last)
    {
        WL_CHECK(clEnqueueWriteBuffer(device.queue, m_frame, CL_FALSE, 0, m_main.frameBytes(), m_main.frame(index), 0,
                                      nullptr, nullptr));
        WL_CHECK(clEnqueueWriteBuffer(device.queue, m_insetFrame, CL_FALSE, 0, m_inset.frameBytes(),
                                      m_inset.frame(index), 0, nullptr, nullptr));
        const size_t w = size_t(m_w), h = size_t(m_h);
        setArgs(m_denoise, m_frame, m_sharp, m_w, m_h);
        device.run(m_denoise, {w, h});
        setArgs(m_blur, m_sharp, m_tmp, m_w, m_h, 1, 0);
        device.run(m_blur, {w, h});
        setArgs(m_blur, m_tmp, m_blurred, m_w, m_h, 0, 1);
        device.run(m_blur, {w, h});
        setArgs(m_compose, m_sharp, m_blurred, m_insetFrame, m_inset.width, m_inset.height, m_out, m_w, m_h);
        device.run(m_compose, {w, h}, {}, last);
    }

    const Frames& m_main;
    const Frames& m_inset;
    const int m_w, m_h;
    Kernel m_denoise, m_blur, m_compose;
    Buffer m_frame, m_insetFrame, m_sharp, m_tmp, m_blurred, m_out;
    std::vector<uint8_t> m_picture;
    int m_index = 0;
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
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "videoproc.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_main, m_inset);
    }

private:
    Frames m_main, m_inset;
};

} // namespace

} // namespace wl::videoproc

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::videoproc::VideoProc)
