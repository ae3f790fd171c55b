/*
 * Turns scene JSON into flat Float4 arrays, derives the view for a point on the camera's orbit,
 * and traces single pixels on the CPU. readScene checks values as it packs them and leaves through
 * malformed on bad input. Thus camera can normalize the view and up vectors without testing for
 * zero, and referencePixel can index materials directly. camera stores the half extents that
 * referencePixel needs to turn a pixel into a ray. From there nearest answers both the path rays
 * and the shadow rays, with the Scene passed in by the caller and left unchanged.
 */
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
// Component by component, for tinting one colour with another; the scalar product is dot.
V operator*(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V operator-(V a) { return {-a.x, -a.y, -a.z}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V a) { return std::sqrt(dot(a, a)); }
// The argument must not be zero: dividing by its length would give NaN components. readScene
// rejects zero up vectors and plane normals for this reason.
V normalize(V a) { return (1.0f / length(a)) * a; }
V xyz(const Float4& f) { return {f[0], f[1], f[2]}; }
V xyz(const std::array<float, 3>& f) { return {f[0], f[1], f[2]}; }

// A negative material means a miss, and callers test that rather than t. The normal is the
// surface's own and may point along the ray; referencePixel turns it.
struct Hit
{
    float t;
    V n;
    int material = -1;
};

// Nearest hit beyond a small distance and before `far`, over every primitive; each triangle's
// barycentric bounds widened by `slack` (narrowed where it is negative).
Hit nearest(const Scene& s, V o, V d, float far, float slack)
{
    // Hits closer than this are ignored, so a ray that starts on a surface does not find the same
    // surface again.
    const float eps = 1e-3f;
    // hit.t starts at the limit and shrinks with each accepted hit. The comparisons are strict, so
    // at equal distance the earlier primitive wins: spheres, then planes, then triangles.
    Hit hit{far, {0, 1, 0}, -1};
    // Bounded by the count, not by the vector's size: a kind the scene lacks still holds zero
    // entries as padding.
    for (size_t i = 0; i < size_t(2 * s.sphereCount); i += 2) {
        const V c = xyz(s.spheres[i]);
        const float r = s.spheres[i][3];
        const V oc = o - c;
        const float b = dot(oc, d);
        // The part of oc perpendicular to the ray, which requires d to be of unit length.
        // Subtracting its square from r * r avoids the difference of two large squares. For o =
        // (0, 0, -5), d = (0, 0, 1) and a unit sphere at the origin, b = -5, f = 0, disc = 1 and t
        // = 4.
        const V f = oc - b * d; // as the kernel's
        const float disc = r * r - dot(f, f);
        if (disc < 0)
            continue;
        // The nearer crossing first; when it lies behind the start, as for a ray from inside the
        // sphere, the farther one is tried.
        float t = -b - std::sqrt(disc);
        if (t < eps)
            t = -b + std::sqrt(disc);
        if (t >= eps && t < hit.t)
            hit = {t, normalize(o + t * d - c), int(s.spheres[i + 1][0])}; // as the kernel's
    }
    for (size_t i = 0; i < size_t(2 * s.planeCount); i += 2) {
        const V n = xyz(s.planes[i]);
        const float denom = dot(n, d);
        // A ray almost parallel to the plane has no usable crossing, and the division below would
        // blow up.
        if (std::fabs(denom) < 1e-6f)
            continue;
        const float t = (s.planes[i][3] - dot(n, o)) / denom;
        if (t >= eps && t < hit.t)
            hit = {t, n, int(s.planes[i + 1][0])};
    }
    for (size_t i = 0; i < size_t(3 * s.triangleCount); i += 3) {
        const V a = xyz(s.triangles[i]), e1 = xyz(s.triangles[i + 1]), e2 = xyz(s.triangles[i + 2]);
        // Barycentric coordinates of the hit on the triangle's plane.
        const V pv = cross(d, e2);
        // Möller-Trumbore: the determinant shrinks with the triangle's size as well as with a
        // grazing ray. Edges of length 1e-6 give at most 1e-12, so such a triangle is skipped at
        // any angle.
        const float det = dot(e1, pv);
        if (std::fabs(det) < 1e-10f)
            continue;
        const float inv = 1.0f / det;
        const V tv = o - a;
        const float u = dot(tv, pv) * inv;
        const V qv = cross(tv, e1);
        const float v = dot(d, qv) * inv;
        const float t = dot(e2, qv) * inv;
        // With slack 0.01 a hit at u = -0.005 still counts; with -0.01 one at u = 0.005 is already
        // outside.
        if (u >= -slack && u <= 1 + slack && v >= -slack && u + v <= 1 + slack && t >= eps && t < hit.t)
            hit = {t, normalize(cross(e1, e2)), int(s.triangles[i][3])};
    }
    return hit;
}

[[noreturn]] void malformed(const QString& file, const std::string& why)
{
    fail(("Malformed data file " + file + ": ").toStdString() + why);
}

// A member that may be missing (then `fallback`), else a number in [low, high].
float number(const QJsonObject& o, const char* key, double fallback, double low, double high, const QString& file,
             const char* what)
{
    // Only an absent key takes the fallback. An explicit null is not undefined, so it fails the
    // number test below.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return float(fallback);
    const double x = v.toDouble();
    if (!v.isDouble() || !std::isfinite(x) || x < low || x > high)
        malformed(file, std::string(what) + " must be a number from " + QString::number(low).toStdString() + " to "
                            + QString::number(high).toStdString());
    return float(x);
}

// A missing value or one that is not a list becomes an empty array and fails the size test, so
// there is no default here. Colours pass low = 0 but share the upper bound of coordinates. w is
// stored unchecked; the caller vouches for it.
Float4 vec4(const QJsonValue& v, float w, const QString& file, const char* what, double low = -kMaxCoordinate)
{
    const QJsonArray a = v.toArray();
    bool ok = a.size() == 3;
    for (int i = 0; ok && i < 3; ++i)
        ok = a[i].isDouble() && std::isfinite(a[i].toDouble()) && a[i].toDouble() >= low
             && a[i].toDouble() <= kMaxCoordinate;
    if (!ok)
        malformed(file, std::string(what) + " must be three finite numbers"
                            + (low >= 0 ? " of at least 0" : " within the scene's bounds"));
    return {float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble()), w};
}

int material(const QJsonObject& o, int count, const QString& file)
{
    const QJsonValue v = o.value("material");
    // Fractions such as 1.5 and whole numbers too large for an int both become -1, which the range
    // test then rejects.
    const int m = v.isDouble() && v.toDouble() == std::floor(v.toDouble()) ? v.toInt(-1) : -1;
    if (m < 0 || m >= count)
        malformed(file, "a primitive names a material that does not exist");
    return m;
}

// A list of at most `most` entries.
QJsonArray list(const QJsonObject& json, const char* key, int most, const QString& file)
{
    // A missing list reads as empty; whether the scene can do without it is decided at the end of
    // readScene.
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isArray())
        malformed(file, std::string(key) + " must be a list");
    const QJsonArray a = v.toArray();
    if (a.size() > most)
        malformed(file, "more than " + std::to_string(most) + " " + key);
    return a;
}

// Appends exactly three entries, the stride nearest steps by. The edges are stored instead of b
// and c because the intersection test works on them directly.
void addTriangle(Scene& s, V a, V b, V c, int material)
{
    const V e1 = b - a, e2 = c - a;
    s.triangles.push_back({a.x, a.y, a.z, float(material)});
    s.triangles.push_back({e1.x, e1.y, e1.z, 0});
    s.triangles.push_back({e2.x, e2.y, e2.z, 0});
}

} // namespace

Scene readScene(const QJsonObject& json, const QString& file)
{
    Scene s;
    const QJsonObject cam = json.value("camera").toObject();
    const Float4 eye = vec4(cam.value("position"), 0, file, "camera position");
    const Float4 target = vec4(cam.value("target"), 0, file, "camera target");
    const Float4 up = cam.contains("up") ? vec4(cam.value("up"), 0, file, "camera up") : Float4{0, 1, 0, 0};
    s.eye = {eye[0], eye[1], eye[2]};
    s.target = {target[0], target[1], target[2]};
    s.up = {up[0], up[1], up[2]};
    const V view = xyz(s.target) - xyz(s.eye);
    // The tolerance grows with the coordinates, since float spacing does too: with the target
    // 100000 from the origin, an eye within about 1 of it is rejected.
    const float scale = std::max({1.0f, length(xyz(s.eye)), length(xyz(s.target))});
    if (length(view) <= 1e-5f * scale)
        malformed(file, "the camera position equals its target");
    // Must come before the parallel test, which normalizes this vector.
    if (length(xyz(s.up)) < 1e-6f)
        malformed(file, "the camera up vector is zero");
    // The orbit keeps the angle between the view and the up vector, so one look does.
    if (length(cross(normalize(view), normalize(xyz(s.up)))) < 1e-3f)
        malformed(file, "the camera up vector is parallel to its view direction");
    s.fov = number(cam, "fov", 50, 1, 170, file, "camera fov");
    // A fraction is cut off: 2.7 bounces become 2.
    s.bounces = int(number(json, "bounces", 4, 1, kMaxBounces, file, "bounces"));
    s.ambient = vec4(json.value("ambient"), 0, file, "ambient", 0);
    s.sky = vec4(json.value("sky"), 0, file, "sky", 0);

    const QJsonArray materials = list(json, "materials", kMaxMaterials, file);
    for (const QJsonValue& v : materials) {
        const QJsonObject m = v.toObject();
        // A reflect of 1 is accepted but stored as 0.95, so a surface keeps at least 5% of its own
        // shading and the weight of a path falls at each bounce.
        const float reflect = std::clamp(number(m, "reflect", 0, 0, 1, file, "material reflect"), 0.0f, 0.95f);
        s.materials.push_back(vec4(m.value("color"), reflect, file, "material color", 0));
        s.materials.push_back({number(m, "specular", 0, 0, 100, file, "material specular"),
                               number(m, "shininess", 20, 0, 10000, file, "material shininess"),
                               m.value("checker").toBool(false) ? 1.0f : 0.0f, 0});
    }
    // Materials are read before the primitives because each primitive's index is checked against
    // this count.
    const int count = int(materials.size());
    for (const QJsonValue& v : list(json, "spheres", kMaxSpheres, file)) {
        const QJsonObject o = v.toObject();
        const float radius = number(o, "radius", 1, 0, kMaxCoordinate, file, "sphere radius");
        // Tested after the narrowing to float, so a tiny positive radius that rounds to 0 is
        // rejected as well.
        if (!(radius > 0))
            malformed(file, "sphere radius must be above 0");
        s.spheres.push_back(vec4(o.value("center"), radius, file, "sphere center"));
        s.spheres.push_back({float(material(o, count, file)), 0, 0, 0});
    }
    for (const QJsonValue& v : list(json, "planes", kMaxPlanes, file)) {
        const QJsonObject o = v.toObject();
        const Float4 n = vec4(o.value("normal"), 0, file, "plane normal");
        if (length(xyz(n)) < 1e-6f)
            malformed(file, "plane normal must not be zero");
        // The normal is scaled to unit length but the offset is not: normal (0, 2, 0) with offset
        // 4 is the plane y = 4, not y = 2.
        const V u = normalize(xyz(n));
        s.planes.push_back({u.x, u.y, u.z, number(o, "offset", 0, -kMaxCoordinate, kMaxCoordinate, file,
                                                  "plane offset")});
        s.planes.push_back({float(material(o, count, file)), 0, 0, 0});
    }

    // Triangles one by one, and meshes of shared vertices; their total counted before any is read.
    const QJsonArray triangles = list(json, "triangles", kMaxTriangles, file);
    const QJsonArray meshes = list(json, "meshes", kMaxTriangles, file);
    // 64-bit sums, as many meshes can add up. Checking the totals first keeps the reserve below
    // and the vertex copies bounded; leftover entries that make no full triple are rejected later,
    // mesh by mesh.
    qint64 total = triangles.size(), vertexTotal = 0;
    for (const QJsonValue& v : meshes) {
        total += v.toObject().value("indices").toArray().size() / 3;
        vertexTotal += v.toObject().value("vertices").toArray().size() / 3;
    }
    if (total > kMaxTriangles)
        malformed(file, "more than " + std::to_string(kMaxTriangles) + " triangles");
    if (vertexTotal > 3 * qint64(kMaxTriangles))
        malformed(file, "more than " + std::to_string(3 * kMaxTriangles) + " mesh vertices");
    s.triangles.reserve(size_t(total) * 3);
    for (const QJsonValue& v : triangles) {
        const QJsonObject o = v.toObject();
        addTriangle(s, xyz(vec4(o.value("a"), 0, file, "triangle corner")),
                    xyz(vec4(o.value("b"), 0, file, "triangle corner")),
                    xyz(vec4(o.value("c"), 0, file, "triangle corner")), material(o, count, file));
    }
    for (const QJsonValue& v : meshes) {
        const QJsonObject o = v.toObject();
        const int m = material(o, count, file);
        const QJsonArray coords = o.value("vertices").toArray();
        const QJsonArray indices = o.value("indices").toArray();
        if (coords.size() % 3 != 0 || indices.size() % 3 != 0)
            malformed(file, "mesh vertices and indices must come in threes");
        std::vector<V> vertices;
        vertices.reserve(size_t(coords.size() / 3));
        for (int i = 0; i < coords.size(); i += 3) {
            const QJsonArray xyzArray{coords[i], coords[i + 1], coords[i + 2]};
            vertices.push_back(xyz(vec4(xyzArray, 0, file, "mesh vertex")));
        }
        // The index is checked as a double before the cast, so a negative, fractional or oversized
        // one never reaches the vector. Vertices are copied out, so sharing ends here and each
        // triangle stands alone.
        const auto corner = [&](const QJsonValue& index) {
            const double i = index.toDouble(-1);
            if (!index.isDouble() || i != std::floor(i) || i < 0 || i >= double(vertices.size()))
                malformed(file, "a mesh index names a vertex that does not exist");
            return vertices[size_t(i)];
        };
        for (int i = 0; i < indices.size(); i += 3)
            addTriangle(s, corner(indices[i]), corner(indices[i + 1]), corner(indices[i + 2]), m);
    }

    for (const QJsonValue& v : list(json, "lights", kMaxLights, file)) {
        const QJsonObject o = v.toObject();
        s.lights.push_back(vec4(o.value("position"), 0, file, "light position"));
        s.lights.push_back(vec4(o.value("color"), 0, file, "light color", 0));
    }
    if (s.materials.empty() || (s.spheres.empty() && s.planes.empty() && s.triangles.empty()) || s.lights.empty())
        malformed(file, "a scene needs materials, primitives and lights");
    // Counts are taken before the padding below. Counted afterwards, a scene without planes would
    // seem to have 4 / 2 = 2 of them.
    s.sphereCount = int(s.spheres.size() / 2);
    s.planeCount = int(s.planes.size() / 2);
    s.triangleCount = int(s.triangles.size() / 3);
    s.lightCount = int(s.lights.size() / 2);
    // Buffers of at least one entry, for the kinds the scene lacks.
    for (auto* kind : {&s.spheres, &s.planes, &s.triangles})
        if (kind->empty())
            kind->assign(4, Float4{});
    return s;
}

Camera camera(const Scene& s, float angle, int width, int height)
{
    // Rodrigues' rotation of the eye about the up axis through the target.
    const V target = xyz(s.target), axis = normalize(xyz(s.up));
    const V rel = xyz(s.eye) - target;
    const float c = std::cos(angle), sn = std::sin(angle);
    // Angle 0 gives the scene's own eye. With eye (0, 0, 5), target at the origin and up (0, 1,
    // 0), a quarter turn moves it to (5, 0, 0).
    const V eye = target + (c * rel + sn * cross(axis, rel) + ((1.0f - c) * dot(axis, rel)) * axis);
    const V forward = normalize(target - eye);
    const V right = normalize(cross(forward, axis));
    // Rebuilt from the other two, so the three axes are perpendicular even when the scene's up
    // vector leans towards the view.
    const V up = cross(right, forward);
    // Half the angle, in radians: a fov of 90 gives tan(45°) = 1. The width follows from the
    // aspect ratio.
    const float halfH = std::tan(s.fov * 3.14159265f / 360.0f);
    const float halfW = halfH * float(width) / float(std::max(height, 1));
    return {{eye.x, eye.y, eye.z, 0}, {forward.x, forward.y, forward.z, 0}, {right.x, right.y, right.z, halfW},
            {up.x, up.y, up.z, halfH}};
}

std::array<uint8_t, 4> referencePixel(const Scene& s, const Camera& cam, int width, int height, int x, int y,
                                      float dx, float dy, float slack)
{
    // Maps pixel centres to -1..1: in a width of 4, x = 0 gives -0.75 and x = 3 gives 0.75. v is
    // flipped because row 0 is the top.
    const float u = (2.0f * (float(x) + 0.5f + dx) / float(width) - 1.0f) * cam.right[3];
    const float v = (1.0f - 2.0f * (float(y) + 0.5f + dy) / float(height)) * cam.up[3];
    V o = xyz(cam.origin);
    V d = normalize(xyz(cam.forward) + u * xyz(cam.right) + v * xyz(cam.up));
    V colour{0, 0, 0};
    float weight = 1.0f;
    // weight is the share of light still to be gathered. When the bounces run out, what remains is
    // dropped, not filled with sky.
    for (int bounce = 0; bounce < s.bounces; ++bounce) {
        const Hit hit = nearest(s, o, d, 1e30f, slack);
        if (hit.material < 0) {
            // Sky: from its colour at the horizon towards white.
            const float f = 0.5f * (1.0f - d.y);
            // f is 0 for a ray straight up, 0.5 for a level one and 1 straight down.
            colour = colour + weight * (xyz(s.sky) + f * (V{1, 1, 1} - xyz(s.sky)));
            break;
        }
        const V p = o + hit.t * d;
        // Turned against the ray, so surfaces shade from both sides and the offsets along n below
        // start on the side the ray came from.
        const V n = dot(hit.n, d) > 0 ? -hit.n : hit.n;
        const Float4& m0 = s.materials[size_t(2 * hit.material)];
        const Float4& m1 = s.materials[size_t(2 * hit.material + 1)];
        V base = xyz(m0);
        // floor, not a plain cast, keeps the cells even across zero: x = -0.5 falls in cell -1 and
        // x = 0.5 in cell 0. Odd sums are darkened; height plays no part.
        if (m1[2] > 0 && ((int(std::floor(p.x)) + int(std::floor(p.z))) & 1))
            base = 0.35f * base;
        V local = xyz(s.ambient) * base;
        for (size_t l = 0; l < s.lights.size(); l += 2) {
            const V toLight = xyz(s.lights[l]) - p;
            const float dist = std::sqrt(dot(toLight, toLight));
            const V dir = (1.0f / dist) * toLight;
            // The search ends at the light's distance, so objects behind the light cast no shadow.
            if (nearest(s, p + 1e-3f * n, dir, dist, slack).material >= 0)
                continue;
            const float diffuse = std::max(dot(n, dir), 0.0f);
            const V mirrored = (2.0f * dot(n, dir)) * n - dir;
            const float spec = m1[0] * std::pow(std::max(dot(mirrored, -d), 0.0f), m1[1]);
            // The highlight takes the light's colour alone; only the diffuse part is tinted by the
            // surface.
            local = local + xyz(s.lights[l + 1]) * (diffuse * base + V{spec, spec, spec});
        }
        // With reflectivity 0.5 the first hit adds half of its shading and a second one like it a
        // quarter.
        colour = colour + (weight * (1.0f - m0[3])) * local;
        weight *= m0[3];
        // Further bounces would hardly show: at reflectivity 0.05 the weight goes 0.05, 0.0025,
        // and the path ends after two hits.
        if (weight < 0.01f)
            break;
        d = d - (2.0f * dot(d, n)) * n;
        o = p + 1e-3f * n;
    }
    // A NaN (from a light on a surface, say) becomes 0, never an undefined conversion.
    const auto byte = [](float c) { return uint8_t((c > 0 ? std::min(c, 1.0f) : 0.0f) * 255.0f + 0.5f); };
    // The added 0.5 rounds to nearest: 0.5 becomes 128, while 1 gives 255.5 and is cut to 255.
    // Alpha is opaque.
    return {byte(colour.x), byte(colour.y), byte(colour.z), 255};
}

} // namespace wl::raytrace
