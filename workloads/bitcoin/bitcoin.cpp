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
// Every launch has the same shape, so that a compiler that specialises the kernel for its
// sizes does so once: a step is a number of launches of kLaunch nonces.
constexpr uint32_t kGroup = 256;
constexpr uint32_t kLaunch = 1u << 20;
constexpr int kMaxLaunches = 8;
// The launches of the measured run leave spots of this many hashes each, at random places, so
// that a launch that was not run shows wherever it falls; a run keeps at most kSpots of them.
constexpr uint32_t kSpotHashes = 16;
constexpr size_t kSpots = 512;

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
        : DeviceWork(device), m_headers(headers), m_kernel(device.kernel("sha256d"))
    {
        for (auto& copy : m_shown)
            copy.assign(kShownW * kShownH, 0);
        m_picture.assign(size_t(kShownW) * kShownH * 4, 0);
    }

    void verify() override
    {
        // A known answer before the run: the genesis header with the nonces around its own.
        const uint32_t base = kGenesisNonce - kLaunch / 2;
        Buffer output = device.buffer(kLaunch * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        launch(header(0), base, output, nullptr);
        std::vector<uint32_t> got(kLaunch);
        device.read(output, kLaunch * sizeof(uint32_t), got.data());
        compare(0, base, got, 64);
    }

    void prepare() override
    {
        // Steps of about 40 ms of device time, from the median of several launches.
        Buffer output = device.buffer(kLaunch * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        const Input in = header(1 % headerCount());
        const double ms = std::max(medianMs([&](cl_event*, cl_event* last) { launch(in, 0, output, last); }), 0.01);
        m_launches = int(std::clamp(std::lround(40.0 / ms), 1L, long(kMaxLaunches)));
        m_batch = uint32_t(m_launches) * kLaunch;
        // The launches of a step write over each other: the last one's words stay in the set,
        // and what the check needs of each is copied away right behind it.
        for (Buffer& out : m_output)
            out = device.buffer(kLaunch * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        m_kept = device.buffer(kLaunch * sizeof(uint32_t));
        m_spots = device.buffer(kSpots * kSpotHashes * sizeof(uint32_t));
        m_spotNonces.clear();
        m_keptLaunch = {};
        m_launched = 0;
        m_header = 0;
        m_base = 0;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        m_stepHeader[set] = m_header;
        m_stepBase[set] = m_base + uint32_t(m_launches - 1) * kLaunch;
        const Input in = header(m_header);
        for (int i = 0; i < m_launches; ++i) {
            const bool last = i + 1 == m_launches;
            const Range range{m_header, m_base + uint32_t(i) * kLaunch};
            cl_event launched = nullptr, copied = nullptr;
            launch(in, range.base, m_output[set], last ? &launched : nullptr);
            try {
                if (measuring())
                    sample(m_output[set], range, last ? &copied : nullptr);
            } catch (...) {
                if (launched)
                    clReleaseEvent(launched);
                throw;
            }
            if (copied) {
                clReleaseEvent(launched);
                launched = copied;
            }
            if (last)
                *done = launched;
        }
        m_base += m_batch;
        if (m_base < m_batch) // the nonces of this header are used up
            m_header = (m_header + 1) % headerCount();
        return m_batch / 1.0e6;
    }

    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        const size_t n = std::min<size_t>(m_shown[copy].size(), kLaunch);
        device.readAsync(m_output[set], n * sizeof(uint32_t), m_shown[copy].data(), done);
        m_shownBase[copy] = m_stepBase[set];
    }

    void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) override
    {
        const std::vector<uint32_t>& shown = m_shown[copy];
        const size_t n = std::min<size_t>(shown.size(), kLaunch);
        for (size_t i = 0; i < shown.size(); ++i) {
            const uint32_t v = i < n ? shown[i] : 0;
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
        canvas.bar(float(double(m_shownBase[copy]) / 4294967296.0), 0.95f, 0.7f, 0.2f);
    }

    void checkMeasured() override
    {
        // Every spot, then every hash of the kept launch, against the CPU reference.
        std::vector<uint32_t> spots(m_spotNonces.size() * kSpotHashes);
        if (!spots.empty())
            device.read(m_spots, spots.size() * sizeof(uint32_t), spots.data());
        forEach(m_spotNonces.size(), [&](size_t k) {
            for (uint32_t i = 0; i < kSpotHashes; ++i)
                compareOne(m_spotNonces[k].header, m_spotNonces[k].base + i, spots[k * kSpotHashes + i]);
        });
        std::vector<uint32_t> got(kLaunch);
        device.read(m_kept, got.size() * sizeof(uint32_t), got.data());
        compare(m_keptLaunch.header, m_keptLaunch.base, got, 1);
    }

    Rate rate() const override
    {
        // A compression: 48 schedule words of 13 operations, 64 rounds of 20, 8 final adds;
        // two a nonce, a million nonces a MHash.
        return {2.0 * (48 * 13 + 64 * 20 + 8) * 1e6, "GIOPS",
                "32-bit integer operations of the two compressions a nonce (a rotate, a bitselect or an add each one)"};
    }

private:
    struct Input
    {
        State mid;
        uint32_t tail[3];
    };

    int headerCount() const { return int(m_headers.size() / kHeaderBytes); }

    Input header(int index) const
    {
        const uint8_t* h = &m_headers[size_t(index) * kHeaderBytes];
        return {midstate(h), {bigEndianWord(h + 64), bigEndianWord(h + 68), bigEndianWord(h + 72)}};
    }

    // The nonces of one launch: from base, of header `header`.
    struct Range
    {
        int header = 0;
        uint32_t base = 0;
    };

    // got[i] is the kernel's word for nonce base + i; every stride-th one and the last are checked.
    void compare(int index, uint32_t base, const std::vector<uint32_t>& got, uint32_t stride) const
    {
        constexpr size_t kBlock = 4096;
        const size_t count = (got.size() + stride - 1) / stride;
        forEach((count + kBlock - 1) / kBlock, [&](size_t block) {
            for (size_t k = block * kBlock; k < std::min(count, (block + 1) * kBlock); ++k)
                compareOne(index, base + uint32_t(k * stride), got[k * stride]);
        });
        compareOne(index, base + uint32_t(got.size() - 1), got.back());
    }

    void compareOne(int index, uint32_t nonce, uint32_t got) const
    {
        if (got != lastWord(&m_headers[size_t(index) * kHeaderBytes], nonce))
            fail("Result check failed: hash of nonce " + std::to_string(nonce) + " of header " + std::to_string(index)
                 + " differs from the CPU reference");
    }

    // Right behind a measured launch into `output`: a spot of it at a random place, while the
    // spots fit or else in place of one drawn at random (a chance of kSpots in the launches so
    // far), and the whole launch in place of the one kept before (a chance of one in them).
    // `last` receives the event of the last copy, if any.
    void sample(cl_mem output, const Range& range, cl_event* last)
    {
        ++m_launched;
        const size_t slot = m_spotNonces.size() < kSpots ? m_spotNonces.size() : pick(size_t(m_launched));
        const bool whole = pick(size_t(m_launched)) == 0;
        if (slot < kSpots) {
            const uint32_t at = uint32_t(pick(kLaunch - kSpotHashes + 1));
            if (slot == m_spotNonces.size())
                m_spotNonces.emplace_back();
            m_spotNonces[slot] = {range.header, range.base + at};
            device.copy(output, m_spots, kSpotHashes * sizeof(uint32_t), whole ? nullptr : last,
                        at * sizeof(uint32_t), slot * kSpotHashes * sizeof(uint32_t));
        }
        if (whole) {
            m_keptLaunch = range;
            device.copy(output, m_kept, kLaunch * sizeof(uint32_t), last);
        }
    }

    // kLaunch nonces from base, their words into output.
    void launch(const Input& in, uint32_t base, cl_mem output, cl_event* event)
    {
        const State& m = in.mid;
        setArgs(m_kernel, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], in.tail[0], in.tail[1], in.tail[2], base,
                output);
        device.run(m_kernel, {size_t(kLaunch)}, {size_t(kGroup)}, event);
    }

    const std::vector<uint8_t>& m_headers;
    Kernel m_kernel;
    Buffer m_output[kOutputSets];
    Buffer m_kept, m_spots;              // the kept launch, and the spots
    Range m_keptLaunch;
    std::vector<Range> m_spotNonces;     // each spot's first nonce
    uint64_t m_launched = 0;             // measured launches
    int m_launches = 1;
    uint32_t m_batch = kLaunch;
    uint32_t m_base = 0;
    int m_header = 0;
    int m_stepHeader[kOutputSets] = {};
    uint32_t m_stepBase[kOutputSets] = {};
    std::vector<uint32_t> m_shown[kHostCopies];
    uint32_t m_shownBase[kHostCopies] = {};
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
