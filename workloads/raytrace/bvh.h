#pragma once

#include "scene.h"

#include <vector>

namespace wl::raytrace {

// The traversal stack of the kernel: no path from the root is longer.
constexpr int kMaxBvhDepth = 40;

// A bounding-volume hierarchy over a scene's triangles, flattened depth first with the two
// children of a node side by side, so that a traversal reads both boxes from one place. Per
// node two entries: (box minimum, first child or first triangle) and (box maximum, triangle
// count, 0 for an inner node), the indices as float values. Node 0 is the root.
struct Bvh
{
    std::vector<Float4> nodes;
    int nodeCount = 0;
    int depth = 0; // levels below the root
};

// Builds the hierarchy with the binned surface area heuristic and puts the scene's triangles
// into leaf order.
Bvh buildBvh(Scene& scene);

} // namespace wl::raytrace
