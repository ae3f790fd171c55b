#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wl::videoproc {

// The middle of frame `frame`'s tilt-shift sharp band, as a share of the picture's height (as
// the kernels have it): it steps by the golden ratio of its range from each frame to the next,
// so that no two frames of a run that share their clip frames (8 apart here) share their
// output.
float bandCentre(int frame);

// The processing chain written out plainly on the CPU, for the pixels it is asked about. Rows
// of the denoised frame are made when a pixel first needs them.
class ReferenceChain
{
public:
    ReferenceChain(const uint8_t* frame, int width, int height, const uint8_t* inset, int insetWidth,
                   int insetHeight, float bandCentre);
    std::array<uint8_t, 3> pixel(int x, int y) const;
    // The same clip frames at another video frame: only the band moves, the denoised rows
    // made so far serve it too.
    void setBandCentre(float centre) { m_bandCentre = centre; }

private:
    std::array<float, 3> denoised(int x, int y) const;
    std::array<float, 3> blurredRow(int x, int y) const; // the horizontal pass

    const uint8_t* m_frame;
    int m_width, m_height;
    const uint8_t* m_inset;
    int m_insetWidth, m_insetHeight;
    float m_bandCentre;
    const std::vector<std::array<float, 3>>& denoisedRow(int y) const;

    mutable std::vector<std::vector<std::array<float, 3>>> m_denoised; // by row; empty until needed
};

} // namespace wl::videoproc
