/*
 * Builds a bounding-volume hierarchy by recursively splitting one index array, then writes it out
 * as flat pairs of float vectors. Builder computes a box and a centre per triangle, and each split
 * reorders only its node's own range of m_index, so a node needs just a start and a count. Those
 * ranges are positions in m_index, not triangle numbers: they become valid for the scene only once
 * buildBvh has put its triangles into the same order, so the two results must be used together.
 */
#include "bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wl::raytrace {

namespace {

constexpr int kBins = 16;
// Leaves hold at most this many triangles, even where the heuristic would keep more together.
constexpr int kMaxLeaf = 8;
// The cost of visiting a node against that of testing one triangle.
constexpr float kTraversalCost = 1.0f;

// Starts inside out, so the first point grown sets both corners and growing by an empty box
// changes nothing.
struct Box
{
    float lo[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity()};
    float hi[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()};

    void grow(const float p[3])
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    void grow(const Box& b)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    float area() const
    {
        // An empty box counts as zero area, not as infinities. One axis is enough to test, as
        // growing touches all three together.
        if (lo[0] > hi[0])
            return 0;
        const float x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return 2 * (x * y + y * z + z * x);
    }
};

struct Node
{
    Box box;
    // A leaf has count > 0 and covers m_index[first] to m_index[first + count - 1]. An inner node
    // has count 0 and its children at left and left + 1.
    int first = 0, count = 0, left = 0;
};

class Builder
{
public:
    explicit Builder(const Scene& s)
    {
        const size_t n = size_t(s.triangleCount);
        m_boxes.resize(n);
        m_centres.resize(n * 3);
        m_index.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // A triangle is stored as one corner and the two edge vectors leaving it, so the other
            // corners are sums.
            const Float4 &a = s.triangles[3 * i], &e1 = s.triangles[3 * i + 1], &e2 = s.triangles[3 * i + 2];
            const float p0[3] = {a[0], a[1], a[2]};
            const float p1[3] = {a[0] + e1[0], a[1] + e1[1], a[2] + e1[2]};
            const float p2[3] = {a[0] + e2[0], a[1] + e2[1], a[2] + e2[2]};
            m_boxes[i].grow(p0);
            m_boxes[i].grow(p1);
            m_boxes[i].grow(p2);
            for (int k = 0; k < 3; ++k)
                m_centres[3 * i + size_t(k)] = 0.5f * (m_boxes[i].lo[k] + m_boxes[i].hi[k]);
            m_index[i] = int(i);
        }
        // A binary tree with at least one triangle in each leaf has at most 2n - 1 nodes, so this
        // never reallocates.
        m_nodes.reserve(2 * n + 1);
        Node root;
        root.count = int(n);
        for (const Box& b : m_boxes)
            root.box.grow(b);
        m_nodes.push_back(root);
        if (n > 0)
            split(0, 0);
    }

    std::vector<Node> m_nodes;
    std::vector<int> m_index;
    int m_depth = 0;

private:
    void split(int at, int level)
    {
        m_depth = std::max(m_depth, level);
        Node node = m_nodes[size_t(at)];
        // At the depth limit a node stays a leaf however many triangles it holds, since the
        // traversal stack is sized by that limit.
        if (node.count <= 2 || level >= kMaxBvhDepth)
            return;
        int* begin = &m_index[size_t(node.first)];
        int* end = begin + node.count;

        // The bins span the centres rather than the node's box, so that large triangles do not
        // leave the outer bins empty.
        Box centres;
        for (int* i = begin; i != end; ++i)
            centres.grow(&m_centres[3 * size_t(*i)]);
        float bestCost = std::numeric_limits<float>::infinity();
        int bestAxis = -1, bestBin = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = centres.lo[axis], extent = centres.hi[axis] - lo;
            // With no extent, all centres share one coordinate: there is nothing to separate, and
            // bin() would divide by zero.
            if (!(extent > 0))
                continue;
            Box boxes[kBins];
            int counts[kBins] = {};
            for (int* i = begin; i != end; ++i) {
                const int b = bin(*i, axis, lo, extent);
                ++counts[b];
                boxes[b].grow(m_boxes[size_t(*i)]);
            }
            // Costs of the planes between bin k and k + 1, from both sides.
            float leftCost[kBins - 1];
            Box grown;
            int count = 0;
            for (int k = 0; k < kBins - 1; ++k) {
                grown.grow(boxes[k]);
                count += counts[k];
                leftCost[k] = grown.area() * float(count);
            }
            grown = Box();
            count = 0;
            // Sweeps back from the right, adding the right side's cost to the stored left one. At
            // k, bins 0 to k - 1 lie left of the plane, hence bestBin = k - 1 is the last bin on
            // the left. On equal costs the first plane found stays.
            for (int k = kBins - 1; k > 0; --k) {
                grown.grow(boxes[k]);
                count += counts[k];
                const float cost = leftCost[k - 1] + grown.area() * float(count);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = axis;
                    bestBin = k - 1;
                }
            }
        }

        const float area = node.box.area();
        // Both sides are scaled by the node's area, which avoids dividing by it. With area 10 and
        // 4 triangles, a leaf costs 40; children of areas 6 and 5 with 2 triangles each cost 10 +
        // 12 + 10 = 32, so the split pays.
        const bool worthIt = kTraversalCost * area + bestCost < area * float(node.count);
        int* middle = nullptr;
        if (bestAxis >= 0 && (worthIt || node.count > kMaxLeaf)) {
            // Must be the same values as in the binning above, so that each triangle falls on the
            // side its cost was counted for.
            const float lo = centres.lo[bestAxis], extent = centres.hi[bestAxis] - lo;
            middle = std::partition(begin, end, [&](int i) { return bin(i, bestAxis, lo, extent) <= bestBin; });
        } else if (node.count > kMaxLeaf) {
            // Centres all in one point: halves in any order.
            middle = begin + node.count / 2;
        }
        // An empty side would give a child with count 0, which reads as an inner node.
        if (!middle || middle == begin || middle == end)
            return;

        Node left, right;
        left.first = node.first;
        left.count = int(middle - begin);
        right.first = left.first + left.count;
        right.count = node.count - left.count;
        for (int* i = begin; i != middle; ++i)
            left.box.grow(m_boxes[size_t(*i)]);
        for (int* i = middle; i != end; ++i)
            right.box.grow(m_boxes[size_t(*i)]);
        // Both children are appended before either is split, as descendants of the left one would
        // otherwise come between them and break the left + 1 rule.
        const int l = int(m_nodes.size());
        m_nodes.push_back(left);
        m_nodes.push_back(right);
        // Written through the vector, because `node` is only a copy.
        m_nodes[size_t(at)].left = l;
        m_nodes[size_t(at)].count = 0;
        split(l, level + 1);
        split(l + 1, level + 1);
    }

    int bin(int triangle, int axis, float lo, float extent) const
    {
        // With lo = 2 and extent = 8, a centre at 6 falls in bin 8. One at the upper end, 10,
        // gives 16 and is clamped to 15.
        const int b = int((m_centres[3 * size_t(triangle) + size_t(axis)] - lo) * (float(kBins) / extent));
        return std::clamp(b, 0, kBins - 1);
    }

    std::vector<Box> m_boxes;
    std::vector<float> m_centres;
};

// Indices travel as float values: exact below 2^24, and never the denormals that their int
// bits would be, which slow every vector operation of a box test that carries them along.
static_assert(2 * kMaxTriangles < (1 << 24), "node indices must be exact in a float");
float asFloat(int value)
{
    return float(value);
}

} // namespace

Bvh buildBvh(Scene& scene)
{
    Bvh bvh;
    if (scene.triangleCount == 0) {
        // Never traversed: the kernel skips the hierarchy of a scene without triangles.
        bvh.nodes.assign(2, Float4{0, 0, 0, 0});
        bvh.nodeCount = 1;
        return bvh;
    }
    const Builder b(scene);
    std::vector<Float4> ordered;
    ordered.reserve(scene.triangles.size());
    // Moves all three entries of a triangle whole, fourth components included. With m_index = {2,
    // 0, 1}, entries 6 to 8 come first, and a leaf's range then addresses the scene directly.
    for (int i : b.m_index)
        for (int k = 0; k < 3; ++k)
            ordered.push_back(scene.triangles[3 * size_t(i) + size_t(k)]);
    scene.triangles.swap(ordered);

    bvh.nodeCount = int(b.m_nodes.size());
    bvh.depth = b.m_depth;
    bvh.nodes.reserve(2 * b.m_nodes.size());
    for (const Node& n : b.m_nodes) {
        // Widened by a few units in the last place, so that rounding in the kernel's box test
        // never loses a triangle lying in a face of its box.
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // The relative part follows the size of the coordinates, and the constant keeps some
            // padding near zero. At 100 the pad is about 0.000101; a flat box also gains some
            // thickness.
            const float pad = 1e-6f * std::max(std::fabs(n.box.lo[a]), std::fabs(n.box.hi[a])) + 1e-6f;
            lo[a] = n.box.lo[a] - pad;
            hi[a] = n.box.hi[a] + pad;
        }
        const bool leaf = n.count > 0;
        // A leaf of 5 triangles from 12 on stores 12 and 5 in the fourth components; an inner node
        // with children 7 and 8 stores 7 and 0.
        bvh.nodes.push_back({lo[0], lo[1], lo[2], asFloat(leaf ? n.first : n.left)});
        bvh.nodes.push_back({hi[0], hi[1], hi[2], asFloat(leaf ? n.count : 0)});
    }
    return bvh;
}

} // namespace wl::raytrace
