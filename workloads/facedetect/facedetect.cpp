// cl_facedetect: a cascade of Haar-like features over an integral image at several scales, on
// the frames of a clip, in frames per second.

#include "cascade.h"
#include "workload.h"

namespace wl::facedetect {

namespace {

class Work : public DeviceWork
{
public:
    Work(Device& device, const Cascade& cascade, const Frames& frames)
        : DeviceWork(device), m_cascade(cascade), m_frames(frames), m_w(frames.width), m_h(frames.height),
          m_scales(scales(frames.width, frames.height)), m_rows(device.kernel("rowSums")),
          m_columns(device.kernel("columnSums")), m_detect(device.kernel("detect"))
    {
        m_windows = m_scales.empty() ? 0 : m_scales.back().offset + size_t(m_scales.back().columns) * m_scales.back().rows;
        if (m_windows == 0)
            fail("Malformed data file frames.cvf: frames too small for the detection window");
        m_frame = device.buffer(frames.frameBytes(), CL_MEM_READ_ONLY);
        m_integral = device.buffer(size_t(m_w + 1) * size_t(m_h + 1) * sizeof(cl_uint));
        m_stages = device.buffer(cascade.stages.size() * sizeof(Float4), CL_MEM_READ_ONLY, cascade.stages.data());
        m_classifiers = device.buffer(cascade.classifiers.size() * sizeof(Float4), CL_MEM_READ_ONLY,
                                      cascade.classifiers.data());
        m_passed = device.buffer(m_windows);
        m_result.resize(m_windows);
        m_picture.resize(size_t(m_w) * size_t(m_h) * 4);
    }

    void verify() override
    {
        const int index = 5;
        cl_event last = nullptr;
        detectFrame(index, &last);
        Event done(last);
        device.read(m_passed, m_windows, m_result.data());
        // Every window of every second scale. A window whose feature lies on a threshold may
        // round the other way; those are a handful at most.
        const Reference reference(m_cascade, m_frames.frame(index), m_w, m_h);
        size_t checked = 0, off = 0, found = 0;
        for (size_t s = 0; s < m_scales.size(); s += 2) {
            const Scale& sc = m_scales[s];
            for (int r = 0; r < sc.rows; ++r)
                for (int c = 0; c < sc.columns; ++c) {
                    const int want = reference.stagesPassed(sc, c * sc.step, r * sc.step);
                    const int got = m_result[sc.offset + size_t(r) * size_t(sc.columns) + size_t(c)];
                    ++checked;
                    off += got != want;
                    found += want == int(m_cascade.stages.size());
                }
        }
        if (off > 3 + checked / 2000)
            fail("Result check failed: " + std::to_string(off) + " of " + std::to_string(checked)
                 + " windows differ from the CPU reference");
        if (found == 0)
            fail("Result check failed: the CPU reference finds no face in the check frame");
    }

    double enqueueStep(cl_event* done) override
    {
        detectFrame(m_index++, done);
        m_shown = m_index - 1;
        return 1.0;
    }

    void fetch() override
    {
        device.read(m_passed, m_windows, m_result.data());
        m_fetched = m_shown;
    }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        const uint8_t* grey = m_frames.frame(m_fetched);
        for (size_t i = 0; i < size_t(m_w) * size_t(m_h); ++i) {
            m_picture[4 * i] = m_picture[4 * i + 1] = m_picture[4 * i + 2] = grey[i];
            m_picture[4 * i + 3] = 255;
        }
        std::vector<Box> boxes;
        for (const Scale& sc : m_scales)
            for (int r = 0; r < sc.rows; ++r)
                for (int c = 0; c < sc.columns; ++c)
                    if (m_result[sc.offset + size_t(r) * size_t(sc.columns) + size_t(c)] == m_cascade.stages.size())
                        boxes.push_back({float(c * sc.step), float(r * sc.step), float(sc.size), float(sc.size)});
        canvas.begin(surfaceWidth, surfaceHeight, m_w, m_h);
        canvas.picture(m_picture.data(), m_w, m_h);
        canvas.boxes(boxes, 0.2f, 1.0f, 0.3f, 1.5f);
    }

private:
    void detectFrame(int index, cl_event* last)
    {
        WL_CHECK(clEnqueueWriteBuffer(device.queue, m_frame, CL_FALSE, 0, m_frames.frameBytes(),
                                      m_frames.frame(index), 0, nullptr, nullptr));
        setArgs(m_rows, m_frame, m_integral, m_w, m_h);
        device.run(m_rows, {size_t(m_h)});
        setArgs(m_columns, m_integral, m_w, m_h);
        device.run(m_columns, {size_t(m_w)});
        for (size_t s = 0; s < m_scales.size(); ++s) {
            const Scale& sc = m_scales[s];
            setArgs(m_detect, m_integral, m_w, m_h, sc.scale, sc.size, sc.step, sc.columns, m_stages,
                    int(m_cascade.stages.size()), m_classifiers, m_passed, int(sc.offset));
            device.run(m_detect, {size_t(sc.columns), size_t(sc.rows)}, {}, s + 1 == m_scales.size() ? last : nullptr);
        }
    }

    const Cascade& m_cascade;
    const Frames& m_frames;
    const int m_w, m_h;
    const std::vector<Scale> m_scales;
    size_t m_windows = 0;
    Kernel m_rows, m_columns, m_detect;
    Buffer m_frame, m_integral, m_stages, m_classifiers, m_passed;
    std::vector<uint8_t> m_result, m_picture;
    int m_index = 0, m_shown = 0, m_fetched = 0;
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
