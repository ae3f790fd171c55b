// Whitted ray tracing of spheres, planes and triangles: point lights with shadow rays, and
// mirror reflections. One work-item per pixel of a band of rows.

#define MAX_BOUNCES 4
#define EPS 1e-3f
#define FAR 1e30f

typedef struct {
    float t;
    float3 n;
    int material;
} Hit;

static void sphereHit(__global const float4* s, int count, float3 o, float3 d, Hit* hit)
{
    for (int i = 0; i < count; ++i) {
        const float3 c = s[2 * i].xyz;
        const float r = s[2 * i].w;
        const float3 oc = o - c;
        const float b = dot(oc, d);
        const float disc = b * b - (dot(oc, oc) - r * r);
        if (disc < 0.0f)
            continue;
        const float q = sqrt(disc);
        float t = -b - q;
        if (t < EPS)
            t = -b + q;
        if (t >= EPS && t < hit->t) {
            hit->t = t;
            hit->n = (o + t * d - c) / r;
            hit->material = (int)s[2 * i + 1].x;
        }
    }
}

static void planeHit(__global const float4* p, int count, float3 o, float3 d, Hit* hit)
{
    for (int i = 0; i < count; ++i) {
        const float3 n = p[2 * i].xyz;
        const float denom = dot(n, d);
        if (fabs(denom) < 1e-6f)
            continue;
        const float t = (p[2 * i].w - dot(n, o)) / denom;
        if (t >= EPS && t < hit->t) {
            hit->t = t;
            hit->n = n;
            hit->material = (int)p[2 * i + 1].x;
        }
    }
}

// Moeller-Trumbore.
static void triangleHit(__global const float4* tr, int count, float3 o, float3 d, Hit* hit)
{
    for (int i = 0; i < count; ++i) {
        const float3 a = tr[4 * i].xyz, e1 = tr[4 * i + 1].xyz - a, e2 = tr[4 * i + 2].xyz - a;
        const float3 pv = cross(d, e2);
        const float det = dot(e1, pv);
        if (fabs(det) < 1e-8f)
            continue;
        const float inv = 1.0f / det;
        const float3 tv = o - a;
        const float u = dot(tv, pv) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const float3 qv = cross(tv, e1);
        const float v = dot(d, qv) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float t = dot(e2, qv) * inv;
        if (t >= EPS && t < hit->t) {
            hit->t = t;
            hit->n = normalize(cross(e1, e2));
            hit->material = (int)tr[4 * i + 3].x;
        }
    }
}

typedef struct {
    __global const float4* spheres;
    int sphereCount;
    __global const float4* planes;
    int planeCount;
    __global const float4* triangles;
    int triangleCount;
} Scene;

static Hit trace(const Scene* s, float3 o, float3 d, float far)
{
    Hit hit;
    hit.t = far;
    hit.material = -1;
    hit.n = (float3)(0.0f, 1.0f, 0.0f);
    sphereHit(s->spheres, s->sphereCount, o, d, &hit);
    planeHit(s->planes, s->planeCount, o, d, &hit);
    triangleHit(s->triangles, s->triangleCount, o, d, &hit);
    return hit;
}

// materials: (r, g, b, reflectivity), (specular, shininess, checker, 0)
// lights: (position, 0), (colour, 0)
__kernel void render(float4 origin, float4 forward, float4 right, float4 up, int width, int height, int firstRow,
                     __global const float4* spheres, int sphereCount, __global const float4* planes, int planeCount,
                     __global const float4* triangles, int triangleCount, __global const float4* materials,
                     __global const float4* lights, int lightCount, float4 ambient, float4 sky,
                     __global uchar4* image)
{
    const int x = get_global_id(0), y = firstRow + get_global_id(1);
    if (y >= height)
        return;
    const Scene scene = {spheres, sphereCount, planes, planeCount, triangles, triangleCount};
    const float u = (2.0f * ((float)x + 0.5f) / (float)width - 1.0f) * right.w;
    const float v = (1.0f - 2.0f * ((float)y + 0.5f) / (float)height) * up.w;
    float3 o = origin.xyz;
    float3 d = normalize(forward.xyz + u * right.xyz + v * up.xyz);
    float3 colour = (float3)(0.0f);
    float weight = 1.0f;
    for (int bounce = 0; bounce < MAX_BOUNCES; ++bounce) {
        const Hit hit = trace(&scene, o, d, FAR);
        if (hit.material < 0) {
            colour += weight * mix(sky.xyz, (float3)(1.0f), 0.5f * (1.0f - d.y));
            break;
        }
        const float3 p = o + hit.t * d;
        const float3 n = dot(hit.n, d) > 0.0f ? -hit.n : hit.n;
        const float4 m0 = materials[2 * hit.material], m1 = materials[2 * hit.material + 1];
        float3 base = m0.xyz;
        if (m1.z > 0.0f && (((int)floor(p.x) + (int)floor(p.z)) & 1))
            base *= 0.35f;
        float3 lit = ambient.xyz * base;
        for (int l = 0; l < lightCount; ++l) {
            const float3 toLight = lights[2 * l].xyz - p;
            const float dist = length(toLight);
            const float3 dir = toLight / dist;
            const float3 start = p + n * EPS;
            if (trace(&scene, start, dir, dist).material >= 0)
                continue; // in shadow
            const float diffuse = fmax(dot(n, dir), 0.0f);
            const float3 mirrored = 2.0f * dot(n, dir) * n - dir;
            const float spec = m1.x * pow(fmax(dot(mirrored, -d), 0.0f), m1.y);
            lit += lights[2 * l + 1].xyz * (base * diffuse + spec);
        }
        colour += weight * (1.0f - m0.w) * lit;
        weight *= m0.w;
        if (weight < 0.01f)
            break;
        d = d - 2.0f * dot(d, n) * n;
        o = p + n * EPS;
    }
    colour = clamp(colour, 0.0f, 1.0f);
    image[y * width + x] = (uchar4)((uchar)(colour.x * 255.0f + 0.5f), (uchar)(colour.y * 255.0f + 0.5f),
                                    (uchar)(colour.z * 255.0f + 0.5f), 255);
}
