#include "cascade.h"

#include "clcall.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace wl::facedetect {

Cascade readCascade(const QJsonObject& json, const QString& file)
{
    const auto bad = [&](const char* why) { fail(("Malformed data file " + file + ": ").toStdString() + why); };
    if (json.value("window").toInt() != 24)
        bad("the window must be 24 pixels");
    Cascade c;
    for (const QJsonValue& s : json.value("stages").toArray()) {
        const QJsonArray list = s.toObject().value("classifiers").toArray();
        if (list.isEmpty())
            bad("a stage has no classifiers");
        c.stages.push_back({float(c.classifiers.size() / 5), float(list.size()),
                            float(s.toObject().value("threshold").toDouble()), 0});
        for (const QJsonValue& v : list) {
            const QJsonObject k = v.toObject();
            const QJsonArray rects = k.value("rects").toArray();
            if (rects.isEmpty() || rects.size() > 3)
                bad("a classifier needs one to three rectangles");
            c.classifiers.push_back({float(k.value("threshold").toDouble()), float(k.value("pass").toDouble()),
                                     float(k.value("fail").toDouble()), float(rects.size())});
            Float4 weights{0, 0, 0, 0};
            for (int r = 0; r < 3; ++r) {
                const QJsonArray rect = rects.at(r).toArray();
                if (r >= rects.size()) {
                    c.classifiers.push_back({0, 0, 1, 1});
                    continue;
                }
                const double x = rect.at(0).toDouble(-1), y = rect.at(1).toDouble(-1), w = rect.at(2).toDouble(),
                             h = rect.at(3).toDouble();
                if (rect.size() != 5 || x < 0 || y < 0 || w < 1 || h < 1 || x + w > 24 || y + h > 24)
                    bad("a rectangle must be [x, y, w, h, weight] inside the window");
                c.classifiers.push_back({float(x), float(y), float(w), float(h)});
                weights[size_t(r)] = float(rect.at(4).toDouble());
            }
            c.classifiers.push_back(weights);
        }
    }
    if (c.stages.empty() || c.stages.size() > 255)
        bad("a cascade needs 1 to 255 stages");
    return c;
}

std::vector<Scale> scales(int width, int height)
{
    std::vector<Scale> out;
    size_t offset = 0;
    for (float s = 1.5f;; s *= 1.2f) {
        const int size = int(24 * s + 0.5f);
        if (size > std::min(width, height))
            break;
        const int step = std::max(2, int(2 * s));
        Scale scale{s, size, step, (width - size) / step + 1, (height - size) / step + 1, offset};
        offset += size_t(scale.columns) * size_t(scale.rows);
        out.push_back(scale);
    }
    return out;
}

Reference::Reference(const Cascade& cascade, const uint8_t* frame, int width, int height)
    : m_cascade(cascade), m_width(width), m_height(height), m_integral(size_t(width + 1) * size_t(height + 1), 0)
{
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x)
            m_integral[size_t(y) * size_t(width + 1) + size_t(x)] =
                frame[size_t(y - 1) * size_t(width) + size_t(x - 1)]
                + m_integral[size_t(y - 1) * size_t(width + 1) + size_t(x)]
                + m_integral[size_t(y) * size_t(width + 1) + size_t(x - 1)]
                - m_integral[size_t(y - 1) * size_t(width + 1) + size_t(x - 1)];
}

double Reference::mean(int x, int y, int w, int h) const
{
    const auto at = [&](int xx, int yy) { return m_integral[size_t(yy) * size_t(m_width + 1) + size_t(xx)]; };
    const uint32_t sum = at(x + w, y + h) - at(x + w, y) - at(x, y + h) + at(x, y);
    return float(sum) / float(w * h);
}

int Reference::stagesPassed(const Scale& sc, int x, int y) const
{
    const float windowMean = float(mean(x, y, sc.size, sc.size));
    int stage = 0;
    for (; stage < int(m_cascade.stages.size()); ++stage) {
        const Float4& st = m_cascade.stages[size_t(stage)];
        float sum = 0;
        for (int c = int(st[0]); c < int(st[0]) + int(st[1]); ++c) {
            const Float4* k = &m_cascade.classifiers[size_t(5 * c)];
            float f = 0;
            for (int r = 0; r < int(k[0][3]); ++r) {
                const Float4& rect = k[1 + r];
                const int rx = x + int(rect[0] * sc.scale + 0.5f), ry = y + int(rect[1] * sc.scale + 0.5f);
                const int rw = std::clamp(int(rect[2] * sc.scale + 0.5f), 1, m_width - rx);
                const int rh = std::clamp(int(rect[3] * sc.scale + 0.5f), 1, m_height - ry);
                f += k[4][size_t(r)] * float(mean(rx, ry, rw, rh));
            }
            sum += f / (windowMean + 1.0f) > k[0][0] ? k[0][1] : k[0][2];
        }
        if (sum < st[2])
            break;
    }
    return stage;
}

} // namespace wl::facedetect
