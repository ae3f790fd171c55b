/*
 * Computes a ray tracing scene and returns it as one JSON object. The shape functions each fill a
 * mesh with shared vertices and index triples, which is then flattened into JSON arrays together
 * with a material number. Spheres, planes and meshes refer to materials by position in one list,
 * so that list and the numbers must change together. There is no randomness: the bumps and hills
 * come from sines of the position.
 */
#include "meshes.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

using P = std::array<double, 3>;

// Shared vertices and corner indices, as scene.json's meshes hold them.
struct Mesh
{
    std::vector<P> vertices;
    std::vector<int> indices;

    // Returns the new vertex's index, which is what triangle() expects; triangle() itself does not
    // check its arguments.
    int add(const P& p)
    {
        vertices.push_back(p);
        return int(vertices.size()) - 1;
    }
    void triangle(int a, int b, int c) { indices.insert(indices.end(), {a, b, c}); }

    // `material` is a position in raytraceScene()'s materials list.
    QJsonObject json(int material) const
    {
        QJsonArray coords, corners;
        // Four decimals keep the file small and the shapes as they are.
        for (const P& p : vertices)
            for (double c : p)
                coords.append(std::round(c * 1e4) / 1e4);
        for (int i : indices)
            corners.append(i);
        return QJsonObject{{"vertices", coords}, {"indices", corners}, {"material", material}};
    }
};

const double kPi = 3.14159265358979323846;

// The vector must not have zero length, as the division would then give no usable numbers.
P unit(const P& p)
{
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return {p[0] / l, p[1] / l, p[2] / l};
}

// An icosahedron split `levels` times (20 * 4^levels triangles) on the unit sphere, each point
// then moved out by bumps, scaled and placed.
Mesh stone(const P& centre, double radius, int levels)
{
    // The golden ratio: the twelve points built from 0, 1 and g are the corners of a regular
    // icosahedron.
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<P> points{{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                          {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    for (P& p : points)
        p = unit(p);
    std::vector<std::array<int, 3>> faces{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                          {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                          {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                          {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Splits each triangle into four. Points grow from 12 to 42, 162, 642 and 2562 over four
    // levels, because neighbours share the middles of their edges.
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middles;
        const auto middle = [&](int a, int b) {
            // Sorted, since the two triangles at an edge name its ends in opposite order and must
            // find the same middle. Separate copies would double the vertices.
            const auto key = std::minmax(a, b);
            const auto found = middles.find(key);
            if (found != middles.end())
                return found->second;
            // These refer into `points`. The new point is computed in full before push_back() may
            // move the storage, so they must not be used after it.
            const P& p = points[size_t(a)];
            const P& q = points[size_t(b)];
            points.push_back(unit({p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
            return middles[key] = int(points.size()) - 1;
        };
        std::vector<std::array<int, 3>> finer;
        for (const auto& f : faces) {
            // Three corner triangles and the middle one, all keeping the parent's direction of
            // turn.
            const int ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            finer.insert(finer.end(), {{f[0], ab, ca}, {f[1], bc, ab}, {f[2], ca, bc}, {ab, bc, ca}});
        }
        faces.swap(finer);
    }
    Mesh m;
    for (const P& p : points) {
        // Depends on the unit position alone, so a shared vertex moves as one and the surface
        // stays closed. The factor lies between 0.905 and 1.095.
        const double bump = 1.0 + 0.07 * std::sin(6 * p[0]) * std::sin(6 * p[1] + 1) * std::sin(6 * p[2] + 2)
                            + 0.025 * std::sin(17 * p[0] + 3 * p[2]);
        m.add({centre[0] + radius * bump * p[0], centre[1] + radius * bump * p[1], centre[2] + radius * bump * p[2]});
    }
    for (const auto& f : faces)
        m.triangle(f[0], f[1], f[2]);
    return m;
}

// A torus of `around` by `across` quads about the axis `axis` (unit) through `centre`.
Mesh torus(const P& centre, const P& axis, double major, double minor, int around, int across)
{
    // Two directions across the axis.
    const P helper = std::fabs(axis[1]) < 0.9 ? P{0, 1, 0} : P{1, 0, 0};
    // The helper must not be nearly parallel to the axis, or the cross product would shrink
    // towards zero before unit(). An upright axis therefore takes the x direction instead of y.
    const P e1 = unit({axis[1] * helper[2] - axis[2] * helper[1], axis[2] * helper[0] - axis[0] * helper[2],
                       axis[0] * helper[1] - axis[1] * helper[0]});
    // Needs no unit(): the axis and e1 are perpendicular and of length 1, provided the caller
    // passed a unit axis.
    const P e2{axis[1] * e1[2] - axis[2] * e1[1], axis[2] * e1[0] - axis[0] * e1[2], axis[0] * e1[1] - axis[1] * e1[0]};
    Mesh m;
    for (int i = 0; i < around; ++i) {
        const double u = 2 * kPi * i / around;
        const P radial{std::cos(u) * e1[0] + std::sin(u) * e2[0], std::cos(u) * e1[1] + std::sin(u) * e2[1],
                       std::cos(u) * e1[2] + std::sin(u) * e2[2]};
        for (int j = 0; j < across; ++j) {
            const double v = 2 * kPi * j / across;
            // Distance from the axis and offset along it. With major 0.7 and minor 0.25, r runs
            // from 0.45 to 0.95.
            const double r = major + minor * std::cos(v), h = minor * std::sin(v);
            m.add({centre[0] + r * radial[0] + h * axis[0], centre[1] + r * radial[1] + h * axis[1],
                   centre[2] + r * radial[2] + h * axis[2]});
        }
    }
    // Matches the order of the add() calls above, ring after ring. The remainders join the last
    // ring and the last quad to the first, so with 64 rings at(64, 0) is vertex 0.
    const auto at = [&](int i, int j) { return (i % around) * across + (j % across); };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            m.triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            m.triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return m;
}

// Hills in a ring from radius `inner` to `outer` around the floor's centre, rising outwards;
// their inner edge stands a little above the floor so that the two never coincide.
Mesh hills(double inner, double outer, double cell)
{
    // Within `inner` the rise is 0, so corners that reach inside the ring stay at 0.05. Outside,
    // the factor on the rise lies between 0.02 and 0.4, so the ground never sinks below that edge.
    const auto height = [&](double x, double z) {
        const double r = std::sqrt(x * x + z * z);
        const double rise = std::max(0.0, r - inner);
        return 0.05 + rise * (0.28 * (0.75 + 0.25 * std::sin(0.7 * x) * std::cos(0.45 * z))
                              + 0.12 * std::sin(1.3 * x + 0.7 * z) * std::sin(0.9 * z - 0.4 * x));
    };
    const int n = int(std::ceil(2 * outer / cell));
    Mesh m;
    // One slot per grid point, -1 until a cell first needs it. Grid points outside the ring thus
    // add no vertices, and neighbouring cells share theirs.
    std::vector<int> index(size_t(n + 1) * size_t(n + 1), -1);
    const auto vertex = [&](int i, int j) {
        int& v = index[size_t(i) * size_t(n + 1) + size_t(j)];
        if (v < 0) {
            const double x = -outer + i * cell, z = -outer + j * cell;
            v = m.add({x, height(x, z), z});
        }
        return v;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = -outer + (i + 0.5) * cell, z = -outer + (j + 0.5) * cell;
            const double r = std::sqrt(x * x + z * z);
            // Judged by the cell's centre, so cells are kept or dropped whole and both borders of
            // the ring are stepped.
            if (r < inner || r > outer)
                continue;
            const int a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            m.triangle(a, b, c);
            m.triangle(a, c, d);
        }
    return m;
}

QJsonArray vec(double x, double y, double z)
{
    return QJsonArray{x, y, z};
}

} // namespace

QJsonObject raytraceScene()
{
    // Order matters: the numbers 0 to 8 below are positions in this list, so a new material
    // belongs at the end.
    QJsonArray materials{
        QJsonObject{{"color", vec(0.9, 0.9, 0.85)}, {"reflect", 0.15}, {"specular", 0.1}, {"checker", true}},
        QJsonObject{{"color", vec(0.95, 0.95, 0.95)}, {"reflect", 0.8}, {"specular", 0.9}, {"shininess", 80}},
        QJsonObject{{"color", vec(0.85, 0.2, 0.15)}, {"reflect", 0.1}, {"specular", 0.6}, {"shininess", 40}},
        QJsonObject{{"color", vec(0.2, 0.45, 0.9)}, {"reflect", 0.25}, {"specular", 0.7}, {"shininess", 60}},
        QJsonObject{{"color", vec(0.95, 0.75, 0.2)}, {"reflect", 0.35}, {"specular", 0.8}, {"shininess", 50}},
        QJsonObject{{"color", vec(0.3, 0.8, 0.4)}, {"reflect", 0.3}, {"specular", 0.5}, {"shininess", 30}},
        QJsonObject{{"color", vec(0.42, 0.55, 0.3)}, {"reflect", 0.0}, {"specular", 0.05}, {"shininess", 10}},
        QJsonObject{{"color", vec(0.72, 0.68, 0.64)}, {"reflect", 0.05}, {"specular", 0.2}, {"shininess", 15}},
        QJsonObject{{"color", vec(0.85, 0.85, 0.9)}, {"reflect", 0.55}, {"specular", 0.9}, {"shininess", 100}},
    };
    // The height of each centre equals the radius, so the spheres touch the floor at y = 0.
    QJsonArray spheres{
        QJsonObject{{"center", vec(0, 1.2, 0)}, {"radius", 1.2}, {"material", 1}},
        QJsonObject{{"center", vec(-1.0, 0.4, 2.4)}, {"radius", 0.4}, {"material", 2}},
        QJsonObject{{"center", vec(1.3, 0.35, 2.6)}, {"radius", 0.35}, {"material", 5}},
        QJsonObject{{"center", vec(-3.5, 1.5, -2.5)}, {"radius", 1.5}, {"material", 3}},
    };
    // The tori rest on the floor too: 0.95 is 0.7 + 0.25 for the standing one, and 0.16 is the
    // tube's radius for the flat one, which circles the mirror sphere. Triangle counts are 5120
    // for the stone, 4096 and 3072 for the tori; the hills make up the rest.
    QJsonArray meshes{
        stone({2.6, 0.95, 0.6}, 0.9, 4).json(7),
        torus({-2.5, 0.95, 0.9}, unit({0.3, 0.0, 1.0}), 0.7, 0.25, 64, 32).json(4),
        torus({0, 0.16, 0}, {0, 1, 0}, 1.75, 0.16, 96, 16).json(8),
        hills(8.0, 20.0, 0.4).json(6),
    };
    // The camera stands 7.5 from the centre, inside the hills' inner radius of 8.
    return QJsonObject{
        {"camera", QJsonObject{{"position", vec(0, 2.6, 7.5)}, {"target", vec(0, 0.9, 0)}, {"fov", 50}}},
        {"ambient", vec(0.12, 0.12, 0.14)},
        {"sky", vec(0.35, 0.55, 0.85)},
        {"bounces", 4},
        {"materials", materials},
        {"spheres", spheres},
        {"planes", QJsonArray{QJsonObject{{"normal", vec(0, 1, 0)}, {"offset", 0}, {"material", 0}}}},
        {"meshes", meshes},
        {"lights", QJsonArray{QJsonObject{{"position", vec(-5, 8, 6)}, {"color", vec(0.8, 0.78, 0.7)}},
                              QJsonObject{{"position", vec(6, 5, 3)}, {"color", vec(0.35, 0.38, 0.45)}}}},
    };
}
