#pragma once

// Per-texel and per-cell maths of the Steadix map, shared by the CPU code and
// the CUDA kernels (compiled for both sides), so the host tests cover what the
// device runs.

#include <cmath>
#include <cstdint>

#if defined(__CUDACC__)
#define STEADIX_HD __host__ __device__
#else
#define STEADIX_HD
#endif

namespace steadix {

// Single-precision quaternion stored x, y, z, w (w the real part).
struct Quatf {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

struct Vec3f {
    float x, y, z;
};

// Hamilton product p * q.
STEADIX_HD inline Quatf quatMul(const Quatf& p, const Quatf& q)
{
    Quatf r;
    r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    r.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    r.y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
    r.z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
    return r;
}

// v + 2 (w (q x v) + q x (q x v)).
STEADIX_HD inline Vec3f quatRotate(const Quatf& q, const Vec3f& v)
{
    const float cx = q.y * v.z - q.z * v.y;
    const float cy = q.z * v.x - q.x * v.z;
    const float cz = q.x * v.y - q.y * v.x;
    const float ccx = q.y * cz - q.z * cy;
    const float ccy = q.z * cx - q.x * cz;
    const float ccz = q.x * cy - q.y * cx;
    return {v.x + 2.0f * (q.w * cx + ccx), v.y + 2.0f * (q.w * cy + ccy), v.z + 2.0f * (q.w * cz + ccz)};
}

// Column-major 3x3 (m[3 * col + row]) times v.
STEADIX_HD inline Vec3f mat3MulVec(const float* m, const Vec3f& d)
{
    return {m[0] * d.x + m[3] * d.y + m[6] * d.z, m[1] * d.x + m[4] * d.y + m[7] * d.z,
            m[2] * d.x + m[5] * d.y + m[8] * d.z};
}

// Direction of the texel (s, t) of a cube face, s and t in face coordinates.
STEADIX_HD inline Vec3f cubeFaceDirection(int face, float s, float t)
{
    switch (face) {
    case 0: return {1.0f, t, -s};
    case 1: return {-1.0f, t, s};
    case 2: return {s, 1.0f, -t};
    case 3: return {s, -1.0f, t};
    case 4: return {s, t, 1.0f};
    default: return {-s, t, -1.0f};
    }
}

// Face and face coordinates (a, b) of a direction. Ties go to the y faces,
// then to the z faces, then to the x faces. A direction without a dominant
// component (zero or NaN) ends on face 0 or 1, with non-finite coordinates.
STEADIX_HD inline int directionToCubeFace(const Vec3f& d, float& a, float& b)
{
    const float ax = fabsf(d.x), ay = fabsf(d.y), az = fabsf(d.z);
    int face;
    float m;
    if (ay >= ax && ay >= az) {
        face = d.y > 0.0f ? 2 : 3;
        a = d.x;
        b = d.y > 0.0f ? -d.z : d.z;
        m = ay;
    } else if (az >= ax && az >= ay) {
        face = d.z > 0.0f ? 4 : 5;
        a = d.z > 0.0f ? d.x : -d.x;
        b = d.y;
        m = az;
    } else {
        face = d.x > 0.0f ? 0 : 1;
        a = d.x > 0.0f ? -d.z : d.z;
        b = d.y;
        m = ax;
    }
    a = a / m;
    b = b / m;
    return face;
}

// Blend weight of a direction theta radians off the lens axis, for a lens
// of half field of view `half` radians. Above 180 degrees the weight fades
// linearly across the band centred on 90 degrees; at 180 degrees or less
// it is 1 inside the field of view and 0 beyond.
STEADIX_HD inline float lensWeight(float theta, float half)
{
    const float halfPi = 1.5707964f;
    const float b = half - halfPi;
    if (b <= 0.0f)
        return theta < half ? 1.0f : 0.0f;
    const float inner = halfPi - b;
    const float outer = b + halfPi;
    if (theta < inner)
        return 1.0f;
    if (theta < outer)
        return (outer - theta) * (1.0f / (2.0f * b));
    return 0.0f;
}

// Reads (u, v, weight) of a W x W face of three-float texels at texel
// position (x, y); `face` points at texel (0, 0), `stepFloats` is the row
// step in floats. Inside: bilinear; on the last row or column: linear along
// the other axis; beyond both: the nearest corner texel.
STEADIX_HD inline void readCubeTexel(const float* face, int stepFloats, int W, float x, float y, float* out)
{
    const float last = static_cast<float>(W - 1);
    const bool xin = x >= 0.0f && x < last;
    const bool yin = y >= 0.0f && y < last;
    if (xin && yin) {
        const int ix = static_cast<int>(floorf(x)), iy = static_cast<int>(floorf(y));
        const float fx = x - ix, fy = y - iy;
        const float* p00 = face + iy * stepFloats + ix * 3;
        const float* p01 = p00 + stepFloats;
        for (int k = 0; k < 3; ++k)
            out[k] = (1.0f - fy) * ((1.0f - fx) * p00[k] + fx * p00[3 + k]) + fy * ((1.0f - fx) * p01[k] + fx * p01[3 + k]);
    } else if (yin) {
        const int col = static_cast<int>(fminf(fmaxf(x, 0.0f), last));
        const int iy = static_cast<int>(floorf(y));
        const float fy = y - iy;
        const float* p0 = face + iy * stepFloats + col * 3;
        const float* p1 = p0 + stepFloats;
        for (int k = 0; k < 3; ++k)
            out[k] = (1.0f - fy) * p0[k] + fy * p1[k];
    } else if (xin) {
        const int row = static_cast<int>(fminf(fmaxf(y, 0.0f), last));
        const int ix = static_cast<int>(floorf(x));
        const float fx = x - ix;
        const float* p0 = face + row * stepFloats + ix * 3;
        for (int k = 0; k < 3; ++k)
            out[k] = (1.0f - fx) * p0[k] + fx * p0[3 + k];
    } else {
        // NaN positions clamp to 0 through fmaxf.
        const int row = static_cast<int>(fminf(fmaxf(y, 0.0f), last));
        const int col = static_cast<int>(fminf(fmaxf(x, 0.0f), last));
        const float* p = face + row * stepFloats + col * 3;
        for (int k = 0; k < 3; ++k)
            out[k] = p[k];
    }
}

// Looks a direction up in a stacked cube table (6W rows of W three-float
// texels, `stepFloats` floats per row) with face scale W * focal.
STEADIX_HD inline void lookupCube(const float* cube, int stepFloats, int W, float scaled, const Vec3f& d, float* out)
{
    float a, b;
    const int face = directionToCubeFace(d, a, b);
    const float fw = static_cast<float>(W);
    const float px = (a * scaled + fw) * 0.5f;
    const float py = (b * scaled + fw) * 0.5f;
    readCubeTexel(cube + static_cast<long>(face) * W * stepFloats, stepFloats, W, px, py, out);
}

// Ray of map cell (theta, phi): (sin t cos p, sin t sin p, cos t).
STEADIX_HD inline Vec3f sphereRay(float theta, float phi)
{
    const float st = sinf(theta);
    return {st * cosf(phi), st * sinf(phi), cosf(theta)};
}

// Rotation of the read-out fraction s from a table of n rotations, single
// precision: s clamped to [0, 0.999999], linear blend above a dot of
// 0.99999988, shorter arc when the dot is negative.
STEADIX_HD inline Quatf tableRotation(const Quatf* table, int n, float s)
{
    s = fminf(fmaxf(s, 0.0f), 0.999999f);
    const float pos = static_cast<float>(n - 1) * s;
    const int k = static_cast<int>(floorf(pos));
    const float g = pos - static_cast<float>(k);
    const Quatf p = table[k];
    Quatf q = table[k + 1];
    float dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    if (dot < 0.0f) {
        q.x = -q.x; q.y = -q.y; q.z = -q.z; q.w = -q.w;
        dot = -dot;
    }
    float wp, wq;
    if (dot > 0.99999988f) {
        wp = 1.0f - g;
        wq = g;
    } else {
        const float alpha = acosf(dot);
        const float inv = 1.0f / sinf(alpha);
        wp = sinf((1.0f - g) * alpha) * inv;
        wq = sinf(g * alpha) * inv;
    }
    return {wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z, wp * p.w + wq * q.w};
}

// Flat lens record read by the GPU kernels; copied byte for byte, so the
// layout (48 bytes) binds host and kernel code.
namespace cuda {
namespace compatible {
struct LenModel {
    float coef0, coef1, coef2, coef3, coef4;
    float fov;
    float cx, cy, radius;
    int32_t width, height, mirror;
};
}  // namespace compatible
}  // namespace cuda

// Lens projection of the GPU cube kernels, all in single precision: writes
// the normalised image position, returns the off-axis angle in radians.
STEADIX_HD inline float projectLenModel(const cuda::compatible::LenModel& m, const Vec3f& d, float& u, float& v)
{
    const float theta = atan2f(sqrtf(d.x * d.x + d.y * d.y), d.z);
    const float halfFov = m.fov * 0.5f;
    const float deg = fminf(theta * 57.29578f, halfFov);
    const float phi = atan2f(d.y, d.x);
    auto poly = [&m](float a) { return m.coef0 + a * (m.coef1 + a * (m.coef2 + a * (m.coef3 + a * m.coef4))); };
    const float rim = poly(halfFov);
    // A lens without a field of view (or a flat polynomial) has no radius.
    const float r = rim != 0.0f ? m.radius * poly(deg) / rim : 0.0f;
    const float s = m.mirror == 1 ? -1.0f : 1.0f;
    u = (cosf(phi) * s * r + m.cx) / static_cast<float>(m.width);
    v = (sinf(phi) * r + m.cy) / static_cast<float>(m.height);
    return theta;
}

// One texel of the GPU cube table: (u, v, weight), weight 0 where the
// position falls outside [0, 1).
STEADIX_HD inline void cubeTexelFromLenModel(const cuda::compatible::LenModel& m, const float* P, int W, float invScale,
                                             int face, int x, int r, float* out)
{
    const float s = static_cast<float>(2 * x - W) * invScale;
    const float t = static_cast<float>(2 * r - W) * invScale;
    const Vec3f d = mat3MulVec(P, cubeFaceDirection(face, s, t));
    float u, v;
    const float theta = projectLenModel(m, d, u, v);
    const float half = static_cast<float>(static_cast<double>(m.fov) * 0.5 * 3.1415927410125732 / 180.0);
    float weight = lensWeight(theta, half);
    if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
        weight = 0.0f;
    out[0] = u;
    out[1] = v;
    out[2] = weight;
}

}  // namespace steadix
