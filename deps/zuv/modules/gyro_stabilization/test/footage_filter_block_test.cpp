// The motion filter's state block comes back from saved state: its reader
// also runs under the sanitizers.
#include "gyro_stabilization/footage_filters.h"
#include "gyro_stabilization/rotation_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::FootageMotionFilter_FIR;
using kor::quatX;
using kor::quatZ;

namespace {
struct Block {
    uint8_t* data = nullptr;
    ~Block() { std::free(data); }
};

double f64At(const uint8_t* p, size_t at)
{
    double v;
    std::memcpy(&v, p + at, 8);
    return v;
}
int32_t i32At(const uint8_t* p, size_t at)
{
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
}  // namespace

TEST(FootageMotionFilter, FreshBlockHoldsTheDefaults)
{
    FootageMotionFilter_FIR f;
    Block b;
    ASSERT_EQ(f.serialize(b.data), 640);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(i32At(b.data, 0), 640);
    EXPECT_EQ(i32At(b.data, 4), 0);
    EXPECT_EQ(i32At(b.data, 8), 0);
    EXPECT_EQ(i32At(b.data, 12), 0);
    const double expected[] = {-1, 0, 0, 0, 0, 0, 1, 0.7853981633974483, 0.033, 30.3030303030303};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(f64At(b.data, 16 + 8 * k), expected[k]) << k;
    EXPECT_EQ(i32At(b.data, 96), 2);
    for (size_t at = 100; at < 640; ++at) ASSERT_EQ(b.data[at], 0) << at;
}

TEST(FootageMotionFilter, RoundTripAndDamagedBlocks)
{
    FootageMotionFilter_FIR f;
    f.setStabType(3);
    f.mountRotation_ = Quaterniond(Eigen::AngleAxisd(0.3, Vector3d(1, 1, 0).normalized()));
    f.setUpVector(Vector3d(0, 1, 0));
    f.setTimeStep(0.02);
    f.limitAngle_ = 0.5;
    for (int k = 0; k < 5; ++k) f.addSample(quatZ(0.1 * k), 0.02 * k);
    f.auxValues_ = {1.5, -2.5};
    Block b;
    const int size = f.serialize(b.data);
    ASSERT_EQ(size, 640 + 32 * 5 + 32 * 2 + 8 * 5);

    FootageMotionFilter_FIR g;
    ASSERT_EQ(g.deserialize(b.data, static_cast<size_t>(size)), size);
    EXPECT_EQ(g.upVector_, f.upVector_);
    EXPECT_EQ(g.mountRotation_.coeffs(), f.mountRotation_.coeffs());
    EXPECT_EQ(g.limitAngle_, 0.5);
    EXPECT_EQ(g.timeStep_, 0.02);
    EXPECT_EQ(g.sampleRate_, f.sampleRate_);
    EXPECT_EQ(g.stabType_, 3);
    EXPECT_EQ(g.directions_, f.directions_);
    EXPECT_EQ(g.auxValues_, f.auxValues_);
    EXPECT_EQ(g.times_, f.times_);

    // Damaged copies are refused and change nothing.
    struct Damage {
        const char* what;
        size_t at;
        int32_t value;
        size_t length;
    };
    const size_t n = static_cast<size_t>(size);
    for (const Damage& d : {Damage{"short", 0, size, n - 1}, Damage{"size field", 0, size + 8, n + 8},
                            Damage{"negative count", 4, -1, n}, Damage{"huge count", 4, 0x7fffffff, n},
                            Damage{"times over the size", 12, 5 + 30, n}, Damage{"tiny", 0, size, 50}}) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> copy(b.data, b.data + n);
        copy.resize(std::max(n, d.length), 0);
        std::memcpy(copy.data() + d.at, &d.value, 4);
        FootageMotionFilter_FIR h;
        h.addSample(quatX(0.2), 4.0);
        EXPECT_EQ(h.deserialize(copy.data(), d.length), 0);
        EXPECT_EQ(h.times_, std::vector<double>{4.0});
        EXPECT_EQ(h.stabType_, 2);
        EXPECT_EQ(h.upVector_, Vector3d(-1, 0, 0));
    }
}


TEST(FootageMotionFilter, EveryTruncationIsRefused)
{
    FootageMotionFilter_FIR f;
    for (int k = 0; k < 3; ++k) f.addSample(quatZ(0.2 * k), k);
    Block b;
    const int size = f.serialize(b.data);
    ASSERT_GT(size, 0);
    for (int length = 0; length < size; ++length) {
        // A copy of exactly that length, so reading past it is caught.
        std::vector<uint8_t> copy(b.data, b.data + length);
        FootageMotionFilter_FIR g;
        ASSERT_EQ(g.deserialize(copy.data(), copy.size()), 0) << length;
    }
}
