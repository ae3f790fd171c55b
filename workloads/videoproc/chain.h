#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wl::videoproc {

// The processing chain written out plainly on the CPU, for the pixels it is asked about.
class ReferenceChain
{
public:
    ReferenceChain(const uint8_t* frame, int width, int height, const uint8_t* inset, int insetWidth,
                   int insetHeight);
    std::array<uint8_t, 3> pixel(int x, int y) const;

private:
    std::array<float, 3> denoised(int x, int y) const;
    std::array<float, 3> blurredRow(int x, int y) const; // the horizontal pass

    const uint8_t* m_frame;
    int m_width, m_height;
    const uint8_t* m_inset;
    int m_insetWidth, m_insetHeight;
    std::vector<std::array<float, 3>> m_denoised; // the whole frame, made once
};

} // namespace wl::videoproc
