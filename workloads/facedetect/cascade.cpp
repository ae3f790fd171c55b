/*
 * Turns a JSON cascade of rectangle features into flat arrays, lays out an image pyramid for a
 * frame size, and works out on the CPU how many stages each detection window passes. The layout
 * gives each level its place in the stacked integral images and a contiguous range of window
 * indices, which windowAt() maps back to a level and position. Reference builds its integral
 * images in the constructor, so that each later query costs a few lookups per rectangle. It holds
 * the cascade and pyramid by reference, so both must outlive it, while the frame is read only
 * during construction.
 */
#include "cascade.h"

#include "clcall.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace wl::facedetect {

Cascade readCascade(const QJsonObject& json, const QString& file)
{
    const auto bad = [&](const std::string& why) { fail(("Malformed data file " + file + ": ").toStdString() + why); };
    const auto isNumber = [](const QJsonValue& v) { return v.isDouble() && std::isfinite(v.toDouble()); };
    if (json.value("window").toInt() != kWindow)
        bad("the window must be 24 pixels");
    const QJsonArray stages = json.value("stages").toArray();
    if (stages.isEmpty() || stages.size() > kMaxStages)
        bad("a cascade needs 1 to " + std::to_string(kMaxStages) + " stages");
    // Counts are checked in a walk of their own, so that the limits hold before room is reserved
    // or a classifier is stored.
    qsizetype total = 0;
    for (const QJsonValue& s : stages) {
        const qsizetype n = s.toObject().value("classifiers").toArray().size();
        if (n < 1 || n > kMaxStageClassifiers)
            bad("a stage needs 1 to " + std::to_string(kMaxStageClassifiers) + " classifiers");
        total += n;
    }
    if (total > kMaxClassifiers)
        bad("a cascade may hold at most " + std::to_string(kMaxClassifiers) + " classifiers");

    Cascade c;
    c.classifiers.reserve(size_t(total));
    for (const QJsonValue& s : stages) {
        const QJsonObject stage = s.toObject();
        if (!isNumber(stage.value("threshold")))
            bad("a stage needs a threshold");
        const QJsonArray list = stage.value("classifiers").toArray();
        // `first` is taken before the stage's classifiers are appended: stages of 9 and 16
        // classifiers get first 0 and 9, and a third would start at 25.
        c.stages.push_back({int32_t(c.classifiers.size()), int32_t(list.size()),
                            float(stage.value("threshold").toDouble()), 0});
        for (const QJsonValue& v : list) {
            const QJsonObject k = v.toObject();
            if (!isNumber(k.value("threshold")) || !isNumber(k.value("below")) || !isNumber(k.value("above")))
                bad("a classifier needs the numbers threshold, below and above");
            const QJsonArray rects = k.value("rects").toArray();
            if (rects.isEmpty() || rects.size() > 3)
                bad("a classifier needs one to three rectangles");
            // Zeroed, so that rectangles the file leaves out keep weight 0, which stagesPassed()
            // skips.
            Classifier out{};
            out.threshold = float(k.value("threshold").toDouble());
            out.below = float(k.value("below").toDouble());
            out.above = float(k.value("above").toDouble());
            for (int r = 0; r < rects.size(); ++r) {
                const QJsonArray rect = rects.at(r).toArray();
                double n[5] = {-1, -1, 0, 0, 0};
                for (int i = 0; i < 5 && i < rect.size(); ++i)
                    n[i] = rect.at(i).toDouble(-1);
                bool whole = rect.size() == 5;
                for (double x : n)
                    whole = whole && x == std::floor(x);
                if (!whole || n[0] < 0 || n[1] < 0 || n[2] < 1 || n[3] < 1 || n[0] + n[2] > kWindow
                    || n[1] + n[3] > kWindow || std::abs(n[4]) > 127)
                    bad("a rectangle must be [x, y, w, h, weight] inside the window, with a whole weight from "
                        "-127 to 127");
                // The narrowing loses nothing: the checks above keep these whole and from 0 to 24,
                // and the weight within an int8_t.
                for (int i = 0; i < 4; ++i)
                    out.rect[r][i] = uint8_t(n[i]);
                out.weight[r] = int8_t(n[4]);
            }
            c.classifiers.push_back(out);
        }
    }
    return c;
}

// For a 640 x 480 frame the first scale is 98304 (1.5), giving a level of 426 x 320 with 202 x 149
// windows; the next level's windows then start at 30098 and its integral rows at 321. A frame with
// a side under 36 pixels yields no levels and 0 windows.
Pyramid pyramid(int width, int height)
{
    Pyramid p;
    float s = 1.5f;
    for (;; s *= 1.2f) {
        Level l{};
        l.scale = int32_t(std::lround(s * 65536.0f));
        // Widened to 64 bits first, since a side of 32768 shifted by 16 would overflow an int.
        l.width = int32_t((int64_t(width) << 16) / l.scale);
        l.height = int32_t((int64_t(height) << 16) / l.scale);
        if (l.width < kWindow || l.height < kWindow)
            break;
        l.row = p.integralRows;
        l.columns = (l.width - kWindow) / kWindowStep + 1;
        l.rows = (l.height - kWindow) / kWindowStep + 1;
        l.window = p.windows;
        // One more row than the level has pixels, for the leading row of zeros.
        p.integralRows += l.height + 1;
        p.windows += l.columns * l.rows;
        p.stride = std::max(p.stride, l.width + 1);
        p.levels.push_back(l);
    }
    return p;
}

// Finds the last level whose first window is not past `index`, then splits the rest row by row:
// with 202 columns, window 205 of the first level is column 3 of row 1, at x 6, y 2. The pyramid
// must have a level and the index must be below its window count, as neither is checked.
Window windowAt(const Pyramid& pyramid, int index)
{
    size_t l = 0;
    while (l + 1 < pyramid.levels.size() && pyramid.levels[l + 1].window <= index)
        ++l;
    const Level& level = pyramid.levels[l];
    const int i = index - level.window;
    return {int(l), kWindowStep * (i % level.columns), kWindowStep * (i / level.columns)};
}

Reference::Reference(const Cascade& cascade, const Pyramid& pyramid, const uint8_t* frame, int width, int height,
                     const std::function<void()>& poll, const std::vector<bool>& levels)
    : m_cascade(cascade), m_pyramid(pyramid)
{
    for (size_t index = 0; index < pyramid.levels.size(); ++index) {
        const Level& l = pyramid.levels[index];
        if (!levels.empty() && !(index < levels.size() && levels[index])) {
            // An empty entry holds the skipped level's place, so that m_levels keeps the pyramid's
            // indices.
            m_levels.emplace_back();
            continue;
        }
        Sums s;
        s.width = l.width;
        s.sum.assign(size_t(l.width + 1) * size_t(l.height + 1), 0);
        s.square.assign(s.sum.size(), 0);
        const auto at = [&](int x, int y) { return size_t(y) * size_t(l.width + 1) + size_t(x); };
        for (int y = 0; y < l.height; ++y) {
            poll();
            // Bilinear sampling at the level pixel's centre, in 16.16 fixed point, with
            // 8-bit weights.
            const int sy = ((2 * y + 1) * l.scale - 65536) / 2;
            // At scale 98304, level row 0 gives sy 16384, a quarter of a pixel: y0 is 0 and fy 64,
            // so row 0 weighs 192 and row 1 weighs 64.
            const int y0 = sy >> 16, y1 = std::min(y0 + 1, height - 1), fy = (sy >> 8) & 255;
            for (int x = 0; x < l.width; ++x) {
                const int sx = ((2 * x + 1) * l.scale - 65536) / 2;
                const int x0 = sx >> 16, x1 = std::min(x0 + 1, width - 1), fx = (sx >> 8) & 255;
                const auto px = [&](int xx, int yy) { return int(frame[size_t(yy) * size_t(width) + size_t(xx)]); };
                // The four weights add up to 65536, so adding 32768 before the shift rounds to
                // nearest and v stays within 0 to 255.
                const uint32_t v = uint32_t((px(x0, y0) * (256 - fx) * (256 - fy) + px(x1, y0) * fx * (256 - fy)
                                             + px(x0, y1) * (256 - fx) * fy + px(x1, y1) * fx * fy + 32768)
                                            >> 16);
                // Entry (x + 1, y + 1) totals the pixels from the corner through (x, y); the zeros
                // in row and column 0 spare the edges a special case.
                s.sum[at(x + 1, y + 1)] = v + s.sum[at(x, y + 1)] + s.sum[at(x + 1, y)] - s.sum[at(x, y)];
                s.square[at(x + 1, y + 1)] =
                    uint64_t(v) * v + s.square[at(x, y + 1)] + s.square[at(x + 1, y)] - s.square[at(x, y)];
            }
        }
        m_levels.push_back(std::move(s));
    }
}

// Four corners give the sum; unsigned wrap-around cancels out, as a window's own sum is at most 24
// * 24 * 255 = 146880.
uint32_t Reference::rectSum(const Sums& s, int x, int y, int w, int h) const
{
    const auto at = [&](int xx, int yy) { return s.sum[size_t(yy) * size_t(s.width + 1) + size_t(xx)]; };
    return at(x + w, y + h) - at(x + w, y) - at(x, y + h) + at(x, y);
}

int Reference::stagesPassed(int index) const
{
    const Window win = windowAt(m_pyramid, index);
    const Sums& s = m_levels[size_t(win.level)];
    // Features are normalised by the standard deviation of the window less a one-pixel
    // border, times its area.
    const int x = win.x + 1, y = win.y + 1, n = kWindow - 2;
    const auto at = [&](int xx, int yy) { return s.square[size_t(yy) * size_t(s.width + 1) + size_t(xx)]; };
    const int64_t sum = rectSum(s, x, y, n, n);
    const int64_t square = int64_t(at(x + n, y + n) - at(x + n, y) - at(x, y + n) + at(x, y));
    // With n * n = 484 pixels, half 0 and half 2, sum is 484 and square 968, so this is 234256 and
    // its root 484: a deviation of 1 times the area. 64 bits are needed, as bright windows exceed
    // 32.
    const int64_t variance = int64_t(n) * n * square - sum * sum;
    // A flat window has variance 0 and takes 1, so that thresholds still compare against something
    // other than zero.
    const float norm = variance > 0 ? std::sqrt(float(variance)) : 1.0f;
    int stage = 0;
    for (; stage < int(m_cascade.stages.size()); ++stage) {
        const Stage& st = m_cascade.stages[size_t(stage)];
        float total = 0;
        for (int c = st.first; c < st.first + st.count; ++c) {
            const Classifier& k = m_cascade.classifiers[size_t(c)];
            int64_t feature = 0;
            for (int r = 0; r < 3; ++r)
                if (k.weight[r] != 0)
                    feature += k.weight[r]
                               * int64_t(rectSum(s, win.x + k.rect[r][0], win.y + k.rect[r][1], k.rect[r][2],
                                                 k.rect[r][3]));
            total += float(feature) < k.threshold * norm ? k.below : k.above;
        }
        // A sum equal to the threshold passes. The first failing stage ends the search, so its
        // index is the number passed; a window that fails none returns the stage count, which
        // callers take as a detection.
        if (total < st.threshold)
            break;
    }
    return stage;
}

} // namespace wl::facedetect
