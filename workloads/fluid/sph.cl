// 2D smoothed-particle hydrodynamics (Mueller et al.'s kernels) with a uniform-grid
// neighbour search: cells by counting sort (count, scan, scatter), then density and pressure,
// then pressure (never pulling), viscosity and gravity forces with a symplectic Euler step.

typedef struct {
    float h, mass, restDensity, stiffness, viscosity, gravity, dt, damping;
    float width, height;
    int gridW, gridH;
} Params;

static int cellOf(float2 p, const Params* q)
{
    const int cx = clamp((int)(p.x / q->h), 0, q->gridW - 1);
    const int cy = clamp((int)(p.y / q->h), 0, q->gridH - 1);
    return cy * q->gridW + cx;
}

__kernel void countCells(__global const float2* pos, __global int* cell, __global int* rank, __global int* count,
                         Params q)
{
    const int i = get_global_id(0);
    const int c = cellOf(pos[i], &q);
    cell[i] = c;
    rank[i] = atomic_inc(&count[c]);
}

// Exclusive prefix sum of the cell counts by one work-group of 256.
__kernel void scanCells(__global const int* count, __global int* start, int cells)
{
    __local int sums[256];
    const int t = get_local_id(0);
    const int chunk = (cells + 255) / 256;
    const int begin = min(t * chunk, cells), end = min(begin + chunk, cells);
    int s = 0;
    for (int c = begin; c < end; ++c)
        s += count[c];
    sums[t] = s;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < 256; offset *= 2) {
        const int add = t >= offset ? sums[t - offset] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        sums[t] += add;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    int running = sums[t] - s;
    for (int c = begin; c < end; ++c) {
        start[c] = running;
        running += count[c];
    }
    if (t == 255)
        start[cells] = sums[255];
}

__kernel void scatter(__global const int* cell, __global const int* rank, __global const int* start,
                      __global int* sorted)
{
    const int i = get_global_id(0);
    sorted[start[cell[i]] + rank[i]] = i;
}

#define PI 3.14159265f

__kernel void density(__global const float2* pos, __global const int* start, __global const int* sorted,
                      __global float2* rhoP, Params q)
{
    const int i = get_global_id(0);
    const float2 p = pos[i];
    const int cx = clamp((int)(p.x / q.h), 0, q.gridW - 1), cy = clamp((int)(p.y / q.h), 0, q.gridH - 1);
    const float h2 = q.h * q.h;
    const float poly6 = 4.0f / (PI * pown(q.h, 8));
    float rho = 0.0f;
    for (int y = max(cy - 1, 0); y <= min(cy + 1, q.gridH - 1); ++y)
        for (int x = max(cx - 1, 0); x <= min(cx + 1, q.gridW - 1); ++x) {
            const int c = y * q.gridW + x;
            for (int k = start[c]; k < start[c + 1]; ++k) {
                const float2 d = p - pos[sorted[k]];
                const float r2 = dot(d, d);
                if (r2 < h2) {
                    const float w = h2 - r2;
                    rho += q.mass * poly6 * w * w * w;
                }
            }
        }
    rhoP[i] = (float2)(rho, q.stiffness * fmax(rho - q.restDensity, 0.0f));
}

__kernel void forces(__global const float2* pos, __global const float2* vel, __global const int* start,
                     __global const int* sorted, __global const float2* rhoP, __global float2* posOut,
                     __global float2* velOut, Params q)
{
    const int i = get_global_id(0);
    const float2 p = pos[i], v = vel[i], own = rhoP[i];
    const int cx = clamp((int)(p.x / q.h), 0, q.gridW - 1), cy = clamp((int)(p.y / q.h), 0, q.gridH - 1);
    const float spiky = -30.0f / (PI * pown(q.h, 5));
    const float lap = 40.0f / (PI * pown(q.h, 5));
    float2 f = (float2)(0.0f);
    for (int y = max(cy - 1, 0); y <= min(cy + 1, q.gridH - 1); ++y)
        for (int x = max(cx - 1, 0); x <= min(cx + 1, q.gridW - 1); ++x) {
            const int c = y * q.gridW + x;
            for (int k = start[c]; k < start[c + 1]; ++k) {
                const int j = sorted[k];
                if (j == i)
                    continue;
                const float2 d = p - pos[j];
                const float r = length(d);
                if (r >= q.h || r < 1e-6f)
                    continue;
                const float2 other = rhoP[j];
                const float w = q.h - r;
                f -= q.mass * (own.y + other.y) / (2.0f * other.x) * spiky * w * w * (d / r);
                f += q.viscosity * q.mass * (vel[j] - v) / other.x * lap * w;
            }
        }
    float2 a = f / own.x + (float2)(0.0f, q.gravity);
    float2 nv = v + q.dt * a;
    float2 np = p + q.dt * nv;
    // Walls: reflect and lose some speed.
    if (np.x < 0.0f) { np.x = -np.x; nv.x = -nv.x * q.damping; }
    if (np.x > q.width) { np.x = 2.0f * q.width - np.x; nv.x = -nv.x * q.damping; }
    if (np.y < 0.0f) { np.y = -np.y; nv.y = -nv.y * q.damping; }
    if (np.y > q.height) { np.y = 2.0f * q.height - np.y; nv.y = -nv.y * q.damping; }
    posOut[i] = np;
    velOut[i] = nv;
}
