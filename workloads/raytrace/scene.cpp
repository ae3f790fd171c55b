#include "scene.h"

#include "clcall.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace wl::raytrace {

namespace {

struct V
{
    float x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(float s, V a) { return {s * a.x, s * a.y, s * a.z}; }
V operator*(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V operator-(V a) { return {-a.x, -a.y, -a.z}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V normalize(V a) { return (1.0f / std::sqrt(dot(a, a))) * a; }
V xyz(const Float4& f) { return {f[0], f[1], f[2]}; }

struct Hit
{
    float t;
    V n;
    int material = -1;
};

// Nearest hit beyond a small distance and before `far`, over every primitive.
Hit nearest(const Scene& s, V o, V d, float far)
{
    const float eps = 1e-3f;
    Hit hit{far, {0, 1, 0}, -1};
    for (size_t i = 0; i < size_t(2 * s.sphereCount); i += 2) {
        const V c = xyz(s.spheres[i]);
        const float r = s.spheres[i][3];
        const V oc = o - c;
        const float b = dot(oc, d);
        const float disc = b * b - (dot(oc, oc) - r * r);
        if (disc < 0)
            continue;
        float t = -b - std::sqrt(disc);
        if (t < eps)
            t = -b + std::sqrt(disc);
        if (t >= eps && t < hit.t)
            hit = {t, (1.0f / r) * (o + t * d - c), int(s.spheres[i + 1][0])};
    }
    for (size_t i = 0; i < size_t(2 * s.planeCount); i += 2) {
        const V n = xyz(s.planes[i]);
        const float denom = dot(n, d);
        if (std::fabs(denom) < 1e-6f)
            continue;
        const float t = (s.planes[i][3] - dot(n, o)) / denom;
        if (t >= eps && t < hit.t)
            hit = {t, n, int(s.planes[i + 1][0])};
    }
    for (size_t i = 0; i < size_t(4 * s.triangleCount); i += 4) {
        const V a = xyz(s.triangles[i]), e1 = xyz(s.triangles[i + 1]) - a, e2 = xyz(s.triangles[i + 2]) - a;
        // Barycentric coordinates of the hit on the triangle's plane.
        const V pv = cross(d, e2);
        const float det = dot(e1, pv);
        if (std::fabs(det) < 1e-8f)
            continue;
        const V tv = o - a;
        const float u = dot(tv, pv) / det;
        const V qv = cross(tv, e1);
        const float v = dot(d, qv) / det;
        const float t = dot(e2, qv) / det;
        if (u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && t >= eps && t < hit.t)
            hit = {t, normalize(cross(e1, e2)), int(s.triangles[i + 3][0])};
    }
    return hit;
}

Float4 vec4(const QJsonValue& v, float w, const QString& file, const char* what)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 3 || !a[0].isDouble() || !a[1].isDouble() || !a[2].isDouble())
        fail(("Malformed data file " + file + ": ").toStdString() + what + " must be three numbers");
    return {float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble()), w};
}

int material(const QJsonObject& o, int count, const QString& file)
{
    const int m = o.value("material").toInt(-1);
    if (m < 0 || m >= count)
        fail(("Malformed data file " + file + ": a primitive names a material that does not exist").toStdString());
    return m;
}

} // namespace

Scene readScene(const QJsonObject& json, const QString& file)
{
    Scene s;
    const QJsonObject cam = json.value("camera").toObject();
    const Float4 eye = vec4(cam.value("position"), 0, file, "camera position");
    const Float4 target = vec4(cam.value("target"), 0, file, "camera target");
    s.eye = {eye[0], eye[1], eye[2]};
    s.target = {target[0], target[1], target[2]};
    s.fov = float(cam.value("fov").toDouble(50));
    if (!(s.fov > 1 && s.fov < 170))
        fail(("Malformed data file " + file + ": camera fov must lie between 1 and 170 degrees").toStdString());
    s.ambient = vec4(json.value("ambient"), 0, file, "ambient");
    s.sky = vec4(json.value("sky"), 0, file, "sky");

    const QJsonArray materials = json.value("materials").toArray();
    for (const QJsonValue& v : materials) {
        const QJsonObject m = v.toObject();
        s.materials.push_back(vec4(m.value("color"), float(std::clamp(m.value("reflect").toDouble(0), 0.0, 0.95)),
                                   file, "material color"));
        s.materials.push_back({float(m.value("specular").toDouble(0)), float(m.value("shininess").toDouble(20)),
                               m.value("checker").toBool(false) ? 1.0f : 0.0f, 0});
    }
    const int count = int(materials.size());
    for (const QJsonValue& v : json.value("spheres").toArray()) {
        const QJsonObject o = v.toObject();
        s.spheres.push_back(vec4(o.value("center"), float(o.value("radius").toDouble(1)), file, "sphere center"));
        s.spheres.push_back({float(material(o, count, file)), 0, 0, 0});
    }
    for (const QJsonValue& v : json.value("planes").toArray()) {
        const QJsonObject o = v.toObject();
        Float4 n = vec4(o.value("normal"), 0, file, "plane normal");
        const V u = normalize(xyz(n));
        s.planes.push_back({u.x, u.y, u.z, float(o.value("offset").toDouble(0))});
        s.planes.push_back({float(material(o, count, file)), 0, 0, 0});
    }
    for (const QJsonValue& v : json.value("triangles").toArray()) {
        const QJsonObject o = v.toObject();
        s.triangles.push_back(vec4(o.value("a"), 0, file, "triangle corner"));
        s.triangles.push_back(vec4(o.value("b"), 0, file, "triangle corner"));
        s.triangles.push_back(vec4(o.value("c"), 0, file, "triangle corner"));
        s.triangles.push_back({float(material(o, count, file)), 0, 0, 0});
    }
    for (const QJsonValue& v : json.value("lights").toArray()) {
        const QJsonObject o = v.toObject();
        s.lights.push_back(vec4(o.value("position"), 0, file, "light position"));
        s.lights.push_back(vec4(o.value("color"), 0, file, "light color"));
    }
    if (s.materials.empty() || (s.spheres.empty() && s.planes.empty() && s.triangles.empty()) || s.lights.empty())
        fail(("Malformed data file " + file + ": a scene needs materials, primitives and lights").toStdString());
    s.sphereCount = int(s.spheres.size() / 2);
    s.planeCount = int(s.planes.size() / 2);
    s.triangleCount = int(s.triangles.size() / 4);
    s.lightCount = int(s.lights.size() / 2);
    // Buffers of at least one entry, for the kinds the scene lacks.
    for (auto* list : {&s.spheres, &s.planes, &s.triangles})
        if (list->empty())
            list->assign(4, Float4{});
    return s;
}

Camera camera(const Scene& s, int frame, int width, int height)
{
    // Orbit the target about the vertical axis.
    const float angle = 0.01f * float(frame);
    const V target{s.target[0], s.target[1], s.target[2]};
    const V rel = V{s.eye[0], s.eye[1], s.eye[2]} - target;
    const float c = std::cos(angle), sn = std::sin(angle);
    const V eye = target + V{c * rel.x + sn * rel.z, rel.y, -sn * rel.x + c * rel.z};
    const V forward = normalize(target - eye);
    const V right = normalize(cross(forward, V{0, 1, 0}));
    const V up = cross(right, forward);
    const float halfH = std::tan(s.fov * 3.14159265f / 360.0f);
    const float halfW = halfH * float(width) / float(std::max(height, 1));
    return {{eye.x, eye.y, eye.z, 0}, {forward.x, forward.y, forward.z, 0}, {right.x, right.y, right.z, halfW},
            {up.x, up.y, up.z, halfH}};
}

std::array<uint8_t, 4> referencePixel(const Scene& s, const Camera& cam, int width, int height, int x, int y)
{
    const float u = (2.0f * (float(x) + 0.5f) / float(width) - 1.0f) * cam.right[3];
    const float v = (1.0f - 2.0f * (float(y) + 0.5f) / float(height)) * cam.up[3];
    V o = xyz(cam.origin);
    V d = normalize(xyz(cam.forward) + u * xyz(cam.right) + v * xyz(cam.up));
    V colour{0, 0, 0};
    float weight = 1.0f;
    for (int bounce = 0; bounce < 4; ++bounce) {
        const Hit hit = nearest(s, o, d, 1e30f);
        if (hit.material < 0) {
            // Sky: from its colour at the horizon towards white.
            const float f = 0.5f * (1.0f - d.y);
            colour = colour + weight * (xyz(s.sky) + f * (V{1, 1, 1} - xyz(s.sky)));
            break;
        }
        const V p = o + hit.t * d;
        const V n = dot(hit.n, d) > 0 ? -hit.n : hit.n;
        const Float4& m0 = s.materials[size_t(2 * hit.material)];
        const Float4& m1 = s.materials[size_t(2 * hit.material + 1)];
        V base = xyz(m0);
        if (m1[2] > 0 && ((int(std::floor(p.x)) + int(std::floor(p.z))) & 1))
            base = 0.35f * base;
        V local = xyz(s.ambient) * base;
        for (size_t l = 0; l < s.lights.size(); l += 2) {
            const V toLight = xyz(s.lights[l]) - p;
            const float dist = std::sqrt(dot(toLight, toLight));
            const V dir = (1.0f / dist) * toLight;
            if (nearest(s, p + 1e-3f * n, dir, dist).material >= 0)
                continue;
            const float diffuse = std::max(dot(n, dir), 0.0f);
            const V mirrored = (2.0f * dot(n, dir)) * n - dir;
            const float spec = m1[0] * std::pow(std::max(dot(mirrored, -d), 0.0f), m1[1]);
            local = local + xyz(s.lights[l + 1]) * (diffuse * base + V{spec, spec, spec});
        }
        colour = colour + (weight * (1.0f - m0[3])) * local;
        weight *= m0[3];
        if (weight < 0.01f)
            break;
        d = d - (2.0f * dot(d, n)) * n;
        o = p + 1e-3f * n;
    }
    const auto byte = [](float c) { return uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {byte(colour.x), byte(colour.y), byte(colour.z), 255};
}

} // namespace wl::raytrace
