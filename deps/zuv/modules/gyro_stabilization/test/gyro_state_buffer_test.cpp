/*
 * Tests the binary block a gyro front writes and reads back. One helper saves a front and copies
 * the block out, another builds a front with a processed trajectory; the tests compare bytes, load
 * a block into a front with other settings and offer damaged blocks. A block has 44 fixed bytes,
 * with the total size at byte 8, the orientation count at 16 and the time count at 24, then 40
 * bytes for each orientation.
 */
#include "gyro_stabilization/gyro_stabilizer.h"

#include "synthetic_gyro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::GyroStabilizer;

namespace {
std::vector<uint8_t> saved(GyroStabilizer& front)
{
    uint8_t* block = nullptr;
    const int32_t size = front.saveToBuffer(block);
    EXPECT_GT(size, 0);
    // The copy has to come before the release, which gives the block back to the front and nulls
    // the pointer.
    std::vector<uint8_t> bytes(block, block + size);
    EXPECT_EQ(front.releaseBuffer(block), 0);
    EXPECT_EQ(block, nullptr);
    return bytes;
}

// Writes v with the low byte first on any host, so 44 becomes 44, 0, 0 and so on. The caller must
// leave eight bytes from at onwards.
void putU64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

GyroStabilizer processedFront()
{
    GyroStabilizer front(0, 6, 1);
    kor::test::ConstantRatePath path;
    path.w = Vector3d(0.3, -0.2, 0.5);
    front.process(path.samples(200, 40), true, false);
    return front;
}
}  // namespace

TEST(GyroStateBuffer, EmptyCoreSavesTheFixedPart)
{
    GyroStabilizer empty(7, 6, 1);
    std::vector<uint8_t> bytes = saved(empty);
    ASSERT_EQ(bytes.size(), 44u);
    const uint8_t header[] = {0x4C, 0x4F, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
    EXPECT_EQ(bytes[32], 7);   // gyro type
    EXPECT_EQ(bytes[36], 1);   // mode
    EXPECT_EQ(bytes[40], 6);   // filter kind

    // This front already holds orientations, so the zero counts after loading show that a block
    // replaces the old state.
    GyroStabilizer front = processedFront();
    ASSERT_GT(front.getOrientationCount(), 0);
    uint8_t* p = bytes.data();
    EXPECT_EQ(front.loadFromBuffer(p, bytes.size()), 44);
    EXPECT_EQ(front.getOrientationCount(), 0);
    EXPECT_EQ(front.getStartTime(), 0);
    EXPECT_EQ(front.getEndTime(), 0);
    EXPECT_EQ(front.getGyroType(), 7);
    Quaterniond q;
    EXPECT_EQ(front.getQuaternion(q, 1.0), 2);
    GyroSample s = kor::test::makeSample(Vector3d(0, 0, -1), Vector3d::Zero(), 1.0);
    EXPECT_EQ(front.feedBackward(s), -1);
}

TEST(GyroStateBuffer, RoundTripIntoAnotherFront)
{
    GyroStabilizer front = processedFront();
    const std::vector<uint8_t> bytes = saved(front);
    const size_t n = static_cast<size_t>(front.getOrientationCount());
    // Four doubles of quaternion and one of time make up the 40 bytes.
    ASSERT_EQ(bytes.size(), 44 + 40 * n);

    // Type, filter and mode all differ from the saved ones, so the getters can only match through
    // the load.
    GyroStabilizer other(3, 10, 2);
    std::vector<uint8_t> copy = bytes;
    uint8_t* p = copy.data();
    EXPECT_TRUE(other.isValidBuffer(p, copy.size()));
    EXPECT_EQ(other.loadFromBuffer(p, copy.size()), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(other.getGyroType(), 0);
    EXPECT_EQ(other.getMode(), 1);
    EXPECT_EQ(other.getFilterType(), 6);
    EXPECT_EQ(saved(other), bytes);
    for (double t : {0.9, 1.0, 1.03, 1.1, 1.15, 1.5}) {
        Quaterniond a, b;
        EXPECT_EQ(front.getQuaternion(a, t), other.getQuaternion(b, t)) << t;
        EXPECT_EQ(a.coeffs(), b.coeffs()) << t;
    }
}

TEST(GyroStateBuffer, RejectsMalformedBlocks)
{
    GyroStabilizer front = processedFront();
    const std::vector<uint8_t> good = saved(front);
    const uint64_t n = static_cast<uint64_t>(front.getOrientationCount());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Passed apart from the vector's own size, so that a case can claim more bytes than it
        // holds.
        size_t length;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = good;
        std::reverse(b.begin(), b.begin() + 8);  // header in the other byte order
        cases.push_back({"swapped header", b, b.size()});
    }
    cases.push_back({"truncated", good, good.size() - 1});
    cases.push_back({"shorter than the fixed part", std::vector<uint8_t>(good.begin(), good.begin() + 40), 40});
    {
        // Counts whose size wraps to the real one in 64 bits.
        std::vector<uint8_t> b = good;
        // The extra 2^59 quaternions of 32 bytes come to 2^64, which wraps to 0, so a plain 64-bit
        // sum would still equal the true size.
        putU64(b, 16, n + (uint64_t(1) << 59));
        cases.push_back({"overflowing counts", b, b.size()});
    }
    {
        std::vector<uint8_t> b = good;
        putU64(b, 24, 0);
        putU64(b, 8, 44 + 32 * n);
        cases.push_back({"fewer times than orientations", b, b.size()});
    }
    {
        std::vector<uint8_t> b = good;
        // Size field and passed length agree here, both 8 too large; the counts still describe the
        // shorter block.
        putU64(b, 8, good.size() + 8);
        cases.push_back({"size field off", b, b.size() + 8});
    }
    for (Case& c : cases) {
        // The good block carries type 0, so finding type 1 and one orientation afterwards shows
        // that a rejected load leaves the front untouched.
        GyroStabilizer target(1, 6, 1);
        target.process({kor::test::makeSample(Vector3d(0, 0, -1), Vector3d::Zero(), 5.0)}, false, false);
        uint8_t* p = c.bytes.data();
        EXPECT_FALSE(target.isValidBuffer(p, c.length)) << c.what;
        EXPECT_EQ(target.loadFromBuffer(p, c.length), 0) << c.what;
        EXPECT_EQ(target.getOrientationCount(), 1) << c.what;
        EXPECT_EQ(target.getGyroType(), 1) << c.what;
    }
    uint8_t* none = nullptr;
    EXPECT_FALSE(front.isValidBuffer(none, 100));
    EXPECT_EQ(front.releaseBuffer(none), 0);
    EXPECT_EQ(none, nullptr);
}
