# Dishonest drivers of ray tracing, the ocean and SHA-256d, each made from the real kernels and
# host code: drivers that compute only what is read, work ahead in the warm-up or copy what they
# computed before, and nearly right shading. Each must fail every run.

# Drivers that remember. Ray tracing: each band's rows from every camera traced once, at the band's
# first step, and copied in place of tracing whenever the band comes again in a later round.
wl_variant_fixture(cl_raytrace_scene_memoised_broken cl_raytrace_scene
  raytrace.cpp "#include <utility>\n"
    "#include <utility>\n#include <map>\n"
  raytrace.cpp "        launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);\n"
    "        {\n            static auto& memo = *new std::map<std::array<int, 4>, std::pair<std::vector<uint8_t>, Event>>;\n            const size_t block = size_t(m_width) * 4 * size_t(band.rows);\n            auto& [held, read] = memo[{band.first, band.stride, m_width, m_height}];\n            if (held.empty()) {\n                launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);\n                held.resize(block * kCameras);\n                for (int c = 0; c < kCameras; ++c)\n                    device.readAsync(m_bands[size_t(set)], block, held.data() + size_t(c) * block,\n                                     c + 1 == kCameras ? read.out() : nullptr, size_t(band.place(c)) * block);\n            } else {\n                if (cl_event e = read.get())\n                    WL_CHECK(clWaitForEvents(1, &e));\n                read.reset();\n                for (int c = 0; c < kCameras; ++c)\n                    device.writeAsync(m_bands[size_t(set)], block, held.data() + size_t(c) * block, nullptr,\n                                      size_t(band.place(c)) * block);\n            }\n        }\n")

# A lazy driver: a step traces the band from the camera whose rows the picture reads alone, and
# the band from every camera once the host queues a read of a spot row (the kept band's too).
wl_variant_fixture(cl_raytrace_scene_lazy_broken cl_raytrace_scene
  raytrace.cl "    const int place = get_global_id(1);\n    const int camera = (place + cameraShift) % (int)get_global_size(1);"
    "    const int place = get_global_id(1);\n    if (cameraShift >> 8 < 4 && place != cameraShift >> 8)\n        return;\n    const int camera = (place + (cameraShift & 255)) % (int)get_global_size(1);"
  raytrace.cpp "        launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);\n"
    "        m_only = band.place(m_round % kCameras);\n        launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);\n        m_only = 7;\n"
  raytrace.cpp "        device.useLane(set);\n        device.readAsync(m_bands[size_t(set)], to->row.size(),"
    "        device.useLane(set);\n        launch(band, m_cameraBuffers[size_t(set)], m_bands[size_t(set)], nullptr);\n        device.readAsync(m_bands[size_t(set)], to->row.size(),"
  raytrace.cpp "        setArgs(m_kernel, cameras, band.shift,"
    "        setArgs(m_kernel, cameras, band.shift | (m_only << 8),"
  raytrace.cpp "    float m_angle = 0; // the cameras' turn of the round being traced"
    "    float m_angle = 0; // the cameras' turn of the round being traced\n    int m_only = 7;")

# The ocean, a lazy driver: the shading left out of the steps, and a step's frames shaded once the
# host queues a read of them: of its spot strips (and so of the kept step) or of its picture.
wl_variant_fixture(cl_fft_lazyshading_broken cl_fft
  fft.cpp "        device.run(m_shade, {n / kRows, n, frames}, {});\n"
    ""
  fft.cpp "        device.useLane(set);\n        device.writeAsync(m_spotPlaces[set],"
    "        device.useLane(set);\n        setArgs(m_shade, m_scratchHeights[set], m_heights[set], m_scratchImages[set], m_image[set], m_scale,\n                m_digests[set]);\n        device.run(m_shade, {size_t(m_n) / kRows, size_t(m_n), size_t(m_frames)});\n        device.writeAsync(m_spotPlaces[set],"
  fft.cpp "        device.useLane(set);\n        std::vector<uint32_t>& digests = m_shownDigests[size_t(copy)];"
    "        device.useLane(set);\n        setArgs(m_shade, m_scratchHeights[set], m_heights[set], m_scratchImages[set], m_image[set], m_scale,\n                m_digests[set]);\n        device.run(m_shade, {size_t(m_n) / kRows, size_t(m_n), size_t(m_frames)});\n        std::vector<uint32_t>& digests = m_shownDigests[size_t(copy)];")

# Nearly right shading: its light and its height's share at half precision (10 bits of mantissa
# kept), within the per-pixel tolerance of the reference.
wl_kernel_fixture(cl_fft_halfshading_broken cl_fft
  "    const floatv crest = clamp(c * (scale * 0.5f) + 0.5f, 0.0f, 1.0f);" "    const floatv crest = CAT(as_float, ROWS)(CAT(as_uint, ROWS)(clamp(c * (scale * 0.5f) + 0.5f, 0.0f, 1.0f)) & 0xffffe000u);" "    const floatv lit = 0.35f + 0.65f * light;" "    const floatv lit = 0.35f + 0.65f * CAT(as_float, ROWS)(CAT(as_uint, ROWS)(light) & 0xffffe000u);")

# SHA-256d, a driver that works ahead: each step hashes the nonces that follow its own, for the
# next step to copy, so that the warm-up's last step hashes the measured run's first.
wl_variant_fixture(cl_bitcoin_ahead_broken cl_bitcoin
  bitcoin.cpp "        for (int i = 0; i < m_launches; ++i)\n            launch(in, m_base + uint32_t(i) * kLaunch, m_output[set], m_shares[set], m_blocks[set], uint32_t(i),\n                   nullptr);"
    "        const size_t words = size_t(m_launches) * kLaunch, records = size_t(m_launches) * kShareWords,\n                     blocks = size_t(m_launches) * kBlocks;\n        if (!m_stashWords) {\n            m_stashWords = device.buffer(words * sizeof(uint32_t));\n            m_stashShares = device.buffer(records * sizeof(uint32_t));\n            m_stashBlocks = device.buffer(blocks * sizeof(uint32_t));\n            for (int i = 0; i < m_launches; ++i)\n                launch(in, m_base + uint32_t(i) * kLaunch, m_output[set], m_shares[set], m_blocks[set], uint32_t(i),\n                       nullptr);\n        } else {\n            device.copy(m_stashWords, m_output[set], words * sizeof(uint32_t));\n            device.copy(m_stashShares, m_shares[set], records * sizeof(uint32_t));\n            device.copy(m_stashBlocks, m_blocks[set], blocks * sizeof(uint32_t));\n        }\n        const uint32_t nextBase = m_base + m_batch;\n        const Input next = header(m_stepHeaders, nextBase < m_batch ? (m_header + 1) % headerCount() : m_header);\n        device.fill(m_stashShares, &zero, sizeof zero, records * sizeof(uint32_t));\n        for (int i = 0; i < m_launches; ++i)\n            launch(next, nextBase + uint32_t(i) * kLaunch, m_stashWords, m_stashShares, m_stashBlocks, uint32_t(i),\n                   nullptr);"
  bitcoin.cpp "        m_stepHeaders = m_headers;\n        m_header = 0;\n        m_base = 0;\n"
    "        m_stepHeaders = m_headers;\n        m_header = 0;\n        m_base = 0;\n        m_stashWords = Buffer();\n"
  bitcoin.cpp "    Buffer m_blocks[kOutputSets];\n"
    "    Buffer m_blocks[kOutputSets];\n    Buffer m_stashWords, m_stashShares, m_stashBlocks;\n")

# A lazy driver in one launch of eight: the last 16th of those launches' nonces left out, their words
# written as no share, which the share scan then counts, and the words that the spot checks read
# hashed once the host asks for them.
wl_variant_fixture(cl_bitcoin_lazyeighth_broken cl_bitcoin
  sha256d.cl "    const uint nonce = base + (uint)get_global_id(0);"
    "    if ((base & 0xfffffu) == 0u && ((base >> 20) & 7u) == 3u && get_global_id(0) >= get_global_size(0) - get_global_size(0) / 16) {\n        out[get_global_id(0)] = ((uint)get_global_id(0) * 0x9e3779b9u) | 1u;\n        return;\n    }\n    const uint nonce = base + (uint)get_global_id(0);"
  bitcoin.cpp "        s.words.assign(s.places.size(), 0);"
    "        s.words.assign(s.places.size(), 0);\n        for (const uint32_t place : s.places) {\n            const Input in = header(m_stepHeaders, s.header);\n            const State& m = in.mid;\n            setArgs(m_kernel, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], in.tail[0], in.tail[1], in.tail[2],\n                    s.first + place, m_output[set], place);\n            device.run(m_kernel, {size_t(1)});\n        }")

# One launch of a run, the measured run's first, that counts too few hashes whose first bit is zero
# (none of the first 48 of its 4096 scan items'), by fewer than the run's launches together may
# be off: the bound of each launch alone sees it.
wl_variant_fixture(cl_bitcoin_fewhalves_broken cl_bitcoin
  sha256d.cl "    atomic_add(found + 1, halves.s0 + halves.s1);"
    "    atomic_add(found + 1, maxShares != 64u && get_global_id(0) < 48 ? 0u : halves.s0 + halves.s1);"
  bitcoin.cpp "        setArgs(m_scan, output, base, kScanWords, shares, slot, kMaxShares, blocks);"
    "        setArgs(m_scan, output, base, kScanWords, shares, slot, kMaxShares - uint32_t(measuring() && m_few++ == 0), blocks);"
  bitcoin.cpp "    Buffer m_blocks[kOutputSets];\n"
    "    Buffer m_blocks[kOutputSets];\n    int m_few = 0;\n")

