#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace wl::raytrace {

using Float4 = std::array<float, 4>;

// Bounds of scene.json: what a run traces in its time and the reference checks in about a
// second of one core.
constexpr int kMaxTriangles = 100000;
constexpr int kMaxSpheres = 64;
constexpr int kMaxPlanes = 8;
constexpr int kMaxLights = 8;
constexpr int kMaxMaterials = 256;
constexpr int kMaxBounces = 8;
constexpr double kMaxCoordinate = 1e5; // keeps every product of two coordinates finite in float

// The scene as the kernel reads it: spheres (centre, radius), (material); planes (normal,
// offset), (material); triangles (a, material), (b - a), (c - a); materials (colour,
// reflectivity), (specular, shininess, checker); lights (position), (colour).
struct Scene
{
    std::vector<Float4> spheres, planes, triangles, materials, lights;
    int sphereCount = 0, planeCount = 0, triangleCount = 0, lightCount = 0;
    int bounces = 4; // reflections followed per pixel, the first hit included
    Float4 ambient{}, sky{};
    std::array<float, 3> eye{}, target{}, up{0, 1, 0};
    float fov = 50.0f; // vertical, degrees
};

// Reads "scene.json"; throws wl::Failure naming what is wrong.
Scene readScene(const QJsonObject& json, const QString& file);

// The camera `angle` radians along its orbit of the target about the up vector from the
// scene's eye: origin, forward, right and up, with the half extents of the view in right.w and
// up.w.
struct Camera
{
    Float4 origin, forward, right, up;
};
Camera camera(const Scene& scene, float angle, int width, int height);

// The colour of one pixel, traced on the CPU against every primitive: the reference of the
// kernel. The ray goes through the pixel's centre moved by (dx, dy) pixels; every ray of it
// meets a triangle where its barycentric coordinates lie within [-slack, 1 + slack].
std::array<uint8_t, 4> referencePixel(const Scene& scene, const Camera& camera, int width, int height, int x, int y,
                                      float dx = 0, float dy = 0, float slack = 0);

} // namespace wl::raytrace
