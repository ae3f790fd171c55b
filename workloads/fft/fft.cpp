// cl_fft: an ocean surface from batched complex FFTs of its wave spectrum, in frames per second.

#include "ocean.h"
#include "workload.h"

#include <cmath>

namespace wl::fft {

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f; // simulated time per frame

class Work : public DeviceWork
{
public:
    Work(Device& device, const Ocean& ocean, const std::vector<std::complex<float>>& h0)
        : DeviceWork(device), m_ocean(ocean), m_h0(h0), m_n(ocean.size),
          m_spectrum(device.kernel("spectrum")), m_pass(device.kernel("fftPass")),
          m_transpose(device.kernel("transpose")), m_shade(device.kernel("shade"))
    {
        const size_t points = size_t(m_n) * size_t(m_n);
        m_h0Buffer = device.buffer(points * sizeof(cl_float2), CL_MEM_READ_ONLY, h0.data());
        m_a = device.buffer(points * sizeof(cl_float2));
        m_b = device.buffer(points * sizeof(cl_float2));
        m_image = device.buffer(points * 4, CL_MEM_WRITE_ONLY);
        m_picture.resize(points * 4);
    }

    void verify() override
    {
        const float t = 1.7f;
        cl_event last = nullptr;
        heights(t, &last);
        Event done(last);
        std::vector<cl_float2> h(size_t(m_n) * size_t(m_n));
        device.read(m_a, h.size() * sizeof(cl_float2), h.data());
        std::vector<std::pair<int, int>> points;
        for (int i = 0; i < 24; ++i)
            points.emplace_back((i * 389 + 17) % m_n, (i * 211 + 5) % m_n);
        const std::vector<double> want = referenceHeights(m_ocean, m_h0, t, points);
        double rms = 0;
        for (double v : want)
            rms += v * v;
        rms = std::sqrt(rms / double(want.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            const double got = h[size_t(points[i].second) * size_t(m_n) + size_t(points[i].first)].s[0];
            if (!(std::abs(got - want[i]) <= 1e-3 * rms + 1e-9))
                fail("Result check failed: height at (" + std::to_string(points[i].first) + ", "
                     + std::to_string(points[i].second) + ") is " + std::to_string(got) + ", the CPU reference "
                     + std::to_string(want[i]));
        }
        m_scale = rms > 0 ? float(1.0 / (2.5 * rms)) : 1.0f;
    }

    double enqueueStep(cl_event* done) override
    {
        heights(float(m_frame++) * kFrameSeconds, nullptr);
        setArgs(m_shade, m_a, m_image, m_n, m_scale);
        device.run(m_shade, {size_t(m_n), size_t(m_n)}, {}, done);
        return 1.0;
    }

    void fetch() override { device.read(m_image, m_picture.size(), m_picture.data()); }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        canvas.show(m_picture.data(), m_n, m_n, surfaceWidth, surfaceHeight);
    }

private:
    // The heights at time t into m_a (real parts): spectrum, FFT along rows, transpose, FFT
    // along rows again, transpose back.
    void heights(float t, cl_event* last)
    {
        const size_t n = size_t(m_n);
        const float length = float(m_ocean.length);
        setArgs(m_spectrum, m_h0Buffer, m_a, m_n, length, t);
        device.run(m_spectrum, {n, n});
        for (int direction = 0; direction < 2; ++direction) {
            rows();
            setArgs(m_transpose, m_a, m_b, m_n);
            device.run(m_transpose, {n, n}, {16, 16}, direction == 1 ? last : nullptr);
            std::swap(m_a, m_b);
        }
    }

    // Inverse FFT of every row of m_a, the result back in m_a.
    void rows()
    {
        for (int p = 1; p < m_n; p *= 2) {
            setArgs(m_pass, m_a, m_b, m_n, p);
            device.run(m_pass, {size_t(m_n) / 2, size_t(m_n)});
            std::swap(m_a, m_b);
        }
    }

    const Ocean& m_ocean;
    const std::vector<std::complex<float>>& m_h0;
    const int m_n;
    Kernel m_spectrum, m_pass, m_transpose, m_shade;
    Buffer m_h0Buffer, m_a, m_b, m_image;
    std::vector<uint8_t> m_picture;
    float m_scale = 1.0f;
    int m_frame = 0;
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
        const int size = int(number(o, "size", 64, 4096, file));
        if (size & (size - 1))
            fail("Malformed data file ocean.json: size must be a power of two");
        m_ocean.size = size;
        m_ocean.length = number(o, "length", 1, 1e5, file);
        m_ocean.windSpeed = number(o, "wind_speed", 0.1, 100, file);
        m_ocean.windDirection = number(o, "wind_direction", -10, 10, file);
        m_ocean.amplitude = number(o, "amplitude", 1e-12, 1, file);
        m_ocean.seed = unsigned(number(o, "seed", 0, 4294967295.0, file));
        m_h0 = initialSpectrum(m_ocean);
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "ocean.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_ocean, m_h0);
    }

private:
    Ocean m_ocean;
    std::vector<std::complex<float>> m_h0;
};

} // namespace

} // namespace wl::fft

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::fft::OceanFft)
