#pragma once

#include <array>
#include <optional>
#include <string>

namespace glprobe {

// The number of integer limits read, in this order (each pair query gives two values):
// ALIASED_LINE_WIDTH_RANGE min and max, ALIASED_POINT_SIZE_RANGE min and max, ALPHA_BITS,
// STENCIL_BITS, RED_BITS, GREEN_BITS, BLUE_BITS, MAX_TEXTURE_SIZE, MAX_VIEWPORT_DIMS width and
// height, NUM_COMPRESSED_TEXTURE_FORMATS, MAX_COMBINED_TEXTURE_IMAGE_UNITS,
// MAX_CUBE_MAP_TEXTURE_SIZE, MAX_FRAGMENT_UNIFORM_VECTORS, MAX_RENDERBUFFER_SIZE,
// MAX_VARYING_VECTORS, MAX_VERTEX_ATTRIBS, MAX_VERTEX_TEXTURE_IMAGE_UNITS,
// MAX_VERTEX_UNIFORM_VECTORS, MAX_TEXTURE_IMAGE_UNITS.
constexpr size_t kLimitCount = 22;

// What the default OpenGL driver reports on a fresh legacy context.
struct GlReadings {
    std::optional<std::string> vendor, renderer, version, extensions;  // unset when null
    std::array<int, kLimitCount> limits{};  // -1 where the driver rejected the query
};

class Probe {
public:
    virtual ~Probe() = default;
    // Nothing when no context could be made current.
    virtual std::optional<GlReadings> read() = 0;
};

// GLX on a hidden (never mapped) 100x100 window of its own, RGBA, double-buffered, 32 colour,
// 24 depth and 8 stencil bits; its own X error handler while it runs. Without a display it
// reads nothing.
class GlxProbe : public Probe {
public:
    std::optional<GlReadings> read() override;
};

class FakeProbe : public Probe {
public:
    std::optional<GlReadings> readings;
    std::optional<GlReadings> read() override { return readings; }
};

}  // namespace glprobe
