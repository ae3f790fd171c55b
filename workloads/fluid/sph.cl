// 2D smoothed-particle hydrodynamics (Mueller et al.'s kernels) over a uniform grid of cells one
// smoothing length wide. A substep is three launches: the particles, counted per cell by the
// substep before, are sorted by cell (scatter); then density and pressure; then pressure
// (never pulling), viscosity and gravity forces with a symplectic Euler step, the walls, and
// the count of the new cells for the next substep.
//
// Sorted by cell in row order, the three cells of a grid row around a particle are one
// contiguous range of particles, read eight at a time from planes of x, y, vx, vy, pressure
// and 1 / density (each padded by eight, so that a range's last read stays inside).

typedef struct {
    float h, mass, restDensity, stiffness, viscosity, gravity, dt, damping;
    float width, height;
    int gridW, gridH;
    // The kernels' constants with the mass: poly6, -spiky / 2 and viscosity * laplacian.
    float densityScale, pressureScale, viscosityScale;
} Params;

#define SCAN_GROUP 256
#define SCAN_BLOCK 32        // cells per block of the scan
#define MAX_BLOCKS 8192      // so at most SCAN_BLOCK * MAX_BLOCKS cells
// SCATTER_ROUNDS, from the build options: the particles of a work-item of scatter.

static int2 cellXY(float2 p, Params q)
{
    return (int2)(clamp((int)(p.x / q.h), 0, q.gridW - 1), clamp((int)(p.y / q.h), 0, q.gridH - 1));
}

// The work-group's exclusive prefix sum of `value`; the group's total goes to `total`.
static int groupScan(int value, __local int* sums, int* total)
{
    const int t = get_local_id(0);
    sums[t] = value;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < SCAN_GROUP; offset *= 2) {
        const int add = t >= offset ? sums[t - offset] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        sums[t] += add;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    *total = sums[SCAN_GROUP - 1];
    const int before = sums[t] - value;
    barrier(CLK_LOCAL_MEM_FENCE);
    return before;
}

// The sum of the first `cells` counts of a block (at most SCAN_BLOCK).
static int blockSum(__global const int* count, int cells)
{
    const int16 lane = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int16 v = select((int16)(0), vload16(0, count), lane < cells)
                    + select((int16)(0), vload16(0, count + 16), lane + 16 < cells);
    const int8 a = v.lo + v.hi;
    const int4 b = a.lo + a.hi;
    return b.x + b.y + b.z + b.w;
}

// The counting sort in one launch. Each work-group scans the blocks' totals of the counts
// itself (the counts are padded with zeros to whole blocks), a short pass over memory that
// stays in cache, rather than leaving the scan to a launch of its own, which would run on one
// thread between two kernel boundaries. Then the cells' starts, and each particle into its
// place in the planes: its cell's block start, the counts before it in its block, and its
// rank in its cell.
__kernel __attribute__((reqd_work_group_size(SCAN_GROUP, 1, 1)))
void scatter(__global const float4* state, __global const int* cell, __global const int* rank,
             __global const int* count, int n, int cells, __global int* cellStart, __global float* x,
             __global float* y, __global float* vx, __global float* vy)
{
    __local int blockStart[MAX_BLOCKS];
    __local int sums[SCAN_GROUP];
    const int blocks = (cells + SCAN_BLOCK - 1) / SCAN_BLOCK;
    const int t = get_local_id(0);
    const int chunk = (blocks + SCAN_GROUP - 1) / SCAN_GROUP;
    const int b0 = min(t * chunk, blocks), b1 = min(b0 + chunk, blocks);
    int sum = 0;
    for (int b = b0; b < b1; ++b) {
        const int s = blockSum(count + b * SCAN_BLOCK, SCAN_BLOCK);
        blockStart[b] = s;
        sum += s;
    }
    int total;
    int start = groupScan(sum, sums, &total);
    for (int b = b0; b < b1; ++b) {
        const int s = blockStart[b];
        blockStart[b] = start;
        start += s;
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    for (int b = get_global_id(0); b < blocks; b += get_global_size(0)) {
        int s = blockStart[b];
        for (int c = b * SCAN_BLOCK; c < min(b * SCAN_BLOCK + SCAN_BLOCK, cells); ++c) {
            cellStart[c] = s;
            s += count[c];
        }
    }
    if (get_global_id(0) == 0)
        cellStart[cells] = n;
    const int first = get_group_id(0) * SCAN_GROUP * SCATTER_ROUNDS + t;
    for (int r = 0; r < SCATTER_ROUNDS; ++r) {
        const int i = first + r * SCAN_GROUP;
        if (i < n) {
            const int c = cell[i], block = c / SCAN_BLOCK;
            const int k = blockStart[block] + blockSum(count + block * SCAN_BLOCK, c - block * SCAN_BLOCK) + rank[i];
            const float4 p = state[i];
            x[k] = p.x;
            y[k] = p.y;
            vx[k] = p.z;
            vy[k] = p.w;
        }
    }
}

// Also clears the counts (countSize of them), which scatter has used, for forces.
__kernel void density(__global const float* x, __global const float* y, __global const int* cellStart,
                      __global float* pressure, __global float* invDensity, __global int* count, int countSize,
                      int n, Params q)
{
    const int i = get_global_id(0);
    for (int c = i; c < countSize; c += get_global_size(0))
        count[c] = 0;
    if (i >= n)
        return;
    const float px = x[i], py = y[i];
    const int2 c = cellXY((float2)(px, py), q);
    const int x0 = max(c.x - 1, 0), x1 = min(c.x + 1, q.gridW - 1);
    const float h2 = q.h * q.h;
    const int8 lane = (int8)(0, 1, 2, 3, 4, 5, 6, 7);
    float8 sum = 0.0f;
    for (int gy = max(c.y - 1, 0); gy <= min(c.y + 1, q.gridH - 1); ++gy) {
        const int row = gy * q.gridW;
        const int end = cellStart[row + x1 + 1];
        for (int k = cellStart[row + x0]; k < end; k += 8) {
            const float8 dx = px - vload8(0, x + k), dy = py - vload8(0, y + k);
            const float8 r2 = dx * dx + dy * dy;
            const float8 w = h2 - r2;
            sum += select((float8)(0.0f), w * w * w, (lane + k < end) & (r2 < h2));
        }
    }
    const float4 s4 = sum.lo + sum.hi;
    const float rho = q.densityScale * (s4.x + s4.y + s4.z + s4.w);
    pressure[i] = q.stiffness * fmax(rho - q.restDensity, 0.0f);
    invDensity[i] = 1.0f / rho;
}

__kernel void forces(__global const float* x, __global const float* y, __global const float* vx,
                     __global const float* vy, __global const float* pressure, __global const float* invDensity,
                     __global const int* cellStart, __global float4* state, __global int* cell, __global int* rank,
                     __global int* count, int n, Params q)
{
    const int i = get_global_id(0);
    if (i >= n)
        return;
    const float px = x[i], py = y[i], pvx = vx[i], pvy = vy[i], pI = pressure[i];
    const int2 c = cellXY((float2)(px, py), q);
    const int x0 = max(c.x - 1, 0), x1 = min(c.x + 1, q.gridW - 1);
    const float h = q.h, h2 = q.h * q.h;
    const int8 lane = (int8)(0, 1, 2, 3, 4, 5, 6, 7);
    float8 pushX = 0.0f, pushY = 0.0f, dragX = 0.0f, dragY = 0.0f;
    for (int gy = max(c.y - 1, 0); gy <= min(c.y + 1, q.gridH - 1); ++gy) {
        const int row = gy * q.gridW;
        const int end = cellStart[row + x1 + 1];
        for (int k = cellStart[row + x0]; k < end; k += 8) {
            const int8 j = lane + k;
            const float8 dx = px - vload8(0, x + k), dy = py - vload8(0, y + k);
            const float8 r2 = dx * dx + dy * dy;
            const int8 near = (j < end) & (j != i) & (r2 < h2) & (r2 >= 1e-12f);
            const float8 r = sqrt(r2);
            const float8 w = h - r;
            const float8 inv = vload8(0, invDensity + k);
            const float8 push = (pI + vload8(0, pressure + k)) * inv * w * w / r;
            const float8 drag = inv * w;
            pushX += select((float8)(0.0f), push * dx, near);
            pushY += select((float8)(0.0f), push * dy, near);
            dragX += select((float8)(0.0f), (vload8(0, vx + k) - pvx) * drag, near);
            dragY += select((float8)(0.0f), (vload8(0, vy + k) - pvy) * drag, near);
        }
    }
    const float4 px4 = pushX.lo + pushX.hi, py4 = pushY.lo + pushY.hi;
    const float4 dx4 = dragX.lo + dragX.hi, dy4 = dragY.lo + dragY.hi;
    const float2 push = (float2)(px4.x + px4.y + px4.z + px4.w, py4.x + py4.y + py4.z + py4.w);
    const float2 drag = (float2)(dx4.x + dx4.y + dx4.z + dx4.w, dy4.x + dy4.y + dy4.z + dy4.w);
    const float2 f = q.pressureScale * push + q.viscosityScale * drag;
    const float2 a = f * invDensity[i] + (float2)(0.0f, q.gravity);
    float2 nv = (float2)(pvx, pvy) + q.dt * a;
    float2 np = (float2)(px, py) + q.dt * nv;
    // Walls: reflect and lose some speed.
    if (np.x < 0.0f) { np.x = -np.x; nv.x = -nv.x * q.damping; }
    if (np.x > q.width) { np.x = 2.0f * q.width - np.x; nv.x = -nv.x * q.damping; }
    if (np.y < 0.0f) { np.y = -np.y; nv.y = -nv.y * q.damping; }
    if (np.y > q.height) { np.y = 2.0f * q.height - np.y; nv.y = -nv.y * q.damping; }
    state[i] = (float4)(np, nv);
    const int2 to = cellXY(np, q);
    const int nc = to.y * q.gridW + to.x;
    cell[i] = nc;
    rank[i] = atomic_inc(&count[nc]);
}
