#pragma once

#include <cstdint>
#include <vector>

namespace wl::opticalflow {

struct Parameters
{
    float lambda = 0.15f;
    float theta = 0.3f;
    float tau = 0.25f;
    int levels = 3;
    int warps = 3;
    int iterations = 10;
};

// TV-L1 flow from frame a to frame b, written out plainly on the CPU: the reference of the
// kernels. Returns (u.x, u.y) per pixel, row by row.
std::vector<float> referenceFlow(const uint8_t* a, const uint8_t* b, int width, int height, const Parameters& p);

} // namespace wl::opticalflow
