// Whitted ray tracing of spheres, planes and triangles, the triangles under a bounding-volume
// hierarchy: point lights with shadow rays, and mirror reflections. One work-item per pixel of
// a band of rows spread over the image. BVH_STACK (from the build options) is the deepest
// path of the hierarchy.

#define EPS 1e-3f
#define FAR 1e30f

typedef struct {
    float t;
    float3 n;
    int material;
} Hit;

typedef struct {
    __global const float4* spheres;
    int sphereCount;
    __global const float4* planes;
    int planeCount;
    __global const float4* triangles; // (a, material), (b - a), (c - a), in leaf order
    __global const float4* nodes;     // (min, first child or triangle), (max, triangle count)
    int triangleCount;
} Scene;

static void sphereHit(__global const float4* s, int count, float3 o, float3 d, Hit* hit)
{
    for (int i = 0; i < count; ++i) {
        const float3 c = s[2 * i].xyz;
        const float r = s[2 * i].w;
        const float3 oc = o - c;
        const float b = dot(oc, d);
        // r^2 less the squared distance of the ray from the centre, not b^2 - (|oc|^2 - r^2),
        // whose two near equal terms leave nothing of a ray's miss near the silhouette.
        const float3 f = oc - b * d;
        const float disc = r * r - dot(f, f);
        if (disc < 0.0f)
            continue;
        const float q = sqrt(disc);
        float t = -b - q;
        if (t < EPS)
            t = -b + q;
        if (t >= EPS && t < hit->t) {
            hit->t = t;
            // Normalised, not divided by r: with t rounded, a normal of other than unit
            // length would lengthen the ray it reflects, which then meets every sphere ever
            // further from where it should.
            hit->n = normalize(o + t * d - c);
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

// Moeller-Trumbore: the distance to triangle i, or FAR.
static float triangleT(__global const float4* tr, int i, float3 o, float3 d)
{
    const float3 a = tr[3 * i].xyz, e1 = tr[3 * i + 1].xyz, e2 = tr[3 * i + 2].xyz;
    const float3 pv = cross(d, e2);
    const float det = dot(e1, pv);
    if (fabs(det) < 1e-10f)
        return FAR;
    const float inv = 1.0f / det;
    const float3 tv = o - a;
    const float u = dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f)
        return FAR;
    const float3 qv = cross(tv, e1);
    const float v = dot(d, qv) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return FAR;
    const float t = dot(e2, qv) * inv;
    return t >= EPS ? t : FAR;
}

// Where the ray enters node i's box, or FAR when it misses it or enters it beyond `limit`.
static float boxEntry(__global const float4* nodes, int i, float3 o, float3 inv, float limit)
{
    const float3 t0 = (nodes[2 * i].xyz - o) * inv, t1 = (nodes[2 * i + 1].xyz - o) * inv;
    const float3 closer = fmin(t0, t1), farther = fmax(t0, t1);
    const float enter = fmax(fmax(closer.x, closer.y), fmax(closer.z, 0.0f));
    const float leave = fmin(fmin(farther.x, farther.y), fmin(farther.z, limit));
    return enter <= leave ? enter : FAR;
}

// The triangle the ray hits first before *t (then lowered to its distance), or -1. With
// `anyHit`, the first triangle found before *t: enough for a shadow.
static int traverse(const Scene* s, float3 o, float3 d, float* t, bool anyHit)
{
    __global const float4* nodes = s->nodes;
    const float3 inv = 1.0f / d;
    int stack[BVH_STACK];
    float entry[BVH_STACK];
    int sp = 0, best = -1, node = 0;
    float limit = *t;
    bool more = s->triangleCount > 0 && boxEntry(nodes, 0, o, inv, limit) < FAR;
    while (more) {
        const int first = (int)nodes[2 * node].w, count = (int)nodes[2 * node + 1].w;
        if (count > 0) {
            for (int i = first; i < first + count; ++i) {
                const float ti = triangleT(s->triangles, i, o, d);
                if (ti < limit) {
                    limit = ti;
                    best = i;
                }
            }
            if (anyHit && best >= 0)
                break;
        } else {
            // The nearer child next, the farther one kept for later.
            int closer = first, farther = first + 1;
            float tn = boxEntry(nodes, closer, o, inv, limit), ta = boxEntry(nodes, farther, o, inv, limit);
            if (ta < tn) {
                const int swapNode = closer;
                closer = farther;
                farther = swapNode;
                const float swapT = tn;
                tn = ta;
                ta = swapT;
            }
            if (tn < FAR) {
                if (ta < FAR) {
                    stack[sp] = farther;
                    entry[sp] = ta;
                    ++sp;
                }
                node = closer;
                continue;
            }
        }
        // The next kept node that a nearer hit has not ruled out.
        more = false;
        while (sp > 0 && !more) {
            --sp;
            if (entry[sp] < limit) {
                node = stack[sp];
                more = true;
            }
        }
    }
    *t = limit;
    return best;
}

static Hit trace(const Scene* s, float3 o, float3 d)
{
    Hit hit;
    hit.t = FAR;
    hit.material = -1;
    hit.n = (float3)(0.0f, 1.0f, 0.0f);
    sphereHit(s->spheres, s->sphereCount, o, d, &hit);
    planeHit(s->planes, s->planeCount, o, d, &hit);
    const int tri = traverse(s, o, d, &hit.t, false);
    if (tri >= 0) {
        hit.n = normalize(cross(s->triangles[3 * tri + 1].xyz, s->triangles[3 * tri + 2].xyz));
        hit.material = (int)s->triangles[3 * tri].w;
    }
    return hit;
}

static bool shadowed(const Scene* s, float3 o, float3 d, float dist)
{
    Hit hit;
    hit.t = dist;
    hit.material = -1;
    sphereHit(s->spheres, s->sphereCount, o, d, &hit);
    if (hit.material >= 0)
        return true;
    planeHit(s->planes, s->planeCount, o, d, &hit);
    if (hit.material >= 0)
        return true;
    return traverse(s, o, d, &hit.t, true) >= 0;
}

// materials: (r, g, b, reflectivity), (specular, shininess, checker, 0)
// lights: (position, 0), (colour, 0)
// Row r of the band is row firstRow + r * rowStride of the image, traced from each camera
// (origin, forward, right, up: four float4 a camera) in turn, one per index of the second
// dimension, each camera's band after the one before: place k of the output holds camera
// (k + cameraShift) % the cameras.
__kernel void render(__global const float4* cameras, int cameraShift, int width, int height, int firstRow,
                     int rowStride, int rows, int bounces, __global const float4* spheres, int sphereCount,
                     __global const float4* planes, int planeCount, __global const float4* triangles,
                     __global const float4* nodes, int triangleCount, __global const float4* materials,
                     __global const float4* lights, int lightCount, float4 ambient, float4 sky,
                     __global uchar4* band)
{
    // Work-group g of G takes pixels g, g + G, g + 2G, ... of the band, so that every group
    // meets the band's cheap and costly pixels alike: a CPU device, which hands its threads
    // runs of neighbouring groups, then has no run that outlasts the others by much.
    const int pixel = get_group_id(0) + get_num_groups(0) * get_local_id(0);
    if (pixel >= rows * width)
        return;
    const int x = pixel % width, row = pixel / width;
    const int y = firstRow + row * rowStride;
    const int place = get_global_id(1);
    const int camera = (place + cameraShift) % (int)get_global_size(1);
    const float4 origin = cameras[4 * camera], forward = cameras[4 * camera + 1], right = cameras[4 * camera + 2],
                 up = cameras[4 * camera + 3];
    band += place * rows * width;
    const Scene scene = {spheres, sphereCount, planes, planeCount, triangles, nodes, triangleCount};
    const float u = (2.0f * ((float)x + 0.5f) / (float)width - 1.0f) * right.w;
    const float v = (1.0f - 2.0f * ((float)y + 0.5f) / (float)height) * up.w;
    float3 o = origin.xyz;
    float3 d = normalize(forward.xyz + u * right.xyz + v * up.xyz);
    float3 colour = (float3)(0.0f);
    float weight = 1.0f;
    for (int bounce = 0; bounce < bounces; ++bounce) {
        const Hit hit = trace(&scene, o, d);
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
            if (shadowed(&scene, p + n * EPS, dir, dist))
                continue;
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
    band[row * width + x] = (uchar4)((uchar)(colour.x * 255.0f + 0.5f), (uchar)(colour.y * 255.0f + 0.5f),
                                     (uchar)(colour.z * 255.0f + 0.5f), 255);
}

// A word's share of a digest, from the word and its place: the CPU reference mixes alike.
uint digestMix(uint v, uint i)
{
    uint x = v ^ (i * 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The digest of each row of a step's band from every camera (the second dimension, of the
// band's rows from every camera, place by place): a sum of digestMix of each pixel and its
// column, which the step reads as it completes. A work-group of DIGEST_LANES items a row, each
// summing every DIGEST_LANES-th pixel, so that a band's few rows keep every thread busy.
#define DIGEST_LANES 64
__kernel void digest(__global const uint* band, int width, __global uint* digests)
{
    const int lane = get_local_id(0);
    const size_t r = get_global_id(1);
    __global const uint* row = band + r * width;
    uint sum = 0;
    for (int x = lane; x < width; x += DIGEST_LANES)
        sum += digestMix(row[x], (uint)x);
    __local uint sums[DIGEST_LANES];
    sums[lane] = sum;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int apart = DIGEST_LANES / 2; apart > 0; apart >>= 1) {
        if (lane < apart)
            sums[lane] += sums[lane + apart];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lane == 0)
        digests[r] = sums[0];
}
