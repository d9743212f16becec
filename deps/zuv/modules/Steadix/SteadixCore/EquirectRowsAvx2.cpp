// The AVX2 twin of EquirectJob's plain cells: eight cells of a row at once,
// each lane doing the plain cell's float operations in the same order. The
// bilinear texel reads are gathers; the reads of a lane whose texel position
// leaves the face's inside (never at the stitcher's focal below 1) and the
// read-out slerp (double precision, through libm's sine) are done lane by
// lane by the plain helpers themselves.

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "Steadix/Geometry/SteadixMathAvx2.h"
#include "Steadix/SteadixCore/private/EquirectRows.h"

namespace steadix {
namespace {

// The rays of eight cells of a row: (st cos phi, st sin phi) rounded from
// double, the row's cos theta.
STEADIX_AVX2 avx2::Vec3x8 cellRays(__m256d st, const double* cosPhi, const double* sinPhi, __m256 z)
{
    const __m128 x0 = _mm256_cvtpd_ps(_mm256_mul_pd(st, _mm256_loadu_pd(cosPhi)));
    const __m128 x1 = _mm256_cvtpd_ps(_mm256_mul_pd(st, _mm256_loadu_pd(cosPhi + 4)));
    const __m128 y0 = _mm256_cvtpd_ps(_mm256_mul_pd(st, _mm256_loadu_pd(sinPhi)));
    const __m128 y1 = _mm256_cvtpd_ps(_mm256_mul_pd(st, _mm256_loadu_pd(sinPhi + 4)));
    return {_mm256_set_m128(x1, x0), _mm256_set_m128(y1, y0), z};
}

// Asks for the cache lines of the texel pairs the bilinear read of each
// lane in `mask` takes (a pair may straddle two lines).
STEADIX_AVX2 void prefetchTexels(const float* table, int step, int W, const avx2::CubeTexels& t, __m256 mask)
{
    const __m256i face = _mm256_and_si256(_mm256_castps_si256(mask), t.face);
    const __m256i ix = _mm256_cvttps_epi32(_mm256_and_ps(mask, t.x));
    const __m256i iy = _mm256_cvttps_epi32(_mm256_and_ps(mask, t.y));
    const __m256i row = _mm256_add_epi32(_mm256_mullo_epi32(face, _mm256_set1_epi32(W)), iy);
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(step)),
                                        _mm256_mullo_epi32(ix, _mm256_set1_epi32(3))));
    for (int lanes = _mm256_movemask_ps(mask); lanes != 0; lanes &= lanes - 1) {
        const char* p = reinterpret_cast<const char*>(table + at[__builtin_ctz(lanes)]);
        const char* below = p + step * sizeof(float);
        _mm_prefetch(p, _MM_HINT_T0);
        _mm_prefetch(below, _MM_HINT_T0);
        // The pair's last float, p + 5, on the next line.
        if ((reinterpret_cast<uintptr_t>(p) & 63) > 64 - 24)
            _mm_prefetch(p + 20, _MM_HINT_T0);
        if ((reinterpret_cast<uintptr_t>(below) & 63) > 64 - 24)
            _mm_prefetch(below + 20, _MM_HINT_T0);
    }
}

// Eight cells between their read-out rotation and their second look-up.
struct SecondLookUp {
    avx2::CubeTexels texels;
    __m256 seen;  // the cells whose first look-up has weight
    float* out;   // 8 (u, v) pairs
};

// The second look-up of eight cells, clamped into [0, 1], stored; cells
// not seen get (0, 0).
STEADIX_AVX2 void finishCells(const float* table, int step, int W, const SecondLookUp& p)
{
    __m256 second[3];
    avx2::readCubeTexels(table, step, W, p.texels, p.seen, 3, second);
    // clamp01: std::max(x, 0) keeps x unless x < 0 (so -0 and NaN stay),
    // std::min(y, 1) keeps y unless 1 < y.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 u = _mm256_and_ps(p.seen, _mm256_min_ps(one, _mm256_max_ps(zero, second[0])));
    const __m256 v = _mm256_and_ps(p.seen, _mm256_min_ps(one, _mm256_max_ps(zero, second[1])));
    const __m256 lo = _mm256_unpacklo_ps(u, v), hi = _mm256_unpackhi_ps(u, v);
    _mm256_storeu_ps(p.out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p.out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

}  // namespace

// Eight cells at a time, in a pipeline over the row: while the cells of
// group g have their first look-up and read-out rotation worked out, the
// texels of group g + 1's first look-up and of group g's second are
// fetched; group g's second look-up is read after group g + 1's rotation.
// The tables are larger than the caches, and most of the time of a plain
// cell goes waiting for them.
__attribute__((target("avx2"))) void EquirectJob::rowAvx2(int r, bool horizontal) const
{
    const int C = map.cols;
    const double theta = r * dTheta;
    const double st = std::sin(theta), ct = std::cos(theta);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    const float* table = cube.stacked.ptr<float>();
    const int W = cube.faceWidth, step = W * 3;
    const float scaled = static_cast<float>(W) * cube.focal;
    const avx2::Quatx8 m8 = avx2::broadcast(M), a8 = avx2::broadcast(a), b8 = avx2::broadcast(b);
    const __m256d st4 = _mm256_set1_pd(st);
    const __m256 dz = _mm256_set1_ps(static_cast<float>(ct));
    const __m256 minWeight = _mm256_set1_ps(kMinWeight);
    // The first look-up gives the cell's read-out fraction, v for a sensor
    // read row by row (horizontal), u for one read column by column; only
    // it and the weight are read.
    const int sChannel = horizontal ? 1 : 0;
    const int firstChannels = 4 | (1 << sChannel);
    const __m256 allLanes = _mm256_castsi256_ps(_mm256_set1_epi32(-1));

    const int groups = C / 8;
    avx2::Vec3x8 nextD{};
    avx2::CubeTexels nextT1{};
    if (groups > 0) {
        nextD = cellRays(st4, &cosPhi[0], &sinPhi[0], dz);
        nextT1 = avx2::cubeTexels(W, scaled, avx2::quatRotate(m8, nextD));
    }
    SecondLookUp pending{};
    bool hasPending = false;
    for (int g = 0; g < groups; ++g) {
        const avx2::Vec3x8 d = nextD;
        const avx2::CubeTexels t1 = nextT1;
        if (g + 1 < groups) {
            nextD = cellRays(st4, &cosPhi[8 * g + 8], &sinPhi[8 * g + 8], dz);
            nextT1 = avx2::cubeTexels(W, scaled, avx2::quatRotate(m8, nextD));
            prefetchTexels(table, step, W, nextT1, nextT1.inside);
        }

        __m256 first[3];
        avx2::readCubeTexels(table, step, W, t1, allLanes, firstChannels, first);
        const __m256 seen = _mm256_cmp_ps(first[2], minWeight, _CMP_GE_OQ);
        const int seenLanes = _mm256_movemask_ps(seen);
        float* o = reinterpret_cast<float*>(out + 8 * g);
        SecondLookUp now{};
        if (seenLanes == 0) {
            _mm256_storeu_ps(o, _mm256_setzero_ps());
            _mm256_storeu_ps(o + 8, _mm256_setzero_ps());
        } else {
            // The read-out rotation of each seen cell; the others keep the
            // identity, their results dropped.
            alignas(32) float s[8], qx[8] = {}, qy[8] = {}, qz[8] = {}, qw[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            _mm256_store_ps(s, first[sChannel]);
            for (int lanes = seenLanes; lanes != 0; lanes &= lanes - 1) {
                const int l = __builtin_ctz(lanes);
                const Quatf q = samples->at(s[l]);
                qx[l] = q.x;
                qy[l] = q.y;
                qz[l] = q.z;
                qw[l] = q.w;
            }
            const avx2::Quatx8 qs{_mm256_load_ps(qx), _mm256_load_ps(qy), _mm256_load_ps(qz), _mm256_load_ps(qw)};
            const avx2::Quatx8 rs = avx2::quatMul(avx2::quatMul(b8, qs), a8);
            now = {avx2::cubeTexels(W, scaled, avx2::quatRotate(rs, d)), seen, o};
            prefetchTexels(table, step, W, now.texels, _mm256_and_ps(seen, now.texels.inside));
        }
        if (hasPending)
            finishCells(table, step, W, pending);
        pending = now;
        hasPending = seenLanes != 0;
    }
    if (hasPending)
        finishCells(table, step, W, pending);
    for (int c = 8 * groups; c < C; ++c)
        cell(c, st, ct, horizontal, out);
}

}  // namespace steadix
