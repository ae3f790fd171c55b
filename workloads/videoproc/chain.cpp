/*
 * Computes single output pixels on the CPU: a 3 by 3 median per channel, a 9-tap blur in two
 * passes mixed in by distance from a sharp band, an inset picture with a white border, then a
 * colour grade. pixel() drives it, pulling rows through blurredRow() and denoisedRow(), which
 * fills m_denoised on first use. That cache changes inside const methods without a lock, so each
 * thread needs its own object. The frame and inset pointers are kept, not copied, so both pictures
 * must outlive the object.
 */
#include "chain.h"

#include <algorithm>
#include <cmath>

namespace wl::videoproc {

namespace {

// The weights add up to 1, so a flat area keeps its brightness through both passes.
const float kGauss[9] = {0.0162f, 0.0540f, 0.1216f, 0.1945f, 0.2274f, 0.1945f, 0.1216f, 0.0540f, 0.0162f};

float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}

} // namespace

float bandCentre(int frame)
{
    // The product wraps modulo 2^32 and its top 24 bits, which a float holds exactly, become a
    // fraction: frame 0 gives 0.3, frame 1 about 0.609.
    return 0.3f + 0.5f * float((uint32_t(frame) * 2654435769u) >> 8) / 16777216.0f;
}

ReferenceChain::ReferenceChain(const uint8_t* frame, int width, int height, const uint8_t* inset, int insetWidth,
                               int insetHeight, float bandCentre)
    : m_frame(frame), m_width(width), m_height(height), m_inset(inset), m_insetWidth(insetWidth),
      m_insetHeight(insetHeight), m_bandCentre(bandCentre), m_denoised(size_t(height))
{
}

const std::vector<std::array<float, 3>>& ReferenceChain::denoisedRow(int y) const
{
    // The outer vector never changes size after construction, so returned references stay valid
    // while other rows are filled.
    std::vector<std::array<float, 3>>& row = m_denoised[size_t(y)];
    if (row.empty()) {
        row.resize(size_t(m_width));
        for (int x = 0; x < m_width; ++x)
            row[size_t(x)] = denoised(x, y);
    }
    return row;
}

std::array<float, 3> ReferenceChain::denoised(int x, int y) const
{
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        uint8_t v[9];
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int sx = std::clamp(x + dx, 0, m_width - 1), sy = std::clamp(y + dy, 0, m_height - 1);
                v[k++] = m_frame[(size_t(sy) * size_t(m_width) + size_t(sx)) * 3 + size_t(c)];
            }
        std::sort(v, v + 9);
        out[size_t(c)] = float(v[4]) / 255.0f;
    }
    return out;
}

std::array<float, 3> ReferenceChain::blurredRow(int x, int y) const
{
    std::array<float, 3> sum{};
    for (int i = -4; i <= 4; ++i) {
        const int sx = std::clamp(x + i, 0, m_width - 1);
        const auto& p = denoisedRow(y)[size_t(sx)];
        for (int c = 0; c < 3; ++c)
            sum[size_t(c)] += kGauss[i + 4] * p[size_t(c)];
    }
    return sum;
}

std::array<uint8_t, 3> ReferenceChain::pixel(int x, int y) const
{
    std::array<float, 3> blurred{};
    for (int i = -4; i <= 4; ++i) {
        const int sy = std::clamp(y + i, 0, m_height - 1);
        const auto row = blurredRow(x, sy);
        for (int c = 0; c < 3; ++c)
            blurred[size_t(c)] += kGauss[i + 4] * row[size_t(c)];
    }
    const float fy = (float(y) + 0.5f) / float(m_height);
    // Rows within 0.1 of the height from the centre stay sharp (0.1 * 4 - 0.4 = 0); from 0.35 on
    // they are fully blurred.
    const float focus = std::clamp(std::fabs(fy - m_bandCentre) * 4.0f - 0.4f, 0.0f, 1.0f);
    const auto& sharp = denoisedRow(y)[size_t(x)];
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i)
        c[size_t(i)] = mixf(sharp[size_t(i)], blurred[size_t(i)], focus);

    // Whole-number divisions place the inset: a 1920 by 1080 frame gives pw = 480, px = 1380 and
    // py = 60.
    const int pw = m_width / 4, ph = pw * m_insetHeight / m_insetWidth, px = m_width - pw - m_width / 32,
              py = m_height / 18;
    if (x >= px - 2 && x < px + pw + 2 && y >= py - 2 && y < py + ph + 2) {
        if (x >= px && x < px + pw && y >= py && y < py + ph) {
            const float u = (float(x - px) + 0.5f) / float(pw), v = (float(y - py) + 0.5f) / float(ph);
            const float fx = u * float(m_insetWidth - 1), fyi = v * float(m_insetHeight - 1);
            const int x0 = int(fx), y0 = int(fyi);
            const int x1 = std::min(x0 + 1, m_insetWidth - 1), y1 = std::min(y0 + 1, m_insetHeight - 1);
            const float ax = fx - float(x0), ay = fyi - float(y0);
            const auto at = [&](int xx, int yy, int ch) {
                return float(m_inset[(size_t(yy) * size_t(m_insetWidth) + size_t(xx)) * 3 + size_t(ch)]) / 255.0f;
            };
            for (int i = 0; i < 3; ++i)
                c[size_t(i)] = mixf(mixf(at(x0, y0, i), at(x1, y0, i), ax), mixf(at(x0, y1, i), at(x1, y1, i), ax), ay);
        } else {
            c = {1.0f, 1.0f, 1.0f};
        }
    }
    const float luma = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    const float warm[3] = {1.03f, 1.0f, 0.96f};
    std::array<uint8_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        // A weight above 1 extrapolates away from grey, raising saturation, so v can leave 0 to 1
        // and must be clamped before the cast.
        float v = mixf(luma, c[size_t(i)], 1.2f);
        v = ((v - 0.5f) * 1.1f + 0.5f) * warm[i];
        out[size_t(i)] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return out;
}

} // namespace wl::videoproc
