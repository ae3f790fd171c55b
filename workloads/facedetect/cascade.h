#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace wl::facedetect {

// The detection window, in pixels of a pyramid level.
constexpr int kWindow = 24;
// Window positions are this many level pixels apart.
constexpr int kWindowStep = 2;
// What a run can evaluate: every window may reach every classifier.
constexpr int kMaxStages = 64;
constexpr int kMaxStageClassifiers = 512;
constexpr int kMaxClassifiers = 4096;

// One weak classifier: the sum of up to three rectangles (x, y, width, height in the window)
// times whole weights, unused ones weighing 0, against threshold times the window's
// normalisation (see Reference).
struct Classifier
{
    uint8_t rect[3][4];
    int8_t weight[3];
    float threshold, below, above;
};

struct Stage
{
    int32_t first, count;
    float threshold;
    int32_t unused;
};
static_assert(sizeof(Stage) == 16, "the kernel's layout");

struct Cascade
{
    std::vector<Stage> stages;
    std::vector<Classifier> classifiers;
};

// Reads "cascade.json": {"window": 24, "stages": [{"threshold": t, "classifiers":
// [{"threshold": t, "below": b, "above": a, "rects": [[x, y, w, h, weight], ...]}, ...]}, ...]}.
// A classifier adds `below` to its stage's sum when its feature is below threshold times the
// normalisation, else `above`; a window passes a stage whose sum is not below its threshold.
// Throws wl::Failure with "Malformed data file ..." when malformed or larger than the bounds.
Cascade readCascade(const QJsonObject& json, const QString& file);

// A level of the image pyramid: the frame scaled down by `scale` / 65536 with bilinear
// sampling, its integral images stacked with the other levels' in rows of one stride.
struct Level
{
    int32_t scale;          // frame pixels per level pixel, 16.16 fixed point
    int32_t width, height;  // in level pixels
    int32_t row;            // its first row (of zeros) in the stacked integral images
    int32_t columns, rows;  // of windows
    int32_t window;         // its first window in the output
    int32_t unused;
};
static_assert(sizeof(Level) == 32, "the kernel's layout");

struct Pyramid
{
    std::vector<Level> levels;
    int stride = 0;        // integral image row length: the widest level plus one
    int integralRows = 0;
    int windows = 0;
};
// Levels at scales 1.5 x 1.2^k while the window fits.
Pyramid pyramid(int width, int height);

// Which level and window position (in level pixels) a window index is.
struct Window
{
    int level, x, y;
};
Window windowAt(const Pyramid& pyramid, int index);

// The CPU reference on one grey frame: the pyramid's levels and their integral images made
// directly, and how many stages a window passes. `poll` is called often in long work (it
// throws to stop).
class Reference
{
public:
    // With `levels` (one flag a level of the pyramid), only the levels flagged are made, and
    // only their windows may be asked for.
    Reference(const Cascade& cascade, const Pyramid& pyramid, const uint8_t* frame, int width, int height,
              const std::function<void()>& poll, const std::vector<bool>& levels = {});
    int stagesPassed(int window) const;

private:
    struct Sums
    {
        int width = 0;
        std::vector<uint32_t> sum;
        std::vector<uint64_t> square;
    };
    uint32_t rectSum(const Sums& s, int x, int y, int w, int h) const;
    const Cascade& m_cascade;
    const Pyramid& m_pyramid;
    std::vector<Sums> m_levels;
};

} // namespace wl::facedetect
