// Face detection: an integral image of each frame, then a cascade of Haar-like features
// evaluated over windows at several scales. Each window records how many stages it passed.

__kernel void rowSums(__global const uchar* frame, __global uint* integral, int width, int height)
{
    // integral is (width + 1) x (height + 1) with a zero first row and column.
    const int y = get_global_id(0);
    __global uint* row = integral + (y + 1) * (width + 1);
    uint sum = 0;
    row[0] = 0;
    for (int x = 0; x < width; ++x) {
        sum += frame[y * width + x];
        row[x + 1] = sum;
    }
    if (y == 0)
        for (int x = 0; x <= width; ++x)
            integral[x] = 0;
}

__kernel void columnSums(__global uint* integral, int width, int height)
{
    const int x = get_global_id(0) + 1;
    uint sum = 0;
    for (int y = 1; y <= height; ++y) {
        sum += integral[y * (width + 1) + x];
        integral[y * (width + 1) + x] = sum;
    }
}

static float rectMean(__global const uint* ii, int stride, int x, int y, int w, int h)
{
    const uint s = ii[(y + h) * stride + x + w] - ii[y * stride + x + w] - ii[(y + h) * stride + x] + ii[y * stride + x];
    return (float)s / (float)(w * h);
}

// stages: (first classifier, classifier count, threshold, 0)
// classifiers, five float4 each: (threshold, pass value, fail value, rect count), three rects
// (x, y, w, h) in the 24 x 24 base window, and their weights.
__kernel void detect(__global const uint* ii, int width, int height, float scale, int size, int step, int columns,
                     __global const float4* stages, int stageCount, __global const float4* classifiers,
                     __global uchar* passed, int offset)
{
    const int cx = get_global_id(0), cy = get_global_id(1);
    const int x = cx * step, y = cy * step;
    const int stride = width + 1;
    const float windowMean = rectMean(ii, stride, x, y, size, size);
    int stage = 0;
    for (; stage < stageCount; ++stage) {
        const int first = (int)stages[stage].x, count = (int)stages[stage].y;
        float sum = 0.0f;
        for (int c = first; c < first + count; ++c) {
            __global const float4* k = classifiers + 5 * c;
            float f = 0.0f;
            for (int r = 0; r < (int)k[0].w; ++r) {
                const float4 rect = k[1 + r];
                const int rx = x + (int)(rect.x * scale + 0.5f), ry = y + (int)(rect.y * scale + 0.5f);
                // Rounded rectangles may reach one pixel past the window: kept inside the frame.
                const int rw = clamp((int)(rect.z * scale + 0.5f), 1, width - rx);
                const int rh = clamp((int)(rect.w * scale + 0.5f), 1, height - ry);
                const float weight = r == 0 ? k[4].x : (r == 1 ? k[4].y : k[4].z);
                f += weight * rectMean(ii, stride, rx, ry, rw, rh);
            }
            sum += f / (windowMean + 1.0f) > k[0].x ? k[0].y : k[0].z;
        }
        if (sum < stages[stage].z)
            break;
    }
    passed[offset + cy * columns + cx] = (uchar)stage;
}
