// cl_bitcoin: double SHA-256 of block headers across nonce ranges, in MHash/s.

#include "sha256.h"
#include "workload.h"

#include <algorithm>
#include <atomic>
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
// Every launch leaves its shares, the nonces whose hash has kShareBits leading zero bits (as
// Bitcoin writes hashes), each verified after the run: kLaunch >> kShareBits = 32 of them
// expected a launch, so that an honest launch finds none with a chance of e^-32 (1.3e-14). Up
// to kMaxShares of them are kept a launch (more with a chance of about 1e-8).
constexpr int kShareBits = 15;
constexpr uint32_t kMaxShares = 64;
// A launch's record of its shares: the count, the halves and the digest (below), then the nonces.
constexpr uint32_t kShareHead = 3;
constexpr uint32_t kShareWords = kShareHead + kMaxShares;
constexpr uint32_t kScanWords = 256;             // words a work-item of the share scan reads
// Each item of the scan leaves the digest of its own words, a block's, read with the launch's
// record as its step completes; kSpotBlocks blocks of every launch, drawn once its step is
// complete, are hashed again on the CPU after the run. A launch whose words are short of what
// its nonces hash to in a share g of its blocks, however they were counted, passes them with a
// chance of (1 - g)^kSpotBlocks, and a run's launches together with that chance to the power
// of the launches so short: a driver that cuts one launch of eight by a 16th passes a run of
// 48 launches with a chance of 4e-6.
constexpr uint32_t kBlocks = kLaunch / kScanWords;
constexpr uint32_t kSpotBlocks = 32;
// Under this share of the expected shares over a run, with a chance below 1e-12 for honest
// launches (Chernoff: e^(-d^2 mu / 2)), a run has lost some of its nonces' work.
constexpr double kShareBoundLog = 27.631; // ln 1e12
// The halves: of a launch's words, those whose first bit is zero as Bitcoin writes hashes,
// the shares of a target of half the hashes, which every launch counts. kLaunch / 2 of them
// expected, with a spread of 512; by Hoeffding's bound an honest launch is further than
// kHalvesBound from that with a chance of 2 e^(-2 t^2 / kLaunch), 7e-18, and a run keeps the
// records of at most 2^17 launches: below 1e-12 a run. A launch that leaves out a 32nd of its
// words (or of its scan) counts 16,384 halves fewer, or its words' halves whatever they hold:
// it fails alone, however short the run. Over a run's launches together the bound is
// sqrt(ln(2e12) / 2) spreads of the sum of kLaunch-word coins (Hoeffding again), which a
// launch short of a thousandth of its words fails from a few dozen launches on.
constexpr double kHalvesBound = 4608;
constexpr double kHalvesRunLog = 28.324; // ln 2e12
// The steps whose spot copies a run keeps (beyond, as many drawn at random among them).
constexpr size_t kSpotSteps = size_t(1) << 14;
// Words of every launch that the host draws once its step is complete and checks after the
// run: a launch that leaves out a 16th of its nonces shows in them but with a chance of
// (15/16)^64, 1.6%.
constexpr uint32_t kSpotWords = 64;

uint32_t bigEndianWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Whether a hash whose last word (as the kernel writes it) is `last` is a share: its last byte
// zero and the one before it below 2.
bool isShare(uint32_t last)
{
    static_assert(kShareBits == 15, "the mask below");
    return (last & 0xfeffu) == 0;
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
    // launches: of a step, or 0 for as many as fill about 40 ms.
    Work(Device& device, const std::vector<uint8_t>& headers, int launches)
        : DeviceWork(device), m_headers(headers), m_stepHeaders(headers), m_kernel(device.kernel("sha256d")),
          m_scan(device.kernel("shares")),
          m_gather(device.kernel("gather")), m_fixedLaunches(launches)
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
        Buffer shares = device.buffer(kShareWords * sizeof(uint32_t));
        Buffer blocks = device.buffer(kBlocks * sizeof(uint32_t));
        const uint32_t zero = 0;
        device.fill(shares, &zero, sizeof zero, kShareWords * sizeof(uint32_t));
        launch(header(m_headers, 0), base, output, shares, blocks, 0, nullptr);
        std::vector<uint32_t> got(kLaunch), found(kShareWords);
        device.read(output, kLaunch * sizeof(uint32_t), got.data());
        device.read(shares, found.size() * sizeof(uint32_t), found.data());
        compare(0, base, got, 64);
        // The shares: exactly the hashes of the launch that are shares, the genesis nonce's
        // among them; its halves and digest those of its words.
        size_t want = 0;
        LaunchDigest words;
        for (uint32_t i = 0; i < kLaunch; ++i) {
            want += isShare(got[i]);
            words.add(i, got[i]);
        }
        checkShares(0, base, found.data(), "the launch checked before the run");
        if (found[0] != want)
            fail("Result check failed: the launch checked before the run lists " + std::to_string(found[0])
                 + " shares, the CPU reference " + std::to_string(want));
        if (!words.sameAs(found.data()))
            fail("Result check failed: the digest of the launch checked before the run differs from the one of its "
                 "words");
    }

    void prepare() override
    {
        // Steps of about 40 ms of device time, from the median of several launches.
        Buffer output = device.buffer(kLaunch * sizeof(uint32_t), CL_MEM_WRITE_ONLY);
        const Input in = header(m_headers, 1 % headerCount());
        Buffer shares = device.buffer(kMaxLaunches * kShareWords * sizeof(uint32_t));
        Buffer blocks = device.buffer(kBlocks * sizeof(uint32_t));
        const double ms = std::max(
            medianMs([&](cl_event* first, cl_event* last) { launch(in, 0, output, shares, blocks, 0, last, first); }),
            0.01);
        m_launches = m_fixedLaunches > 0 ? m_fixedLaunches
                                         : int(std::clamp(std::lround(40.0 / ms), 1L, long(kMaxLaunches)));
        m_batch = uint32_t(m_launches) * kLaunch;
        // Each launch of a step leaves its words and its shares in a record of its own, where
        // they stay until the set's next step.
        const size_t spotWords = size_t(m_launches) * kSpotWords;
        for (int set = 0; set < kOutputSets; ++set) {
            m_output[set] = device.buffer(size_t(m_launches) * kLaunch * sizeof(uint32_t));
            m_shares[set] = device.buffer(size_t(m_launches) * kShareWords * sizeof(uint32_t));
            m_places[set] = device.buffer(spotWords * sizeof(uint32_t), CL_MEM_READ_ONLY);
            m_gathered[set] = device.buffer(spotWords * sizeof(uint32_t));
            m_blocks[set] = device.buffer(size_t(m_launches) * kBlocks * sizeof(uint32_t));
            m_stepShares[set].assign(size_t(m_launches) * kShareWords, 0);
            m_stepBlocks[set].assign(size_t(m_launches) * kBlocks, 0);
        }
        m_spots.clear();
        m_stepHeaders = m_headers;
        m_header = 0;
        m_base = 0;
        // The spot copies' kernel launched once at the run's size, as spot() launches it, so
        // that the driver builds it now and not within the measured time.
        const std::vector<uint32_t> places(spotWords, 0);
        device.write(m_places[0], places.size() * sizeof(uint32_t), places.data());
        setArgs(m_gather, m_output[0], m_places[0], m_gathered[0]);
        device.run(m_gather, {spotWords});
        device.finish();
    }

    // The measured run hashes headers of its own from a nonce of its own: each header's last
    // word of its Merkle root (the first word its second block hashes, beside the nonce) mixed
    // with a word drawn now, from a header and a first launch drawn now, so that no range of
    // the warm-up, of another run or of itself is hashed again.
    void startMeasured() override
    {
        m_stepHeaders = m_headers;
        for (size_t at = 64; at < m_stepHeaders.size(); at += kHeaderBytes) {
            const uint64_t word = random();
            for (int i = 0; i < 4; ++i)
                m_stepHeaders[at + size_t(i)] ^= uint8_t(word >> (8 * i));
        }
        m_header = int(pick(size_t(headerCount())));
        m_base = uint32_t(pick(size_t(1) << 32 >> 20)) << 20;
    }

    double enqueueStep(int set, cl_event* done) override
    {
        m_stepHeader[set] = m_header;
        m_stepFirst[set] = m_base;
        m_stepBase[set] = m_base + uint32_t(m_launches - 1) * kLaunch;
        const Input in = header(m_stepHeaders, m_header);
        const uint32_t zero = 0;
        device.fill(m_shares[set], &zero, sizeof zero, size_t(m_launches) * kShareWords * sizeof(uint32_t));
        for (int i = 0; i < m_launches; ++i)
            launch(in, m_base + uint32_t(i) * kLaunch, m_output[set], m_shares[set], m_blocks[set], uint32_t(i),
                   nullptr);
        // Every launch's record and blocks, read as the step completes: what the checks read
        // of its words later must be what it had hashed by then.
        device.readAsync(m_shares[set], m_stepShares[set].size() * sizeof(uint32_t), m_stepShares[set].data());
        device.readAsync(m_blocks[set], m_stepBlocks[set].size() * sizeof(uint32_t), m_stepBlocks[set].data(), done);
        m_base += m_batch;
        if (m_base < m_batch) // the nonces of this header are used up
            m_header = (m_header + 1) % headerCount();
        return m_batch / 1.0e6;
    }

    // The step's last launch.
    void enqueueFetch(int set, int copy, cl_event* done) override
    {
        const size_t n = std::min<size_t>(m_shown[copy].size(), kLaunch);
        device.readAsync(m_output[set], n * sizeof(uint32_t), m_shown[copy].data(), done,
                         size_t(m_launches - 1) * kLaunch * sizeof(uint32_t));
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

    // Every launch's shares, halves and digest, as its step read them, with the nonces they
    // were found among, the digests of the blocks of kSpotBlocks of its words and kSpotWords of
    // every launch's words at places drawn now.
    void spot(int set) override
    {
        auto* entry = m_spots.add([this](size_t n) { return pick(n); });
        Spot& s = entry->record;
        s.header = m_stepHeader[set];
        s.first = m_stepFirst[set];
        s.shares = m_stepShares[set];
        s.places.resize(size_t(m_launches) * kSpotWords);
        for (size_t i = 0; i < s.places.size(); ++i)
            s.places[i] = uint32_t(i / kSpotWords * kLaunch + pick(kLaunch));
        s.blocks.resize(size_t(m_launches) * kSpotBlocks);
        s.blocksSum.assign(size_t(m_launches), true);
        for (size_t l = 0; l < size_t(m_launches); ++l) {
            const uint32_t* blocks = &m_stepBlocks[set][l * kBlocks];
            uint32_t sum = 0;
            for (uint32_t b = 0; b < kBlocks; ++b)
                sum += blocks[b];
            s.blocksSum[l] = sum == s.shares[l * kShareWords + 2];
            for (uint32_t i = 0; i < kSpotBlocks; ++i)
                s.blocks[l * kSpotBlocks + i] = blocks[s.places[l * kSpotWords + i] % kLaunch / kScanWords];
        }
        s.words.assign(s.places.size(), 0);
        const size_t bytes = s.places.size() * sizeof(uint32_t);
        device.writeAsync(m_places[set], bytes, s.places.data());
        setArgs(m_gather, m_output[set], m_places[set], m_gathered[set]);
        device.run(m_gather, {s.places.size()});
        device.readAsync(m_gathered[set], bytes, s.words.data(), entry->done.out());
    }

    // Nothing is kept of a step: every launch's digest was read once its step completed, and
    // the launch whose digest is recomputed is drawn after the run, among all of them, so that
    // no launch could be left short until its words were asked for.
    void checkMeasured() override
    {
        const auto& entries = m_spots.entries();
        size_t launches = 0;
        for (const auto& entry : entries)
            launches += entry.record.shares.size() / kShareWords;
        if (launches == 0)
            return;
        size_t at = pick(launches);
        size_t k = 0;
        while (at >= entries[k].record.shares.size() / kShareWords) {
            at -= entries[k].record.shares.size() / kShareWords;
            ++k;
        }
        const Spot& s = entries[k].record;
        const uint32_t base = s.first + uint32_t(at) * kLaunch;
        const uint32_t* found = &s.shares[at * kShareWords];
        // Every hash of that launch on the CPU reference.
        constexpr uint32_t kBlock = 4096;
        std::atomic<uint32_t> shares{0}, halves{0}, digest{0};
        forEach(kLaunch / kBlock, [&](size_t block) {
            LaunchDigest part;
            uint32_t count = 0;
            for (uint32_t i = uint32_t(block) * kBlock; i < uint32_t(block + 1) * kBlock; ++i) {
                const uint32_t v = lastWord(&m_stepHeaders[size_t(s.header) * kHeaderBytes], base + i);
                count += isShare(v);
                part.add(i, v);
            }
            shares += count;
            halves += part.halves;
            digest += part.digest;
        });
        const std::string what = "the launch of nonces from " + std::to_string(base) + " of header "
                                 + std::to_string(s.header);
        LaunchDigest want;
        want.halves = halves;
        want.digest = digest;
        if (!want.sameAs(found))
            fail("Result check failed: the digest of the hashes of " + what + " differs from the CPU reference");
        if (found[0] != shares)
            fail("Result check failed: " + what + " lists " + std::to_string(found[0]) + " shares, the CPU reference "
                 + std::to_string(shares.load()));
    }

    // Every kept step's spot words against the CPU reference, and every share of its
    // launches: each a share of its launch on the CPU reference, at least one a launch, and as
    // many over the run as honest launches find.
    void checkSpots() override
    {
        const auto& entries = m_spots.entries();
        std::atomic<uint64_t> verified{0}, halves{0};
        forEach(entries.size(), [&](size_t k) {
            const Spot& s = entries[k].record;
            for (size_t i = 0; i < s.places.size(); ++i)
                compareOne(s.header, s.first + s.places[i], s.words[i]);
            const size_t launches = s.shares.size() / kShareWords;
            for (size_t l = 0; l < launches; ++l) {
                const uint32_t base = s.first + uint32_t(l) * kLaunch;
                const std::string what = "the launch of nonces from " + std::to_string(base) + " of header "
                                         + std::to_string(s.header);
                if (!s.blocksSum[l])
                    fail("Result check failed: the digests of the blocks of " + what + " do not add up to its digest");
                for (uint32_t i = 0; i < kSpotBlocks; ++i) {
                    const uint32_t first = s.places[l * kSpotWords + i] % kLaunch / kScanWords * kScanWords;
                    uint32_t digest = 0;
                    for (uint32_t w = first; w < first + kScanWords; ++w)
                        digest += digestMix(lastWord(&m_stepHeaders[size_t(s.header) * kHeaderBytes], base + w), w);
                    if (digest != s.blocks[l * kSpotBlocks + i])
                        fail("Result check failed: the digest of the hashes of nonces " + std::to_string(base + first)
                             + " to " + std::to_string(base + first + kScanWords - 1) + " of header "
                             + std::to_string(s.header) + " differs from the CPU reference");
                }
                const uint32_t* found = &s.shares[l * kShareWords];
                verified += checkShares(s.header, base, found, what);
                halves += found[1];
                if (std::abs(double(found[1]) - kLaunch / 2.0) > kHalvesBound)
                    fail("Result check failed: " + what + " counts " + std::to_string(found[1])
                         + " hashes whose first bit is zero, where an honest launch counts "
                         + std::to_string(kLaunch / 2) + " within " + std::to_string(std::lround(kHalvesBound)));
            }
        });
        uint64_t launches = 0;
        for (const auto& entry : entries)
            launches += entry.record.shares.size() / kShareWords;
        const double halvesWant = double(launches) * (kLaunch / 2.0);
        const double halvesBound = std::sqrt(double(launches) * kLaunch * kHalvesRunLog / 2.0);
        if (std::abs(double(halves) - halvesWant) > halvesBound)
            fail("Result check failed: the measured launches count " + std::to_string(halves)
                 + " hashes whose first bit is zero, where honest launches count " + std::to_string(std::lround(halvesWant))
                 + " within " + std::to_string(std::lround(halvesBound)));
        const double expected = double(launches) * double(kLaunch >> kShareBits);
        const double least = expected - std::sqrt(2.0 * kShareBoundLog * expected);
        if (double(verified) < least)
            fail("Result check failed: the measured launches found " + std::to_string(verified) + " shares, where "
                 + std::to_string(std::lround(expected)) + " are expected and at least "
                 + std::to_string(std::lround(std::ceil(least))) + " are found by honest launches");
    }

    Rate rate() const override
    {
        // What runs for each nonce: the operations that depend on it and reach the hash's last
        // word, 3,355 of the 3,824 that the two compressions write out (48 schedule words of 13,
        // 64 rounds of 20, 8 final adds each). The rest are additions of constants that fold
        // at compile time, the first rounds and schedule words that every nonce of a header
        // shares (before the nonce enters in round 3), and the last rounds and schedule words
        // of the second compression, which cannot reach its last word. Counted by following
        // the kernel's expressions, constants folded and dead ones dropped.
        return {3355.0 * 1e6, "GIOPS",
                "32-bit integer operations a nonce that depend on it and reach the hash's last word (a rotate, "
                "shift, xor, bitselect or add each one): 3,355 of the 3,824 the two compressions write out"};
    }

private:
    struct Input
    {
        State mid;
        uint32_t tail[3];
    };

    // What the share scan sums over a launch's words besides its shares, as it sums them: the
    // words whose first bit is zero, and the digest (digestMix of the kernels), which a launch
    // whose words differ matches with a chance of 2^-32.
    struct LaunchDigest
    {
        uint32_t halves = 0, digest = 0;

        // The word `v` at place `i` of the launch.
        void add(uint32_t i, uint32_t v)
        {
            halves += ((v >> 7) & 1u) ^ 1u;
            digest += digestMix(v, i);
        }
        // Whether a launch's record of its shares holds these.
        bool sameAs(const uint32_t* found) const
        {
            return found[1] == halves && found[2] == digest;
        }
    };

    int headerCount() const { return int(m_headers.size() / kHeaderBytes); }

    // Header `index` of `headers`.
    static Input header(const std::vector<uint8_t>& headers, int index)
    {
        const uint8_t* h = &headers[size_t(index) * kHeaderBytes];
        return {midstate(h), {bigEndianWord(h + 64), bigEndianWord(h + 68), bigEndianWord(h + 72)}};
    }

    // The shares a launch of nonces from `base` of header `index` left at `found` (a count,
    // then the nonces): at least one, none twice, each a nonce of the launch whose hash is a
    // share on the CPU reference. Gives how many were verified.
    size_t checkShares(int index, uint32_t base, const uint32_t* found, const std::string& what) const
    {
        const uint32_t count = found[0];
        if (count == 0)
            fail("Result check failed: " + what + " found no share, where " + std::to_string(kLaunch >> kShareBits)
                 + " are expected");
        std::vector<uint32_t> nonces(found + kShareHead, found + kShareHead + std::min(count, kMaxShares));
        std::sort(nonces.begin(), nonces.end());
        if (std::adjacent_find(nonces.begin(), nonces.end()) != nonces.end())
            fail("Result check failed: " + what + " lists a share twice");
        for (uint32_t nonce : nonces) {
            const uint32_t last = lastWord(&m_stepHeaders[size_t(index) * kHeaderBytes], nonce);
            if (nonce - base >= kLaunch || !isShare(last))
                fail("Result check failed: nonce " + std::to_string(nonce) + " that " + what
                     + " lists as a share is none on the CPU reference");
        }
        return nonces.size();
    }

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
        if (got != lastWord(&m_stepHeaders[size_t(index) * kHeaderBytes], nonce))
            fail("Result check failed: hash of nonce " + std::to_string(nonce) + " of header " + std::to_string(index)
                 + " differs from the CPU reference");
    }

    // kLaunch nonces from base, their words into record `slot` of `output`, their shares into
    // record `slot` of `shares` and their blocks' digests into record `slot` of `blocks`;
    // `last` and `first` (if not null) receive the events of its two commands.
    void launch(const Input& in, uint32_t base, cl_mem output, cl_mem shares, cl_mem blocks, uint32_t slot,
                cl_event* last, cl_event* first = nullptr)
    {
        const State& m = in.mid;
        setArgs(m_kernel, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], in.tail[0], in.tail[1], in.tail[2], base,
                output, slot);
        device.run(m_kernel, {size_t(kLaunch)}, {size_t(kGroup)}, first);
        setArgs(m_scan, output, base, kScanWords, shares, slot, kMaxShares, blocks);
        device.run(m_scan, {size_t(kLaunch / kScanWords)}, {}, last);
    }

    // A step's shares: of its launches from nonce `first` of header `header`, a record each;
    // and its words at places counted from the step's first nonce.
    struct Spot
    {
        int header = 0;
        uint32_t first = 0;
        std::vector<uint32_t> shares, places, words;
        std::vector<uint32_t> blocks;  // of each launch, the digests of the blocks of its first kSpotBlocks places
        std::vector<bool> blocksSum;   // of each launch, whether all its blocks' digests add up to its digest
    };

    const std::vector<uint8_t>& m_headers;
    std::vector<uint8_t> m_stepHeaders; // the headers the steps hash: the data's, then the measured run's
    Kernel m_kernel, m_scan, m_gather;
    const int m_fixedLaunches;
    Buffer m_output[kOutputSets], m_shares[kOutputSets];
    Buffer m_places[kOutputSets], m_gathered[kOutputSets]; // the spot words' places and words
    Buffer m_blocks[kOutputSets];
    // Each set's step's records and blocks, as read when it completed.
    std::vector<uint32_t> m_stepShares[kOutputSets], m_stepBlocks[kOutputSets];
    SpotRecords<Spot> m_spots{kSpotSteps};
    int m_launches = 1;
    uint32_t m_batch = kLaunch;
    uint32_t m_base = 0;
    int m_header = 0;
    int m_stepHeader[kOutputSets] = {};
    uint32_t m_stepFirst[kOutputSets] = {}; // the first nonce of the step into a set...
    uint32_t m_stepBase[kOutputSets] = {};  // ...and of its last launch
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
        // Steps of a fixed number of launches, for the tests: as a device many times faster
        // than the one at hand makes them.
        const QJsonValue launches = settings().raw.value(QStringLiteral("launches"));
        int fixed = 0;
        if (!launches.isUndefined()) {
            fixed = launches.toInt(0);
            if (fixed < 1 || fixed > kMaxLaunches || launches.toDouble() != fixed)
                fail("raw_config launches must be a whole number from 1 to " + std::to_string(kMaxLaunches));
        }
        return std::make_unique<Work>(device, m_headers, fixed);
    }

private:
    std::vector<uint8_t> m_headers;
};

} // namespace

} // namespace wl::bitcoin

WL_EXPORT_WORKLOAD(WL_FACTORY, wl::bitcoin::Bitcoin)
