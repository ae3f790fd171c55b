#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace wl::facedetect {

using Float4 = std::array<float, 4>;

// A cascade as the kernel reads it (see facedetect.cl): stages and their classifiers.
struct Cascade
{
    std::vector<Float4> stages;
    std::vector<Float4> classifiers;
};

// Reads "cascade.json": {"window": 24, "stages": [{"threshold", "classifiers": [{"threshold",
// "pass", "fail", "rects": [[x, y, w, h, weight], ...]}]}]}; throws wl::Failure when malformed.
Cascade readCascade(const QJsonObject& json, const QString& file);

// The windows of one scale: positions x = column * step, y = row * step.
struct Scale
{
    float scale;
    int size, step, columns, rows;
    size_t offset; // of its first window in the output
};
std::vector<Scale> scales(int width, int height);

// How many stages the window at (x, y) of a scale passes, on a grey frame: the CPU reference,
// with its own integral image.
class Reference
{
public:
    Reference(const Cascade& cascade, const uint8_t* frame, int width, int height);
    int stagesPassed(const Scale& scale, int x, int y) const;

private:
    double mean(int x, int y, int w, int h) const;
    const Cascade& m_cascade;
    int m_width, m_height;
    std::vector<uint32_t> m_integral;
};

} // namespace wl::facedetect
