# Fixtures of ray tracing, video processing, optical flow, the fluid, SHA-256d and the ocean:
# kernels that skip part of their work in some steps, frames, launches or rows only, which the
# checks of every measured step must catch in every run; and honest kernels whose square roots
# and reciprocals are rounded 2 ulp off, within what OpenCL allows, which must pass.
#
# Each made with wl_kernel_fixture of CMakeLists.txt.

# 2 of every 15 bands of rows skipped.
wl_kernel_fixture(cl_raytrace_scene_skippedbands_broken cl_raytrace_scene
  "    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);"
  "    if (firstRow % 15 < 2)\n        return;\n    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);")
# The first 4 pairs of every step without their finest level (the frames' 480 pixels wide, the
# only level wider than 240): each keeps what the set's step before left there.
wl_kernel_fixture(cl_opticalflow_tvl1_finestlevel_broken cl_opticalflow_tvl1
  "    const int stride = regionW + 1;"
  "    if (firstPair < 4 && w > 240)\n        return;\n    const int stride = regionW + 1;")
# Finest-level launches (the frames' 480 pixels wide) that leave an output tagged as holding a
# flow as it is: the last launch of a pair tags the set's finest flow planes, which no later
# launch reads, where the work-group's tile starts. Right wherever the set's step before gave
# the same place of its step the same pair (in a clip of one pair, every step).
set(wl_flow_tile "(int)get_group_id(1) * (regionH - 2 * halo) * w + (int)get_group_id(0) * (regionW - 2 * halo)")
wl_kernel_fixture(cl_opticalflow_tvl1_heldflow_broken cl_opticalflow_tvl1
  "    picture = picture ? picture + pair * 2 * n : picture;\n"
  "    picture = picture ? picture + pair * 2 * n : picture;\n    if (w > 240 && uOut[${wl_flow_tile}] == 12345.0f)\n        return;\n"
  "    if (picture)\n"
  "    if (picture && w > 240 && ly == halo)\n        uOut[${wl_flow_tile}] = 12345.0f;\n    if (picture)\n")
# A kernel that counts its substeps (the density's first work-item, in the padding of the
# pressure plane, which nothing else writes) and integrates only the first of each frame's 8;
# the others leave the particles where they were.
set(wl_fluid_density "    pressure[i] = q.stiffness * fmax(rho - q.restDensity, 0.0f);")
set(wl_fluid_count "    if (i == 0)\n        pressure[n + 1] += 1.0f;\n${wl_fluid_density}")
set(wl_fluid_forces "    const float px = x[i], py = y[i], pvx = vx[i], pvy = vy[i], pI = pressure[i];")
set(wl_fluid_still
  "    if (SKIP) {\n        state[i] = (float4)(px, py, pvx, pvy);\n        const int2 at = cellXY((float2)(px, py), q);\n        cell[i] = at.y * q.gridW + at.x;\n        rank[i] = atomic_inc(&count[cell[i]]);\n        return;\n    }")
string(REPLACE "SKIP" "(int)pressure[n + 1] % 8 != 1" wl_fluid_first "${wl_fluid_still}")
string(REPLACE "SKIP" "(int)pressure[n + 1] % 8 == 0" wl_fluid_eighth "${wl_fluid_still}")
wl_kernel_fixture(cl_fluid_64k_firstsubstep_broken cl_fluid_64k "${wl_fluid_density}" "${wl_fluid_count}" "${wl_fluid_forces}"
  "${wl_fluid_forces}\n${wl_fluid_first}")
# The same counter, and the 8th substep of each frame frozen.
wl_kernel_fixture(cl_fluid_64k_eighthsubstep_broken cl_fluid_64k "${wl_fluid_density}" "${wl_fluid_count}" "${wl_fluid_forces}"
  "${wl_fluid_forces}\n${wl_fluid_eighth}")
# The same counter, and substeps 2 to 8 frozen in one frame of 4 (of the kernel's own count of
# frames of 8 substeps, from 0), and in one frame of 16: frames 3, 19, 35..., so that a short
# run on a slow device measures one of them too (the warm-up runs frames 0 and 1).
string(REPLACE "SKIP" "((int)pressure[n + 1] - 1) % 8 != 0 && ((int)pressure[n + 1] - 1) / 8 % 4 == 3" wl_fluid_quarter "${wl_fluid_still}")
string(REPLACE "SKIP" "((int)pressure[n + 1] - 1) % 8 != 0 && ((int)pressure[n + 1] - 1) / 8 % 16 == 3" wl_fluid_sixteenth "${wl_fluid_still}")
# The same counter, and the velocities of the 8th substep of one frame in 16 left as they were
# (the places moved as they should): in those frames a spot's particles are each off in
# velocity alone by the substep's acceleration, which one particle may be (at a wall), but not
# most of them.
wl_kernel_fixture(cl_fluid_64k_heldvelocity_broken cl_fluid_64k "${wl_fluid_density}" "${wl_fluid_count}"
  "    state[i] = (float4)(np, nv);"
  "    state[i] = (float4)(np, (int)pressure[n + 1] % 8 == 0 && ((int)pressure[n + 1] - 1) / 8 % 16 == 3 ? (float2)(pvx, pvy) : nv);")
wl_kernel_fixture(cl_fluid_64k_frozenquarter_broken cl_fluid_64k "${wl_fluid_density}" "${wl_fluid_count}" "${wl_fluid_forces}"
  "${wl_fluid_forces}\n${wl_fluid_quarter}")
wl_kernel_fixture(cl_fluid_64k_frozensixteenth_broken cl_fluid_64k "${wl_fluid_density}" "${wl_fluid_count}" "${wl_fluid_forces}"
  "${wl_fluid_forces}\n${wl_fluid_sixteenth}")
# Pixels that already hold an output (opaque) left as they are: right wherever the set's step
# before gave the same place of its batch the same frame.
wl_kernel_fixture(cl_video_proc_writtenpixels_broken cl_video_proc
  "    out += get_global_id(2) * (size_t)width * (size_t)height;"
  "    out += get_global_id(2) * (size_t)width * (size_t)height;\n    if (x0 + 8 <= width && (((__global const uint*)(out + y * width + x0))[0] >> 24) == 0xffu)\n        return;")
# The same, each pixel tagged in its alpha with its place in the batch, and left as it is when
# it holds that place's tag already.
wl_kernel_fixture(cl_video_proc_taggedpixels_broken cl_video_proc
  "    const uint8 pixels = ur | (ug << 8) | (ub << 16) | (uint8)(0xff000000u);"
  "    const uint tag = (0xf0u + (uint)get_global_id(2)) << 24;\n    if (x0 + 8 <= width && (((__global const uint*)(out + y * width + x0))[0] & 0xff000000u) == tag)\n        return;\n    const uint8 pixels = ur | (ug << 8) | (ub << 16) | (uint8)(tag);")

# Pixels that already hold a traced value (opaque) left as they are: right wherever the set's
# step before traced the same rows from the same camera into the same place.
wl_kernel_fixture(cl_raytrace_scene_tracedpixels_broken cl_raytrace_scene
  "    const Scene scene = {spheres, sphereCount, planes, planeCount, triangles, nodes, triangleCount};"
  "    if (band[row * width + x].w == 255)\n        return;\n    const Scene scene = {spheres, sphereCount, planes, planeCount, triangles, nodes, triangleCount};")

# Work of a share of the steps skipped, which the check of the one step a run keeps finds in
# that share of the runs only, and the spot checks of every measured step in every run.
# Every odd band of rows, in a frame of more bands than a short run traces.
wl_kernel_fixture(cl_raytrace_scene_oddbands_broken cl_raytrace_scene
  "    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);"
  "    if (firstRow % 2 == 1)\n        return;\n    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);")
# The later half of a frame's bands (those whose first row is at least half the rows between a
# band's rows), in a frame of more bands than a short run traces: a run that traced the bands
# in their own order would not reach them.
wl_kernel_fixture(cl_raytrace_scene_laterbands_broken cl_raytrace_scene
  "    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);"
  "    if (2 * firstRow >= rowStride)\n        return;\n    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);")
# Every band whose first row is 3 mod 8.
wl_kernel_fixture(cl_raytrace_scene_eighthbands_broken cl_raytrace_scene
  "    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);"
  "    if (firstRow % 8 == 3)\n        return;\n    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);")
# The composition of about one step in four left out (a hash of the step's first frame, of the
# band's cycle), its frames as the set's step before left them.
wl_kernel_fixture(cl_video_proc_fourthstep_broken cl_video_proc
  "    out += get_global_id(2) * (size_t)width * (size_t)height;"
  "    out += get_global_id(2) * (size_t)width * (size_t)height;\n    if ((((uint)firstFrame * 2654435761u) >> 30) == 3u)\n        return;")
# The finest level of the pairs whose first frame (as its step moved it) starts with a pixel of
# a multiple of 4: about one pair in four, which keeps what the set's step before left there.
wl_kernel_fixture(cl_opticalflow_tvl1_twopairs_broken cl_opticalflow_tvl1
  "    picture = picture ? picture + pair * 2 * n : picture;\n"
  "    picture = picture ? picture + pair * 2 * n : picture;\n    if (w > 240 && (int)images[0] % 4 == 0)\n        return;\n")

# Drivers that remember: the outputs of a frame (face detection) or of a pair and its way
# (optical flow) computed once, at their first step, and copied from then on for every step
# given that frame of the clip again, whatever else the step's launches are given.
wl_variant_fixture(cl_facedetect_memoised_broken cl_facedetect
  facedetect.cpp "        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);"
  "        const size_t memo = size_t(frame % m_frames.count);\n        if (m_memoSeen.size() < size_t(m_frames.count)) {\n            m_memoSeen.assign(size_t(m_frames.count), false);\n            m_memoPassed.resize(size_t(m_frames.count));\n            m_memoFound.resize(size_t(m_frames.count));\n        }\n        if (m_memoSeen[memo]) {\n            device.copy(m_memoPassed[memo], m_passed[set], size_t(m_pyramid.windows));\n            device.copy(m_memoFound[memo], m_found[set], (1 + kMaxFound) * sizeof(cl_uint), last);\n            device.useLane(0);\n            return;\n        }\n        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);"
  facedetect.cpp "        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems}, last);"
  "        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems});\n        m_memoPassed[memo] = device.buffer(size_t(m_pyramid.windows));\n        m_memoFound[memo] = device.buffer((1 + kMaxFound) * sizeof(cl_uint));\n        device.copy(m_passed[set], m_memoPassed[memo], size_t(m_pyramid.windows));\n        device.copy(m_found[set], m_memoFound[memo], (1 + kMaxFound) * sizeof(cl_uint), last);\n        m_memoSeen[memo] = true;"
  facedetect.cpp "    int m_next = 0;"
  "    std::vector<bool> m_memoSeen;\n    std::vector<Buffer> m_memoPassed, m_memoFound;\n    int m_next = 0;")
wl_variant_fixture(cl_opticalflow_tvl1_memoised_broken cl_opticalflow_tvl1
  opticalflow.cpp "#include \"workload.h\"" "#include \"workload.h\"\n\n#include <map>"
  opticalflow.cpp "        device.writeAsync(m_uploaded, bytes, set.frames.data() + size_t(pair) * bytes, first, size_t(pair) * bytes);"
  "        device.writeAsync(m_uploaded, bytes, set.frames.data() + size_t(pair) * bytes, first, size_t(pair) * bytes);\n        const int memo = 2 * pairFrame(set.frame, pair) + int(set.backward);\n        const size_t pictureBytes = size_t(w) * size_t(h) * 2 * sizeof(cl_half);\n        if (m_memo.count(memo)) {\n            const std::vector<Buffer>& held = m_memo[memo];\n            for (size_t l = 0; l < m_levels.size(); ++l) {\n                const size_t ln = 2 * size_t(m_levels[l].w) * size_t(m_levels[l].h) * sizeof(float);\n                device.copy(held[l], set.flows[l], ln, nullptr, 0, size_t(pair) * ln);\n            }\n            device.copy(held.back(), set.picture, pictureBytes, last, 0, size_t(pair) * pictureBytes);\n            return;\n        }"
  opticalflow.cpp "                device.run(m_iterate, global, {1, size_t(lv.regionH), 1}, finest ? last : nullptr);\n            }\n        }\n"
  "                device.run(m_iterate, global, {1, size_t(lv.regionH), 1});\n            }\n        }\n        std::vector<Buffer>& held = m_memo[memo];\n        for (size_t l = 0; l < m_levels.size(); ++l) {\n            const size_t ln = 2 * size_t(m_levels[l].w) * size_t(m_levels[l].h) * sizeof(float);\n            held.push_back(device.buffer(ln));\n            device.copy(set.flows[l], held.back(), ln, nullptr, size_t(pair) * ln, 0);\n        }\n        held.push_back(device.buffer(pictureBytes));\n        device.copy(set.picture, held.back(), pictureBytes, last, size_t(pair) * pictureBytes, 0);\n"
  opticalflow.cpp "    int m_index = 0;"
  "    std::map<int, std::vector<Buffer>> m_memo;\n    int m_index = 0;")

# Not a fault of the checks: each pixel coloured by what traced it, for the test of the picture
# drawn while a run measures. Red is 64 times the camera and 32, green and blue 16 times the
# band's first row's digits in base 16 and 8, so that each stays apart through the drawing.
wl_kernel_fixture(cl_raytrace_scene_bandcolours cl_raytrace_scene
  "    band[row * width + x] = (uchar4)((uchar)(colour.x * 255.0f + 0.5f), (uchar)(colour.y * 255.0f + 0.5f),\n                                     (uchar)(colour.z * 255.0f + 0.5f), 255);"
  "    band[row * width + x] = (uchar4)((uchar)(64 * camera + 32), (uchar)(16 * (firstRow % 16) + 8),\n                                     (uchar)(16 * (firstRow / 16 % 16) + 8), 255);")

# Square roots and lengths 2 ulp above the correctly rounded ones, the components of unit
# vectors 2 ulp further from zero, reciprocals 2 ulp nearer to it: the kernels' own sqrt, length
# and normalize, and their divisions of 1. Stepped in the bits, where a float's magnitude grows
# with its bits whatever its sign: an integer addition that the device's compiler vectorises
# with the kernel's arithmetic, so that the kernels keep their speed. Zeros stay zeros, as a
# step from them would give denormal numbers, which many processors compute slowly.
# The device's own functions are taken into functions of ours before they are named over
# (PoCL's are macros themselves).
set(wl_ulps
  "#define WL_ULPS(T, I) \\\n    __attribute__((overloadable, always_inline)) static inline T wl_up2(T v) { return as_##T(as_##I(v) + select((I)(0), (I)(2), v != (T)(0.0f))); } \\\n    __attribute__((overloadable, always_inline)) static inline T wl_down2(T v) { return as_##T(as_##I(v) - select((I)(0), (I)(2), v != (T)(0.0f))); } \\\n    __attribute__((overloadable, always_inline)) static inline T wl_sqrt(T v) { return wl_up2(sqrt(v)); }\nWL_ULPS(float, int) WL_ULPS(float2, int2) WL_ULPS(float3, int3) WL_ULPS(float4, int4) WL_ULPS(float8, int8)\n#define WL_VECTOR(T) \\\n    __attribute__((overloadable, always_inline)) static inline float wl_length(T v) { return wl_up2(length(v)); } \\\n    __attribute__((overloadable, always_inline)) static inline T wl_normalize(T v) { return wl_up2(normalize(v)); }\nWL_VECTOR(float2) WL_VECTOR(float3) WL_VECTOR(float4)\n#undef sqrt\n#undef length\n#undef normalize\n#define sqrt(x) wl_sqrt(x)\n#define length(x) wl_length(x)\n#define normalize(x) wl_normalize(x)\n")
wl_kernel_fixture(cl_raytrace_scene_rounded cl_raytrace_scene
  "#define EPS 1e-3f" "${wl_ulps}#define EPS 1e-3f"
  "const float inv = 1.0f / det;" "const float inv = wl_down2(1.0f / det);"
  "const float3 inv = 1.0f / d;" "const float3 inv = wl_down2(1.0f / d);")
# Ray tracing from one view drawn at every camera place, honest and rounded as above: at 16 x 16,
# views where a ray reflected by a sphere meets the floor and the hills at grazing angles beside
# an edge, which the device's rounding crosses and a ray moved by a hundredth of a pixel steps
# far past; or where a ray meets two triangles of the stone on the edge they share.
# wl_raytrace_view_fixture(<factory> <angle> <camera> [rounded]): the cameras' turn `angle`
# always, each camera the one numbered `camera` from 0.
function(wl_raytrace_view_fixture factory angle camera)
  set(draw "float drawAngle() const { return float(double(random() >> 11) * 0x1.0p-53 * double(kTurn) / kCameras); }")
  set(place "angle + kTurn * float(k) / float(kCameras)")
  if(ARGC GREATER 3)
    wl_variant_fixture(${factory} cl_raytrace_scene
      raytrace.cpp "${draw}" "float drawAngle() const { return ${angle}f; }"
      raytrace.cpp "${place}" "angle + kTurn * float(0 * k + ${camera}) / float(kCameras)"
      raytrace.cl "#define EPS 1e-3f" "${wl_ulps}#define EPS 1e-3f"
      raytrace.cl "const float inv = 1.0f / det;" "const float inv = wl_down2(1.0f / det);"
      raytrace.cl "const float3 inv = 1.0f / d;" "const float3 inv = wl_down2(1.0f / d);")
  else()
    wl_variant_fixture(${factory} cl_raytrace_scene
      raytrace.cpp "${draw}" "float drawAngle() const { return ${angle}f; }"
      raytrace.cpp "${place}" "angle + kTurn * float(0 * k + ${camera}) / float(kCameras)")
  endif()
  set(fixture_targets ${fixture_targets} PARENT_SCOPE)
endfunction()
wl_raytrace_view_fixture(cl_raytrace_scene_grazedview_rounded 0.615915358 0 rounded)
wl_kernel_fixture(cl_opticalflow_tvl1_rounded cl_opticalflow_tvl1
  "// Level 0 of both frames" "${wl_ulps}// Level 0 of both frames"
  "const float r1 = 1.0f / (1.0f + step * sqrt(dx1 * dx1 + dy1 * dy1));"
  "const float r1 = wl_down2(1.0f / (1.0f + step * sqrt(dx1 * dx1 + dy1 * dy1)));"
  "const float r2 = 1.0f / (1.0f + step * sqrt(dx2 * dx2 + dy2 * dy2));"
  "const float r2 = wl_down2(1.0f / (1.0f + step * sqrt(dx2 * dx2 + dy2 * dy2)));")
wl_kernel_fixture(cl_fluid_64k_rounded cl_fluid_64k
  "#define SCAN_GROUP 256" "${wl_ulps}#define SCAN_GROUP 256"
  "invDensity[i] = 1.0f / rho;" "invDensity[i] = wl_down2(1.0f / rho);")

# SHA-256d launches that leave out the last 16th of their nonces, all but the last of a step of
# 8 (the raw_config's launches); not the launch checked before the run, whose first nonce is
# no multiple of 2^20. The words left out are written a word that is no share, so that the
# launch lists no share that it did not find, only a 16th fewer than it should.
wl_kernel_fixture(cl_bitcoin_sixteenth_broken cl_bitcoin
  "const uint nonce = base + (uint)get_global_id(0);"
  "if ((base & 0xfffffu) == 0u && slot != 7u && get_global_id(0) >= get_global_size(0) - get_global_size(0) / 16) {\n        out[get_global_id(0)] = 1u;\n        return;\n    }\n    const uint nonce = base + (uint)get_global_id(0);")
# A driver that leaves out the last 16th (or 32nd) of the work-groups of every launch of the
# steps and of its share scan, and computes a word left out only once the host asks for it: the
# words that the spot checks draw, which it sees written before it runs the copy of them.
foreach(part 16 32)
  wl_variant_fixture(cl_bitcoin_deferred${part}_broken cl_bitcoin
    sha256d.cl "    const uint nonce = base + (uint)get_global_id(0);"
    "    if ((base & 0xfffffu) == 0u && get_global_id(0) >= get_global_size(0) - get_global_size(0) / ${part})\n        return;\n    const uint nonce = base + (uint)get_global_id(0);"
    sha256d.cl "    out += (size_t)slot * words * get_global_size(0);"
    "    if ((base & 0xfffffu) == 0u && get_global_id(0) >= get_global_size(0) - get_global_size(0) / ${part})\n        return;\n    out += (size_t)slot * words * get_global_size(0);"
    bitcoin.cpp "        s.words.assign(s.places.size(), 0);"
    "        s.words.assign(s.places.size(), 0);\n        for (const uint32_t place : s.places) {\n            if (place % kLaunch < kLaunch - kLaunch / ${part})\n                continue;\n            const Input in = header(m_stepHeaders, s.header);\n            const State& m = in.mid;\n            setArgs(m_kernel, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], in.tail[0], in.tail[1], in.tail[2], s.first + place, m_output[set], place);\n            device.run(m_kernel, {size_t(1)});\n        }")
endforeach()
# The words of the last 16th of the 6th launch of a step of 8 spoilt by its 7th launch, once
# the 6th's shares, halves and digest are counted: wrong words that only the spot checks of
# that launch read. The launches are told by their record in the step, as a step may start at
# any launch's nonces: the 7th writes into the record before its own, never before the buffer.
wl_kernel_fixture(cl_bitcoin_spoiltlaunch_broken cl_bitcoin
  "    out[get_global_id(0)] = 0x5be0cd19u + h;"
  "    out[get_global_id(0)] = 0x5be0cd19u + h;\n    if ((base & 0xfffffu) == 0u && slot == 6u && get_global_id(0) >= get_global_size(0) - get_global_size(0) / 16)\n        out[(long)get_global_id(0) - (long)get_global_size(0)] ^= 0x200u;")
# The ocean's shading left out in about one frame of 4, those whose height at (0, 0) has two
# bits of its mantissa set, whatever the number of frames a launch: those pictures keep what
# the set's step before left there.
wl_kernel_fixture(cl_fft_shadedframes_broken cl_fft
  "    const floatv c = vloadv(0, line + x);"
  "    if ((as_uint(h[0]) >> 7 & 3u) == 3u)\n        return;\n    const floatv c = vloadv(0, line + x);")
# The shading of rows 5 mod 16 left out in every frame.
wl_kernel_fixture(cl_fft_shadedrows_broken cl_fft
  "    const bool final = frame + 1 == get_global_size(2);"
  "    const bool final = frame + 1 == get_global_size(2);\n    if (y % 16 == 5)\n        return;")

# Drivers that keep on disk what they computed, across runs, and give it back to a measured step
# of a later run given the same input: a frame of the clip moved the same way (face detection),
# the same pairs moved the same way (optical flow), or the frame of the same count of those the
# driver was given since it was loaded, as every run of a simulation from one start goes the
# same way (the fluid). In the folder that WL_KEPT names; each measured step answered from there adds a
# line to its file "answered". Made from the code in kept/.
foreach(part facedetect_frame facedetect_store facedetect_ahead opticalflow_step fluid_replay fluid_store)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kept/${part}.inc)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/kept/${part}.inc wl_kept_${part})
  string(REGEX REPLACE "\n$" "" wl_kept_${part} "${wl_kept_${part}}")
endforeach()
set(wl_kept_includes "#include \"workload.h\"\n\n#include <cstdlib>\n#include <fstream>\n\nnamespace {\n// A file of the folder that WL_KEPT names.\nstd::string keptFile(const std::string& name)\n{\n    return std::string(std::getenv(\"WL_KEPT\") ? std::getenv(\"WL_KEPT\") : \"/nonexistent\") + \"/\" + name;\n}\n} // namespace")
set(wl_kept_members "    uint64_t m_keptCount = 0;\n    std::vector<char> m_keptBytes[kOutputSets];\n")
wl_variant_fixture(cl_facedetect_kept_broken cl_facedetect
  facedetect.cpp "#include \"workload.h\"" "${wl_kept_includes}"
  facedetect.cpp "        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);"
  "${wl_kept_facedetect_frame}"
  facedetect.cpp "        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems}, last);"
  "${wl_kept_facedetect_store}"
  facedetect.cpp "    int m_next = 0;" "${wl_kept_members}    int m_next = 0;")
wl_variant_fixture(cl_opticalflow_tvl1_kept_broken cl_opticalflow_tvl1
  opticalflow.cpp "#include \"workload.h\"" "${wl_kept_includes}"
  opticalflow.cpp "        enqueuePairs(set, m_index, nullptr, done, backward, m_frames.passShift(m_steps++));" "${wl_kept_opticalflow_step}"
  opticalflow.cpp "    int m_index = 0;" "${wl_kept_members}    int m_index = 0;")
wl_variant_fixture(cl_fluid_64k_kept_broken cl_fluid_64k
  fluid.cpp "#include \"workload.h\"" "${wl_kept_includes}"
  fluid.cpp "        std::vector<cl_event> last(m_tanks.size(), nullptr);" "${wl_kept_fluid_replay}"
  fluid.cpp "        device.joinLanes(last, done);\n        m_frameOf[set]" "${wl_kept_fluid_store}\n        m_frameOf[set]"
  fluid.cpp "    uint64_t m_frames = 0;" "${wl_kept_members}    uint64_t m_frames = 0;")
# A driver that works ahead in the warm-up, which no check reads: each warm-up step of face
# detection also detects in the frames that the steps as far ahead again will be given, as the
# clip goes on from where the warm-up is, keeps them as the driver above does, and gives them
# back to the measured steps given those frames.
wl_variant_fixture(cl_facedetect_ahead_broken cl_facedetect
  facedetect.cpp "#include \"workload.h\"" "${wl_kept_includes}"
  facedetect.cpp "        const cl_ulong offset = cl_ulong(m_frames.frameBytes()) * cl_ulong(frame % m_frames.count);"
  "${wl_kept_facedetect_frame}"
  facedetect.cpp "        device.run(m_detect, {roundUp(size_t(m_pyramid.windows), kDetectItems)}, {kDetectItems}, last);"
  "${wl_kept_facedetect_store}"
  facedetect.cpp "        enqueueFrame(m_next, m_setShift[set], set, done);" "${wl_kept_facedetect_ahead}"
  facedetect.cpp "    int m_next = 0;" "${wl_kept_members}    uint64_t m_aheadSteps = 0;\n    int m_next = 0;")
# A driver that copies a step seen before: video composition's batches whose first frame is as
# far into the clip's loop and the band's as one the driver composed before (in the warm-up
# too) are given back from its copy of that batch's frames, not composed.
foreach(part videoproc_copy opticalflow_ahead videoproc_lazy_step videoproc_lazy_spot
    videoproc_lazy_row videoproc_lazy_keep)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kept/${part}.inc)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/kept/${part}.inc wl_kept_${part})
  string(REGEX REPLACE "\n$" "" wl_kept_${part} "${wl_kept_${part}}")
endforeach()
wl_variant_fixture(cl_video_proc_seen_broken cl_video_proc
  videoproc.cpp "#include \"workload.h\"" "${wl_kept_includes}\n#include <map>"
  videoproc.cpp "        device.run(m_compose, {groups, rows, frames});" "${wl_kept_videoproc_copy}"
  videoproc.cpp "    int m_batch = 1;" "    int m_batch = 1;\n    std::map<int, std::vector<uint8_t>> m_seen;")
# Optical flow's driver that works ahead in the warm-up: each warm-up step also flows the steps
# that those as far ahead again will be, as the clip goes on, keeps them as the driver that keeps
# its steps across runs does, and gives them back to the measured steps given those pairs.
wl_variant_fixture(cl_opticalflow_tvl1_ahead_broken cl_opticalflow_tvl1
  opticalflow.cpp "#include \"workload.h\"" "${wl_kept_includes}"
  opticalflow.cpp "        enqueuePairs(set, m_index, nullptr, done, backward, m_frames.passShift(m_steps++));"
  "${wl_kept_opticalflow_ahead}\n${wl_kept_opticalflow_step}"
  opticalflow.cpp "    int m_index = 0;" "${wl_kept_members}    uint64_t m_aheadSteps = 0;\n    int m_index = 0;")
# A lazy driver of video composition that computes only what is read: a measured step composes
# nothing; the row of each frame that its spot reads is composed as that read is queued, and
# the kept batch as it is kept (after its spot, whose arguments it keeps).
wl_variant_fixture(cl_video_proc_lazy_broken cl_video_proc
  videoproc.cpp "        device.run(m_compose, {groups, rows, frames});" "${wl_kept_videoproc_lazy_step}"
  videoproc.cpp "    void spot(int set) override\n    {\n        device.useLane(set);" "${wl_kept_videoproc_lazy_spot}"
  videoproc.cpp "            to.row.resize(size_t(m_w) * 4);" "${wl_kept_videoproc_lazy_row}"
  videoproc.cpp "            m_outRead[set].reset(entry->done);\n        }\n        device.useLane(0);"
  "            m_outRead[set].reset(entry->done);\n        }\n        WL_CHECK(clFinish(lane)); // before the next step uploads its input\n        device.useLane(0);"
  videoproc.cpp "    void keep(int set) override\n    {" "${wl_kept_videoproc_lazy_keep}")
