/*
 * Holds the eight-lane vector forms of the cube look-up and the quaternion maths to the plain
 * forms, bit for bit rather than within a tolerance. The wrappers lookUp8 and rotate8 turn arrays
 * of eight structs into one register per component, call the vector helper and turn the result
 * back. The tests then run the plain function on the same inputs lane by lane and compare with
 * sameBits. Both tests ask CpuAvx2Path before they reach a wrapper, because the wrappers hold AVX2
 * instructions whatever the processor is.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Steadix/Geometry/Cube2fisheyeMap.h"
#include "Steadix/Geometry/SteadixMathAvx2.h"
#include "platform/cpu_paths.h"

namespace steadix {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares representations, not values: a NaN matches a NaN of the same bits, which == would deny,
// and -0.0f differs from 0.0f, which == would hide.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Eight directions looked up by the vector helpers, all three channels.
__attribute__((target("avx2"))) void lookUp8(const Cube2fisheyeMap& cube, const Vec3f* d, float out[3][8])
{
    // _mm256_load_ps faults on an address that is not a multiple of 32, hence the alignment. The
    // results go out through the unaligned store, as the caller's array has no such promise.
    alignas(32) float x[8], y[8], z[8];
    for (int l = 0; l < 8; ++l) {
        x[l] = d[l].x;
        y[l] = d[l].y;
        z[l] = d[l].z;
    }
    const avx2::Vec3x8 v{_mm256_load_ps(x), _mm256_load_ps(y), _mm256_load_ps(z)};
    const int W = cube.faceWidth;
    const avx2::CubeTexels t = avx2::cubeTexels(W, static_cast<float>(W) * cube.focal, v);
    __m256 values[3];
    // A row of the stacked table is 3 * W floats, and the all-ones mask leaves no lane out.
    avx2::readCubeTexels(cube.stacked.ptr<float>(), 3 * W, W, t, _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 7,
                         values);
    for (int k = 0; k < 3; ++k)
        _mm256_storeu_ps(out[k], values[k]);
}

// Gives the product p * q and the vector v rotated by q, not by p or by the product.
__attribute__((target("avx2"))) void rotate8(const Quatf* p, const Quatf* q, const Vec3f* v, Quatf* pq, Vec3f* qv)
{
    // One row per component and one column per lane: rows 0 to 3 hold p, 4 to 7 hold q and 8 to 10
    // hold v.
    alignas(32) float f[11][8];
    for (int l = 0; l < 8; ++l) {
        const float in[11] = {p[l].x, p[l].y, p[l].z, p[l].w, q[l].x, q[l].y, q[l].z, q[l].w, v[l].x, v[l].y, v[l].z};
        for (int i = 0; i < 11; ++i)
            f[i][l] = in[i];
    }
    const avx2::Quatx8 P{_mm256_load_ps(f[0]), _mm256_load_ps(f[1]), _mm256_load_ps(f[2]), _mm256_load_ps(f[3])};
    const avx2::Quatx8 Q{_mm256_load_ps(f[4]), _mm256_load_ps(f[5]), _mm256_load_ps(f[6]), _mm256_load_ps(f[7])};
    const avx2::Quatx8 R = avx2::quatMul(P, Q);
    const avx2::Vec3x8 V = avx2::quatRotate(Q, {_mm256_load_ps(f[8]), _mm256_load_ps(f[9]), _mm256_load_ps(f[10])});
    alignas(32) float o[7][8];
    const __m256 parts[7] = {R.x, R.y, R.z, R.w, V.x, V.y, V.z};
    for (int i = 0; i < 7; ++i)
        _mm256_store_ps(o[i], parts[i]);
    for (int l = 0; l < 8; ++l) {
        pq[l] = {o[0][l], o[1][l], o[2][l], o[3][l]};
        qv[l] = {o[4][l], o[5][l], o[6][l]};
    }
}

// A cube table of seeded values in [-1, 2), with negative zeros and a NaN
// among them, so a changed sum or order shows in the bits.
Cube2fisheyeMap seededCube(int W, float focal)
{
    Cube2fisheyeMap cube(W, focal);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 2.0f);
    float* p = cube.stacked.ptr<float>();
    // The fixed seed gives the same table on each run. A negative zero falls on indices 5, 102,
    // 199 and so on, and draws nothing from the generator.
    for (size_t i = 0; i < size_t(6) * W * W * 3; ++i)
        p[i] = i % 97 == 5 ? -0.0f : value(random);
    // Texel of face 2, row 3, column 4, second channel. Blends that touch it must give the same
    // NaN bits in both forms.
    p[3 * (2 * W * W + 3 * W + 4) + 1] = kNaN;
    return cube;
}

// Face ties, the last row and column and beyond (focal 1), zero, NaN and
// infinite directions, and seeded directions over the sphere: the vector
// look-up gives the plain one's bits in every lane.
TEST(SteadixMathAvx2, CubeLookUpsMatchThePlainForm)
{
    if (!kor::platform::CpuAvx2Path())
        GTEST_SKIP() << "no AVX2 path on this processor";
    std::vector<Vec3f> dirs = {
        {1, 1, 0},     {1, 0, 1},      {0, 1, 1},      {1, 1, 1},          {-1, -1, -1},    {-1, 1, -1},
        {1, -1, 1},    {-1, 0, -1},    {0, -1, -1},    {0.5f, -1, 0.5f},   {1, 1, -1},      {-1, -1, 1},
        {0, 0, 0},     {kNaN, 0, 0},   {0, kNaN, 1},   {kNaN, kNaN, kNaN}, {kInf, 0, 0},    {kInf, kInf, 0},
        {0, -kInf, 1}, {-0.0f, 0, 1},  {0, -0.0f, -1}, {1, 0.9999999f, 0}, {1, 1, 0.9999999f}, {0.3f, 1, 0.99f},
        {1, -1, 0.2f}, {-1, 0.2f, -1}, {0.2f, 1, 1},   {-0.7f, -1, -0.7f},
    };
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    // The 28 directions above are filled up to 320, a multiple of eight, since lookUp8 reads eight
    // from each start index. The fourth group mixes listed and random directions, so lanes with
    // NaN or infinity sit beside ordinary ones.
    while (dirs.size() < 8 * 40)
        dirs.push_back({normal(random), normal(random), normal(random)});

    // By the position (a * W * focal + W) / 2 that cube_map_test.cpp uses, a = 1 lands at 8, 23.4
    // and 18.4 for these setups, past the last texels 7, 23 and 15, so the edge handling is
    // exercised at each width.
    for (const auto& setup : {std::make_pair(8, 1.0f), std::make_pair(24, 0.95f), std::make_pair(16, 1.3f)}) {
        const Cube2fisheyeMap cube = seededCube(setup.first, setup.second);
        const int W = cube.faceWidth;
        for (size_t i = 0; i < dirs.size(); i += 8) {
            float got[3][8];
            lookUp8(cube, &dirs[i], got);
            for (int l = 0; l < 8; ++l) {
                float expected[3];
                // Same table, row stride and scale as in lookUp8, so a difference can come from
                // the arithmetic alone.
                lookupCube(cube.stacked.ptr<float>(), 3 * W, W, static_cast<float>(W) * cube.focal, dirs[i + l],
                           expected);
                for (int k = 0; k < 3; ++k)
                    EXPECT_TRUE(sameBits(got[k][l], expected[k]))
                        << "W " << W << " direction (" << dirs[i + l].x << ", " << dirs[i + l].y << ", "
                        << dirs[i + l].z << ") channel " << k << ": " << got[k][l] << " against " << expected[k];
            }
        }
    }
}

TEST(SteadixMathAvx2, QuaternionProductsAndRotationsMatchThePlainForm)
{
    if (!kor::platform::CpuAvx2Path())
        GTEST_SKIP() << "no AVX2 path on this processor";
    std::mt19937 random(5);
    // The quaternions are left unnormalised on purpose of the comparison: equal bits are asked for
    // whatever the length. A changed order of operations, or a fused multiply-add in one form
    // alone, can round differently and fail here.
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    for (int round = 0; round < 64; ++round) {
        Quatf p[8], q[8], pq[8];
        Vec3f v[8], qv[8];
        for (int l = 0; l < 8; ++l) {
            p[l] = {value(random), value(random), value(random), value(random)};
            q[l] = {value(random), value(random), value(random), value(random)};
            v[l] = {value(random), value(random), value(random)};
        }
        rotate8(p, q, v, pq, qv);
        for (int l = 0; l < 8; ++l) {
            const Quatf e = quatMul(p[l], q[l]);
            const Vec3f f = quatRotate(q[l], v[l]);
            EXPECT_TRUE(sameBits(pq[l].x, e.x) && sameBits(pq[l].y, e.y) && sameBits(pq[l].z, e.z) &&
                        sameBits(pq[l].w, e.w))
                << round << "," << l;
            EXPECT_TRUE(sameBits(qv[l].x, f.x) && sameBits(qv[l].y, f.y) && sameBits(qv[l].z, f.z)) << round << "," << l;
        }
    }
}

}  // namespace
}  // namespace steadix
