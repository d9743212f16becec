#pragma once

// The work of one CUDA thread of each Steadix kernel. The kernels in
// steadix_kernels.cu and the host tests call the same functions.

#include <cstddef>
#include <cstdint>

#include "Steadix/Geometry/SteadixMath.h"
#include "cumat/private/device_view.h"

namespace steadix {
namespace cuda {

// Pitched device image: rows `step` bytes apart.
using View = zuv::DeviceView;

enum Kernel : int {
    kSetupCubeData,
    kMapHorizontal,
    kMapVertical,
    kRemapC3,
    kRemapC4,
    kWeightSum,
    kNormalizeImage,
    kKernelCount,
};

struct Dim {
    unsigned x = 1, y = 1;
};

// Arguments of one launch; which fields a kernel reads is given below.
struct Args {
    View cube;                                // cube kernel, map kernels
    View map;                                 // map kernels (written), remap (2 or 3 floats)
    View src, dst;                            // remap; blender: src, dst = sums, weights in `map`
    const compatible::LenModel* lens = nullptr;
    float P[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // lens rotation * adjust, column-major
    Quatf mainRotation;
    const Quatf* table = nullptr;
    int tableSize = 51;
    int cubeWidth = 0;
    float invScale = 1.0f;    // 1 / (W * focal)
    float scale = 1.0f;       // W * focal
    double colStep = 0.0, rowStep = 0.0;
    int mapFloats = 3;        // floats per map element of the remap
    double rowScale = 0.0, colScale = 0.0;
    float uMax = 1.0f, vMax = 1.0f;
};

// Launches kernel `k` over grid x block threads; the CUDA error code (0 on
// success). A build without CUDA answers rt::kCudaNotAvailable.
int launch(Kernel k, Dim grid, Dim block, const Args& args);

STEADIX_HD inline float* floatAt(const View& v, int y, int x, int n)
{
    return reinterpret_cast<float*>(v.data + static_cast<size_t>(y) * v.step) + static_cast<size_t>(x) * n;
}

// Cube table texel (x, y) of the 6W x W stacked table.
STEADIX_HD inline void setupCubeDataAt(const Args& a, int x, int y)
{
    const int W = a.cubeWidth;
    if (x >= W || y >= 6 * W)
        return;
    cubeTexelFromLenModel(*a.lens, a.P, W, a.invScale, y / W, x, y % W, floatAt(a.cube, y, x, 3));
}

// Map element (column c, row i).
STEADIX_HD inline void mapAt(const Args& a, int c, int i, bool horizontal)
{
    if (c >= a.map.cols || i >= a.map.rows)
        return;
    float* out = floatAt(a.map, i, c, 2);
    const float theta = static_cast<float>(i * a.rowStep);
    const float phi = static_cast<float>(6.2831854820251465 - c * a.colStep);
    const Vec3f d = sphereRay(theta, phi);
    const int stepFloats = static_cast<int>(a.cube.step / sizeof(float));
    const float* cube = reinterpret_cast<const float*>(a.cube.data);
    float first[3];
    lookupCube(cube, stepFloats, a.cubeWidth, a.scale, quatRotate(a.mainRotation, d), first);
    if (!(first[2] >= 1.1754944e-38f)) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        return;
    }
    const Quatf q = tableRotation(a.table, a.tableSize, horizontal ? first[1] : first[0]);
    float second[3];
    lookupCube(cube, stepFloats, a.cubeWidth, a.scale, quatRotate(q, d), second);
    out[0] = fminf(fmaxf(second[0], 0.0f), 1.0f);
    out[1] = fminf(fmaxf(second[1], 0.0f), 1.0f);
}

STEADIX_HD inline unsigned char clampByte(float v)
{
    return static_cast<unsigned char>(fminf(fmaxf(v, 0.0f), 255.0f));
}

// Destination pixel (x, y) of the remap (8-bit four channels). A two-float
// map has no weight: inside positions are opaque.
STEADIX_HD inline void remapAt(const Args& a, int x, int y, int srcChannels)
{
    if (x >= a.dst.cols || y >= a.dst.rows)
        return;
    unsigned char* out = a.dst.data + static_cast<size_t>(y) * a.dst.step + static_cast<size_t>(x) * 4;
    const float mx = static_cast<float>(x * a.colScale), my = static_cast<float>(y * a.rowScale);
    const int ix = static_cast<int>(floorf(mx)), iy = static_cast<int>(floorf(my));
    const float fx = mx - ix, fy = my - iy;
    const int n = a.mapFloats;
    const float* p00 = floatAt(a.map, iy, ix, n);
    const float* p01 = floatAt(a.map, iy + 1, ix, n);
    float val[3] = {0.0f, 0.0f, 1.0f};
    for (int k = 0; k < n; ++k)
        val[k] = (1.0f - fy) * ((1.0f - fx) * p00[k] + fx * p00[n + k]) + fy * ((1.0f - fx) * p01[k] + fx * p01[n + k]);
    const float u = val[0], v = val[1], w = val[2];
    if (!(w > 0.0f) || !(u >= 0.0f) || !(v >= 0.0f) || u >= a.uMax || v >= a.vMax) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const float sx = a.src.cols * u, sy = a.src.rows * v;
    const int jx = static_cast<int>(floorf(sx)), jy = static_cast<int>(floorf(sy));
    const float gx = sx - jx, gy = sy - jy;
    const unsigned char* s00 = a.src.data + static_cast<size_t>(jy) * a.src.step + static_cast<size_t>(jx) * srcChannels;
    const unsigned char* s01 = s00 + a.src.step;
    for (int k = 0; k < 3; ++k)
        out[k] = clampByte((1.0f - gy) * ((1.0f - gx) * s00[k] + gx * s00[srcChannels + k]) +
                           gy * ((1.0f - gx) * s01[k] + gx * s01[srcChannels + k]));
    out[3] = clampByte(w * 255.0f);
}

STEADIX_HD inline void addInt(int* target, int value)
{
#if defined(__CUDA_ARCH__)
    atomicAdd(target, value);
#else
    *target += value;
#endif
}

// Feed: src 8-bit four channels; sums (three int32) in dst, weights (int32)
// in map.
STEADIX_HD inline void weightSumAt(const Args& a, int x, int y)
{
    if (x >= a.src.cols || y >= a.src.rows)
        return;
    const unsigned char* p = a.src.data + static_cast<size_t>(y) * a.src.step + static_cast<size_t>(x) * 4;
    int* sums = reinterpret_cast<int*>(a.dst.data + static_cast<size_t>(y) * a.dst.step) + 3 * x;
    int* weight = reinterpret_cast<int*>(a.map.data + static_cast<size_t>(y) * a.map.step) + x;
    const int alpha = p[3];
    addInt(weight, alpha);
    for (int k = 0; k < 3; ++k)
        addInt(sums + k, alpha * p[k]);
}

// Normalise the sums in place: trunc(clamp(sum / (weight + min float))).
STEADIX_HD inline void normalizeAt(const Args& a, int x, int y)
{
    if (x >= a.dst.cols || y >= a.dst.rows)
        return;
    int* sums = reinterpret_cast<int*>(a.dst.data + static_cast<size_t>(y) * a.dst.step) + 3 * x;
    const int weight = reinterpret_cast<const int*>(a.map.data + static_cast<size_t>(y) * a.map.step)[x];
    const float inv = 1.0f / (static_cast<float>(weight) + 1.1754944e-38f);
    for (int k = 0; k < 3; ++k)
        sums[k] = static_cast<int>(fminf(fmaxf(sums[k] * inv, 0.0f), 255.0f));
}

}  // namespace cuda
}  // namespace steadix
