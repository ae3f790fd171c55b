// Face detection: an image pyramid of each frame with its integral images (a work-group scan
// along rows, then along columns), then a cascade of Haar-like features over 24 x 24 windows
// of every level in one launch, each window stopping at the first stage it fails.

#define ROW_ITEMS 32
#define COLUMN_ITEMS 32
#define SEGMENTS 8
#define WINDOW 24

typedef struct {
    int scale;         // frame pixels per level pixel, 16.16 fixed point
    int width, height;
    int row;           // first row of the stacked integral images
    int columns, rows; // of windows
    int window;        // first window
    int unused;
} Level;

// A weak classifier with its rectangles' corners as offsets from a window's first integral
// element: top left, top right, bottom left, bottom right.
typedef struct {
    int4 corners[3];
    char4 weight;      // whole weights; the third 0 when unused
    float threshold, below, above;
} Classifier;

typedef struct {
    int first, count;
    float threshold;
    int unused;
} Stage;

// One work-group per row of the stacked levels: each item resamples a run of the row's
// pixels, the group scans the runs' totals, then each item writes its run's prefix sums. Also
// empties the frame's detection list. The frame is read cyclically shifted by shiftX columns
// and shiftY rows (pixel (x, y) is the stored one at ((x + shiftX) mod width, (y + shiftY) mod
// height)), as each pass of the clip is.
__kernel __attribute__((reqd_work_group_size(ROW_ITEMS, 1, 1)))
void pyramidRows(__global const uchar* frames, ulong frameOffset, int width, int height, int shiftX, int shiftY,
                 __constant Level* levels, int levelCount, int stride, __global uint* sums,
                 __global uint* squares, __global uint* found, __local uchar* pixels)
{
    __local uint runSum[ROW_ITEMS], runSquare[ROW_ITEMS];
    const int row = get_group_id(0), lid = get_local_id(0);
    if (get_global_id(0) == 0)
        found[0] = 0;
    int l = 0;
    while (l + 1 < levelCount && levels[l + 1].row <= row)
        ++l;
    const Level lv = levels[l];
    __global uint* outSum = sums + (size_t)row * stride;
    __global uint* outSquare = squares + (size_t)row * stride;
    const int y = row - lv.row - 1;
    if (y < 0) {
        for (int x = lid; x <= lv.width; x += ROW_ITEMS)
            outSum[x] = outSquare[x] = 0;
        return;
    }
    __global const uchar* frame = frames + frameOffset;
    const int sy = ((2 * y + 1) * lv.scale - 65536) >> 1;
    const int fy = (sy >> 8) & 255;
    const int y0 = (sy >> 16) + shiftY, y1 = min((sy >> 16) + 1, height - 1) + shiftY;
    __global const uchar* r0 = frame + (size_t)(y0 >= height ? y0 - height : y0) * width;
    __global const uchar* r1 = frame + (size_t)(y1 >= height ? y1 - height : y1) * width;
    const int run = (lv.width + ROW_ITEMS - 1) / ROW_ITEMS;
    const int x0 = min(lid * run, lv.width), x1 = min(x0 + run, lv.width);
    uint s = 0, q = 0;
    for (int x = x0; x < x1; ++x) {
        const int sx = ((2 * x + 1) * lv.scale - 65536) >> 1;
        const int a0 = (sx >> 16) + shiftX, b0 = min((sx >> 16) + 1, width - 1) + shiftX, fx = (sx >> 8) & 255;
        const int a = a0 >= width ? a0 - width : a0, b = b0 >= width ? b0 - width : b0;
        const uint p = (uint)(r0[a] * (256 - fx) * (256 - fy) + r0[b] * fx * (256 - fy) + r1[a] * (256 - fx) * fy
                              + r1[b] * fx * fy + 32768) >> 16;
        pixels[x] = (uchar)p;
        s += p;
        q += p * p;
    }
    runSum[lid] = s;
    runSquare[lid] = q;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int d = 1; d < ROW_ITEMS; d *= 2) {
        const uint ps = lid >= d ? runSum[lid - d] : 0, pq = lid >= d ? runSquare[lid - d] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        runSum[lid] += ps;
        runSquare[lid] += pq;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    s = lid > 0 ? runSum[lid - 1] : 0;
    q = lid > 0 ? runSquare[lid - 1] : 0;
    if (lid == 0)
        outSum[0] = outSquare[0] = 0;
    for (int x = x0; x < x1; ++x) {
        const uint p = pixels[x];
        s += p;
        q += p * p;
        outSum[x + 1] = s;
        outSquare[x + 1] = q;
    }
}

// One work-group per 32 columns of a level (tiles: its level and first column): the level's
// rows in SEGMENTS runs, each summed by one item, the runs' totals scanned, then each run's
// prefix sums written. The squares wrap around at 32 bits; a window's square sum is far below
// that, so its differences are exact.
__kernel __attribute__((reqd_work_group_size(COLUMN_ITEMS, SEGMENTS, 1)))
void pyramidColumns(__constant Level* levels, __global const int2* tiles, int stride, __global uint* sums,
                    __global uint* squares)
{
    __local uint runSum[SEGMENTS][COLUMN_ITEMS], runSquare[SEGMENTS][COLUMN_ITEMS];
    const int2 tile = tiles[get_group_id(0)];
    const Level lv = levels[tile.x];
    const int cx = get_local_id(0), seg = get_local_id(1), x = tile.y + cx;
    const bool active = x <= lv.width;
    const int run = (lv.height + SEGMENTS - 1) / SEGMENTS;
    const int y0 = 1 + min(seg * run, lv.height), y1 = 1 + min((seg + 1) * run, lv.height);
    __global uint* s = sums + (size_t)lv.row * stride + x;
    __global uint* q = squares + (size_t)lv.row * stride + x;
    uint a = 0, b = 0;
    if (active)
        for (int y = y0; y < y1; ++y) {
            a += s[(size_t)y * stride];
            b += q[(size_t)y * stride];
        }
    runSum[seg][cx] = a;
    runSquare[seg][cx] = b;
    barrier(CLK_LOCAL_MEM_FENCE);
    a = b = 0;
    for (int k = 0; k < seg; ++k) {
        a += runSum[k][cx];
        b += runSquare[k][cx];
    }
    if (active)
        for (int y = y0; y < y1; ++y) {
            a += s[(size_t)y * stride];
            b += q[(size_t)y * stride];
            s[(size_t)y * stride] = a;
            q[(size_t)y * stride] = b;
        }
}

static int rectSum(__global const uint* ii, int4 c)
{
    return (int)(ii[c.w] - ii[c.z] - ii[c.y] + ii[c.x]);
}

// A stage's sum of leaf values, for its classifiers in either address space.
#define STAGE_SUM(name, space)                                                                        \
    static float name(space const Classifier* k, int count, __global const uint* ii, float norm)      \
    {                                                                                                 \
        float sum = 0.0f;                                                                             \
        for (int c = 0; c < count; ++c) {                                                             \
            const char4 w = k[c].weight;                                                              \
            int f = w.x * rectSum(ii, k[c].corners[0]) + w.y * rectSum(ii, k[c].corners[1]);          \
            if (w.z != 0)                                                                             \
                f += w.z * rectSum(ii, k[c].corners[2]);                                              \
            sum += (float)f < k[c].threshold * norm ? k[c].below : k[c].above;                        \
        }                                                                                             \
        return sum;                                                                                   \
    }
STAGE_SUM(constantStageSum, __constant)
STAGE_SUM(globalStageSum, __global)

// One item per window of every level. The first `earlyStages` stages, which nearly every
// window evaluates, read their classifiers from constant memory; the rest from `all`.
// passed[window] gets the number of stages passed; windows passing all of them are listed
// in found (a count, then up to maxFound window indices).
__kernel void detect(__global const uint* sums, __global const uint* squares, int stride,
                     __constant Level* levels, int levelCount, int windows, __constant Stage* stages,
                     int stageCount, __constant Classifier* early, int earlyStages,
                     __global const Classifier* restrict all, __global uchar* passed, __global uint* found,
                     int maxFound)
{
    const int w = get_global_id(0);
    if (w >= windows)
        return;
    int l = 0;
    while (l + 1 < levelCount && levels[l + 1].window <= w)
        ++l;
    const int i = w - levels[l].window;
    const int r = i / levels[l].columns, c = i - r * levels[l].columns;
    const size_t base = (size_t)(levels[l].row + 2 * r) * stride + 2 * c;
    __global const uint* ii = sums + base;

    // The standard deviation of the window less a one-pixel border, times its area.
    const int top = stride + 1, bottom = (WINDOW - 1) * stride + 1;
    const int4 inner = (int4)(top, top + WINDOW - 2, bottom, bottom + WINDOW - 2);
    const uint s = (uint)rectSum(ii, inner);
    const uint q = (uint)rectSum(squares + base, inner);
    const long variance = (long)((WINDOW - 2) * (WINDOW - 2)) * q - (long)s * s;
    const float norm = variance > 0 ? sqrt((float)variance) : 1.0f;

    int stage = 0;
    for (; stage < stageCount; ++stage) {
        const Stage st = stages[stage];
        const float sum = stage < earlyStages ? constantStageSum(early + st.first, st.count, ii, norm)
                                              : globalStageSum(all + st.first, st.count, ii, norm);
        if (sum < st.threshold)
            break;
    }
    passed[w] = (uchar)stage;
    if (stage == stageCount) {
        const uint k = atomic_inc(found);
        if (k < (uint)maxFound)
            found[1 + k] = w;
    }
}
