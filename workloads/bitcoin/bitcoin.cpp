// cl_bitcoin: double SHA-256 of block headers across nonce ranges, in MHash/s.

#include "sha256.h"
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wl::bitcoin {

namespace {

constexpr int kHeaderBytes = 80;
constexpr uint32_t kGenesisNonce = 2083236893u; // the nonce of the first header of the data
constexpr int kShownW = 160, kShownH = 90;      // hashes shown per frame

uint32_t bigEndianWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The last word of the double hash as the kernel writes it.
uint32_t lastWord(const uint8_t* header, uint32_t nonce)
{
    uint8_t h[kHeaderBytes];
    std::memcpy(h, header, kHeaderBytes);
    for (int i = 0; i < 4; ++i)
        h[76 + i] = uint8_t(nonce >> (8 * i)); // little-endian in the header
    const Digest d = sha256d(h, kHeaderBytes);
    return bigEndianWord(&d[28]);
}

class Work : public DeviceWork
{
public:
    Work(Device& device, const std::vector<uint8_t>& headers)
        : DeviceWork(device), m_headers(headers), m_kernel(device.kernel("sha256d")),
          m_midstate(device.buffer(8 * sizeof(uint32_t), CL_MEM_READ_ONLY))
    {
        m_shown.assign(kShownW * kShownH, 0);
        m_picture.assign(size_t(kShownW) * kShownH * 4, 0);
    }

    void verify() override
    {
        // The genesis header with the nonces around its own.
        const uint32_t count = 4096, base = kGenesisNonce - count / 2;
        std::vector<uint32_t> got(count);
        setHeader(0);
        m_output = device.buffer(count * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        launch(base, count, nullptr);
        device.read(m_output, count * sizeof(uint32_t), got.data());
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t want = lastWord(m_headers.data(), base + i);
            if (got[i] != want)
                fail("Result check failed: hash of nonce " + std::to_string(base + i) + " differs from the CPU "
                     "reference");
        }
    }

    void prepare() override
    {
        // Steps of about 25 ms, timed on the device.
        uint32_t trial = 1u << 16;
        m_output = device.buffer(trial * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        cl_event raw = nullptr;
        launch(0, trial, &raw);
        const Event e(raw);
        WL_CHECK(clWaitForEvents(1, &raw));
        const double ms = std::max(profiledMs(e, e), 0.01);
        const double batch = double(trial) * 25.0 / ms;
        m_batch = uint32_t(std::clamp(batch, 4096.0, double(1u << 24))) & ~255u;
        m_output = device.buffer(m_batch * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        m_header = 0;
        m_base = 0;
    }

    double enqueueStep(cl_event* done) override
    {
        setHeader(m_header);
        launch(m_base, m_batch, done);
        m_lastBase = m_base;
        m_base += m_batch;
        if (m_base < m_batch) // the nonces of this header are used up
            m_header = (m_header + 1) % int(m_headers.size() / kHeaderBytes);
        return m_batch / 1.0e6;
    }

    void fetch() override
    {
        const size_t n = std::min<size_t>(m_shown.size(), m_batch);
        device.read(m_output, n * sizeof(uint32_t), m_shown.data());
        m_shownBase = m_lastBase;
    }

    void draw(Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        const size_t n = std::min<size_t>(m_shown.size(), m_batch);
        for (size_t i = 0; i < m_shown.size(); ++i) {
            const uint32_t v = i < n ? m_shown[i] : 0;
            // Hashes with leading zero bytes show bright; the rest by their top bits.
            uint8_t* p = &m_picture[4 * i];
            const bool rare = (v >> 20) == 0;
            p[0] = rare ? 255 : uint8_t(40 + (v >> 27) * 4);
            p[1] = rare ? 230 : uint8_t(60 + ((v >> 16) & 0x3f) * 2);
            p[2] = rare ? 80 : uint8_t(120 + ((v >> 8) & 0x7f));
            p[3] = 255;
        }
        canvas.begin(surfaceWidth, surfaceHeight, kShownW, kShownH);
        canvas.picture(m_picture.data(), kShownW, kShownH);
        canvas.bar(float(double(m_shownBase) / 4294967296.0), 0.95f, 0.7f, 0.2f);
    }

private:
    void setHeader(int index)
    {
        const uint8_t* h = &m_headers[size_t(index) * kHeaderBytes];
        const State mid = midstate(h);
        device.write(m_midstate, sizeof mid, mid.data());
        m_tail[0] = bigEndianWord(h + 64);
        m_tail[1] = bigEndianWord(h + 68);
        m_tail[2] = bigEndianWord(h + 72);
    }

    void launch(uint32_t base, uint32_t count, cl_event* event)
    {
        setArgs(m_kernel, m_midstate, m_tail[0], m_tail[1], m_tail[2], base, m_output);
        device.run(m_kernel, {count}, {}, event);
    }

    const std::vector<uint8_t>& m_headers;
    Kernel m_kernel;
    Buffer m_midstate;
    Buffer m_output;
    uint32_t m_tail[3] = {0, 0, 0};
    uint32_t m_batch = 1u << 16;
    uint32_t m_base = 0, m_lastBase = 0, m_shownBase = 0;
    int m_header = 0;
    std::vector<uint32_t> m_shown;
    std::vector<uint8_t> m_picture;
};

class Bitcoin : public Workload
{
public:
    Bitcoin() : Workload("cl_bitcoin", "MHash/s") {}

protected:
    void load(const DataFolder& data) override
    {
        const QByteArray bytes = data.read(QStringLiteral("headers.bin"));
        if (bytes.isEmpty() || bytes.size() % kHeaderBytes != 0)
            fail("Malformed data file headers.bin: not a whole number of 80-byte block headers");
        m_headers.assign(bytes.begin(), bytes.end());
        // A known answer for the check: the first header is Bitcoin's genesis block.
        if (lastWord(m_headers.data(), kGenesisNonce) != 0)
            fail("Malformed data file headers.bin: the first header is not the genesis block");
    }
    std::string programSource() const override { return kernelSource(WL_KERNELS, "sha256d.cl"); }
    std::unique_ptr<DeviceWork> createWork(Device& device) override
    {
        return std::make_unique<Work>(device, m_headers);
    }

private:
    std::vector<uint8_t> m_headers;
};

} // namespace

} // namespace wl::bitcoin

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::bitcoin::Bitcoin)
