#pragma once

#include <cstdint>
#include <functional>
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

// The flow of one pyramid level: (u.x, u.y) per pixel, row by row.
struct LevelFlow
{
    int width = 0, height = 0;
    std::vector<float> flow;
};

// TV-L1 flow from frame a to frame b, written out plainly on the CPU: the reference of the
// kernels. Returns the flow each level ends with, the finest (the frames' size) first; level
// l + 1 is level l halved, rounded down. Only the levels from the coarsest down to `finest`
// are computed (each needs the coarser ones), the finer ones left empty. `checkpoint` is
// called between passes over a level, so that it can throw to stop the reference.
std::vector<LevelFlow> referenceFlow(const uint8_t* a, const uint8_t* b, int width, int height, const Parameters& p,
                                     const std::function<void()>& checkpoint, int finest = 0);

} // namespace wl::opticalflow
