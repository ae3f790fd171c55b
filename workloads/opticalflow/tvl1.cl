// TV-L1 optical flow (Zach, Pock and Bischof's duality scheme) on an image pyramid: per level
// a few warps, per warp a fixed number of primal (thresholding) and dual (total variation)
// iterations. Images are float, flows float2, duals float4 (p of u.x, p of u.y).

__kernel void toFloat(__global const uchar* in, __global float* out)
{
    const int i = get_global_id(0);
    out[i] = (float)in[i];
}

// Averages of 2 x 2 blocks (the last row or column repeated on odd sizes).
__kernel void downsample(__global const float* in, int w, int h, __global float* out, int ow)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const int x0 = min(2 * x, w - 1), x1 = min(2 * x + 1, w - 1), y0 = min(2 * y, h - 1), y1 = min(2 * y + 1, h - 1);
    out[y * ow + x] = 0.25f * (in[y0 * w + x0] + in[y0 * w + x1] + in[y1 * w + x0] + in[y1 * w + x1]);
}

static float bilinear(__global const float* img, int w, int h, float x, float y)
{
    x = clamp(x, 0.0f, (float)(w - 1));
    y = clamp(y, 0.0f, (float)(h - 1));
    const int x0 = (int)x, y0 = (int)y;
    const int x1 = min(x0 + 1, w - 1), y1 = min(y0 + 1, h - 1);
    const float ax = x - (float)x0, ay = y - (float)y0;
    const float top = img[y0 * w + x0] * (1.0f - ax) + img[y0 * w + x1] * ax;
    const float bottom = img[y1 * w + x0] * (1.0f - ax) + img[y1 * w + x1] * ax;
    return top * (1.0f - ay) + bottom * ay;
}

// The coarser flow, twice as long, at the finer level.
__kernel void upsampleFlow(__global const float2* in, int cw, int ch, __global float2* out, int w)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const float fx = clamp(((float)x + 0.5f) * 0.5f - 0.5f, 0.0f, (float)(cw - 1));
    const float fy = clamp(((float)y + 0.5f) * 0.5f - 0.5f, 0.0f, (float)(ch - 1));
    const int x0 = (int)fx, y0 = (int)fy;
    const int x1 = min(x0 + 1, cw - 1), y1 = min(y0 + 1, ch - 1);
    const float ax = fx - (float)x0, ay = fy - (float)y0;
    const float2 top = in[y0 * cw + x0] * (1.0f - ax) + in[y0 * cw + x1] * ax;
    const float2 bottom = in[y1 * cw + x0] * (1.0f - ax) + in[y1 * cw + x1] * ax;
    out[y * w + x] = 2.0f * (top * (1.0f - ay) + bottom * ay);
}

// The second image warped by the flow and linearised there: (Ix, Iy, rho at zero flow, |grad|^2).
__kernel void warp(__global const float* i0, __global const float* i1, __global const float2* u, int w, int h,
                   __global float4* lin)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const float2 f = u[y * w + x];
    const float px = (float)x + f.x, py = (float)y + f.y;
    const float iw = bilinear(i1, w, h, px, py);
    const float ix = 0.5f * (bilinear(i1, w, h, px + 1.0f, py) - bilinear(i1, w, h, px - 1.0f, py));
    const float iy = 0.5f * (bilinear(i1, w, h, px, py + 1.0f) - bilinear(i1, w, h, px, py - 1.0f));
    lin[y * w + x] = (float4)(ix, iy, iw - ix * f.x - iy * f.y - i0[y * w + x], ix * ix + iy * iy);
}

// Thresholding step, then u = v + theta div p.
__kernel void primal(__global const float4* lin, __global float2* u, __global const float4* p, int w, int h,
                     float lambdaTheta, float theta)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const int i = y * w + x;
    const float4 l = lin[i];
    const float2 grad = (float2)(l.x, l.y);
    float2 v = u[i];
    const float rho = l.z + dot(grad, v);
    if (rho < -lambdaTheta * l.w)
        v += lambdaTheta * grad;
    else if (rho > lambdaTheta * l.w)
        v -= lambdaTheta * grad;
    else if (l.w > 1e-10f)
        v -= rho / l.w * grad;
    const float4 c = p[i];
    const float4 left = x > 0 ? p[i - 1] : (float4)(0.0f);
    const float4 up = y > 0 ? p[i - w] : (float4)(0.0f);
    const float cx1 = x < w - 1 ? c.x : 0.0f, cy1 = y < h - 1 ? c.y : 0.0f;
    const float cx2 = x < w - 1 ? c.z : 0.0f, cy2 = y < h - 1 ? c.w : 0.0f;
    const float div1 = cx1 - left.x + cy1 - up.y;
    const float div2 = cx2 - left.z + cy2 - up.w;
    u[i] = v + theta * (float2)(div1, div2);
}

// p = (p + tau/theta grad u) / (1 + tau/theta |grad u|), for each flow component.
__kernel void dual(__global const float2* u, __global float4* p, int w, int h, float step)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const int i = y * w + x;
    const float2 c = u[i];
    const float2 dx = x < w - 1 ? u[i + 1] - c : (float2)(0.0f);
    const float2 dy = y < h - 1 ? u[i + w] - c : (float2)(0.0f);
    const float4 q = p[i];
    const float n1 = 1.0f + step * sqrt(dx.x * dx.x + dy.x * dy.x);
    const float n2 = 1.0f + step * sqrt(dx.y * dx.y + dy.y * dy.y);
    p[i] = (float4)((q.x + step * dx.x) / n1, (q.y + step * dy.x) / n1, (q.z + step * dx.y) / n2,
                    (q.w + step * dy.y) / n2);
}
