#pragma once

// Eight-lane AVX2 forms of SteadixMath.h's per-cell helpers for the CPU map
// rows (host only; the kernels keep the plain forms). Every lane does the
// plain helper's float operations in the same order, without FMA or an
// approximate reciprocal, so each lane's bits are the plain helper's.
// Callers are themselves compiled for AVX2 and run only where
// kor::platform::CpuAvx2Path() allows it.

#include <immintrin.h>

#include "Steadix/Geometry/SteadixMath.h"

#define STEADIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace steadix {
namespace avx2 {

// The widest cube face whose stacked table (6 W rows of 3 W floats) the
// gathers' 32-bit float indices reach.
constexpr int kMaxFaceWidth = 8192;

struct Vec3x8 {
    __m256 x, y, z;
};

struct Quatx8 {
    __m256 x, y, z, w;
};

STEADIX_AVX2 Quatx8 broadcast(const Quatf& q)
{
    return {_mm256_set1_ps(q.x), _mm256_set1_ps(q.y), _mm256_set1_ps(q.z), _mm256_set1_ps(q.w)};
}

// quatMul, lane by lane.
STEADIX_AVX2 Quatx8 quatMul(const Quatx8& p, const Quatx8& q)
{
    const auto mul = _mm256_mul_ps;
    const auto add = _mm256_add_ps;
    const auto sub = _mm256_sub_ps;
    Quatx8 r;
    r.w = sub(sub(sub(mul(p.w, q.w), mul(p.x, q.x)), mul(p.y, q.y)), mul(p.z, q.z));
    r.x = sub(add(add(mul(p.w, q.x), mul(p.x, q.w)), mul(p.y, q.z)), mul(p.z, q.y));
    r.y = sub(add(add(mul(p.w, q.y), mul(p.y, q.w)), mul(p.z, q.x)), mul(p.x, q.z));
    r.z = sub(add(add(mul(p.w, q.z), mul(p.z, q.w)), mul(p.x, q.y)), mul(p.y, q.x));
    return r;
}

// quatRotate, lane by lane.
STEADIX_AVX2 Vec3x8 quatRotate(const Quatx8& q, const Vec3x8& v)
{
    const auto mul = _mm256_mul_ps;
    const auto add = _mm256_add_ps;
    const auto sub = _mm256_sub_ps;
    const __m256 cx = sub(mul(q.y, v.z), mul(q.z, v.y));
    const __m256 cy = sub(mul(q.z, v.x), mul(q.x, v.z));
    const __m256 cz = sub(mul(q.x, v.y), mul(q.y, v.x));
    const __m256 ccx = sub(mul(q.y, cz), mul(q.z, cy));
    const __m256 ccy = sub(mul(q.z, cx), mul(q.x, cz));
    const __m256 ccz = sub(mul(q.x, cy), mul(q.y, cx));
    const __m256 two = _mm256_set1_ps(2.0f);
    return {add(v.x, mul(two, add(mul(q.w, cx), ccx))), add(v.y, mul(two, add(mul(q.w, cy), ccy))),
            add(v.z, mul(two, add(mul(q.w, cz), ccz)))};
}

// directionToCubeFace, lane by lane (the same ties; NaN compares false, as
// in the plain form).
STEADIX_AVX2 __m256i directionToCubeFace(const Vec3x8& d, __m256& a, __m256& b)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ax = _mm256_andnot_ps(sign, d.x), ay = _mm256_andnot_ps(sign, d.y), az = _mm256_andnot_ps(sign, d.z);
    const __m256 yFace = _mm256_and_ps(_mm256_cmp_ps(ay, ax, _CMP_GE_OQ), _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 zFace = _mm256_andnot_ps(
        yFace, _mm256_and_ps(_mm256_cmp_ps(az, ax, _CMP_GE_OQ), _mm256_cmp_ps(az, ay, _CMP_GE_OQ)));
    const __m256 xPos = _mm256_cmp_ps(d.x, zero, _CMP_GT_OQ);
    const __m256 yPos = _mm256_cmp_ps(d.y, zero, _CMP_GT_OQ);
    const __m256 zPos = _mm256_cmp_ps(d.z, zero, _CMP_GT_OQ);
    const __m256 nx = _mm256_xor_ps(d.x, sign), nz = _mm256_xor_ps(d.z, sign);

    // x faces, then the z and y faces over them.
    __m256i face = _mm256_sub_epi32(_mm256_set1_epi32(1), _mm256_and_si256(_mm256_castps_si256(xPos), _mm256_set1_epi32(1)));
    __m256 ua = _mm256_blendv_ps(d.z, nz, xPos);
    __m256 ub = d.y;
    __m256 m = ax;
    const __m256i zFaceNo = _mm256_sub_epi32(_mm256_set1_epi32(5), _mm256_and_si256(_mm256_castps_si256(zPos), _mm256_set1_epi32(1)));
    const __m256i yFaceNo = _mm256_sub_epi32(_mm256_set1_epi32(3), _mm256_and_si256(_mm256_castps_si256(yPos), _mm256_set1_epi32(1)));
    face = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(face), _mm256_castsi256_ps(zFaceNo), zFace));
    face = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(face), _mm256_castsi256_ps(yFaceNo), yFace));
    ua = _mm256_blendv_ps(ua, _mm256_blendv_ps(nx, d.x, zPos), zFace);
    ua = _mm256_blendv_ps(ua, d.x, yFace);
    ub = _mm256_blendv_ps(ub, _mm256_blendv_ps(d.z, nz, yPos), yFace);
    m = _mm256_blendv_ps(m, az, zFace);
    m = _mm256_blendv_ps(m, ay, yFace);
    a = _mm256_div_ps(ua, m);
    b = _mm256_div_ps(ub, m);
    return face;
}

// A cube look-up of eight directions as lookupCube does it, up to the
// texel read: the face, the texel position (x, y) and whether both lie
// inside [0, W - 1), where the read is bilinear.
struct CubeTexels {
    __m256i face;
    __m256 x, y;
    __m256 inside;
};

STEADIX_AVX2 CubeTexels cubeTexels(int W, float scaled, const Vec3x8& d)
{
    CubeTexels t;
    __m256 a, b;
    t.face = directionToCubeFace(d, a, b);
    const __m256 fw = _mm256_set1_ps(static_cast<float>(W));
    const __m256 s = _mm256_set1_ps(scaled);
    const __m256 half = _mm256_set1_ps(0.5f);
    t.x = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, s), fw), half);
    t.y = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(b, s), fw), half);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 last = _mm256_set1_ps(static_cast<float>(W - 1));
    t.inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(t.x, zero, _CMP_GE_OQ), _mm256_cmp_ps(t.x, last, _CMP_LT_OQ)),
                             _mm256_and_ps(_mm256_cmp_ps(t.y, zero, _CMP_GE_OQ), _mm256_cmp_ps(t.y, last, _CMP_LT_OQ)));
    return t;
}

// The bilinear read of readCubeTexel for the lanes of `mask` (inside lanes
// only; the others read nothing and come back 0) of the channels in
// `channels` (bits 0, 1, 2), into out[0..2]. `cube` is the stacked table
// of lookupCube, its 6 W rows of `stepFloats` floats indexable by int.
STEADIX_AVX2 void readCubeTexelsInside(const float* cube, int stepFloats, int W, const CubeTexels& t, __m256 mask,
                                       int channels, __m256* out)
{
    const __m256 fx0 = _mm256_floor_ps(t.x), fy0 = _mm256_floor_ps(t.y);
    const __m256 fx = _mm256_sub_ps(t.x, fx0), fy = _mm256_sub_ps(t.y, fy0);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    // Outside lanes read from texel 0 (never loaded: masked).
    const __m256i ix = _mm256_cvttps_epi32(_mm256_and_ps(mask, fx0));
    const __m256i iy = _mm256_cvttps_epi32(_mm256_and_ps(mask, fy0));
    const __m256i face = _mm256_and_si256(_mm256_castps_si256(mask), t.face);
    const __m256i row = _mm256_add_epi32(_mm256_mullo_epi32(face, _mm256_set1_epi32(W)), iy);
    const __m256i p00 = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(stepFloats)),
                                         _mm256_mullo_epi32(ix, _mm256_set1_epi32(3)));
    const __m256i p01 = _mm256_add_epi32(p00, _mm256_set1_epi32(stepFloats));
    const __m256 zero = _mm256_setzero_ps();
    for (int k = 0; k < 3; ++k) {
        if (!(channels & (1 << k)))
            continue;
        const __m256i o00 = _mm256_add_epi32(p00, _mm256_set1_epi32(k));
        const __m256i o01 = _mm256_add_epi32(p01, _mm256_set1_epi32(k));
        const __m256i three = _mm256_set1_epi32(3);
        const __m256 v00 = _mm256_mask_i32gather_ps(zero, cube, o00, mask, 4);
        const __m256 v10 = _mm256_mask_i32gather_ps(zero, cube, _mm256_add_epi32(o00, three), mask, 4);
        const __m256 v01 = _mm256_mask_i32gather_ps(zero, cube, o01, mask, 4);
        const __m256 v11 = _mm256_mask_i32gather_ps(zero, cube, _mm256_add_epi32(o01, three), mask, 4);
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(gx, v00), _mm256_mul_ps(fx, v10));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(gx, v01), _mm256_mul_ps(fx, v11));
        out[k] = _mm256_and_ps(mask, _mm256_add_ps(_mm256_mul_ps(gy, top), _mm256_mul_ps(fy, bottom)));
    }
}

// lookupCube's texel reads of eight directions: the lanes of `lanes`,
// their channels `channels` into out[] (the other lanes 0). Inside lanes
// are read by readCubeTexelsInside, the others by the plain readCubeTexel.
STEADIX_AVX2 void readCubeTexels(const float* cube, int stepFloats, int W, const CubeTexels& t, __m256 lanes,
                                 int channels, __m256* out)
{
    readCubeTexelsInside(cube, stepFloats, W, t, _mm256_and_ps(lanes, t.inside), channels, out);
    const int edge = _mm256_movemask_ps(_mm256_andnot_ps(t.inside, lanes));
    if (edge == 0)
        return;
    alignas(32) int face[8];
    alignas(32) float x[8], y[8], v[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(face), t.face);
    _mm256_store_ps(x, t.x);
    _mm256_store_ps(y, t.y);
    for (int k = 0; k < 3; ++k)
        if (channels & (1 << k))
            _mm256_store_ps(v[k], out[k]);
    for (int l = 0; l < 8; ++l) {
        if (!(edge & (1 << l)))
            continue;
        float texel[3];
        readCubeTexel(cube + static_cast<long>(face[l]) * W * stepFloats, stepFloats, W, x[l], y[l], texel);
        for (int k = 0; k < 3; ++k)
            v[k][l] = texel[k];
    }
    for (int k = 0; k < 3; ++k)
        if (channels & (1 << k))
            out[k] = _mm256_load_ps(v[k]);
}

}  // namespace avx2
}  // namespace steadix
