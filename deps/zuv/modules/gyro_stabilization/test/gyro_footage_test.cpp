// End to end on generated footage: the trailer's gyro record through the
// stabilizer front, scored against the generator's ground truth.

#include "gyro_stabilization/crop_boundary.h"
#include "gyro_stabilization/gyro_axes.h"
#include "gyro_stabilization/lens_offset_rotation.h"
#include "gyro_stabilization/gyro_stabilizer.h"

#include "generated_footage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::GyroStabilizer;
using kor::test::Footage;
using kor::test::load;

namespace {
constexpr double kDeg = 3.14159265358979323846 / 180;

// The remapped accelerometer direction of a sample within 5 ms of t (none
// inside a gap).
bool measuredGravity(const Footage& f, double t, Vector3d* out)
{
    size_t best = 0;
    for (size_t i = 0; i < f.samples.size(); ++i)
        if (std::abs(f.samples[i].time - t) < std::abs(f.samples[best].time - t)) best = i;
    if (std::abs(f.samples[best].time - t) > 0.005) return false;
    GyroSample s = f.samples[best];
    kor::remapSampleAxes(s, f.gyroType);
    *out = Vector3d(s.acc[0], s.acc[1], s.acc[2]).normalized();
    return true;
}

void score(const char* env)
{
    Footage f;
    ASSERT_TRUE(load(env, &f)) << env << " is missing or unreadable";
    for (int kind : {10, 6, 8}) {
        SCOPED_TRACE(std::string(env) + " kind " + std::to_string(kind));
        GyroStabilizer front(f.gyroType, kind, 1);
        front.setMaxOrientations(static_cast<int>(f.samples.size()));
        ASSERT_EQ(front.process(f.samples, kind != 10, false), 0);
        const double limit = (kind == 10 ? 0.2 : 0.5) * kDeg;
        std::vector<Quaterniond> q(f.frameTimes.size());
        for (size_t i = 0; i < f.frameTimes.size(); ++i) ASSERT_EQ(front.getQuaternion(q[i], f.frameTimes[i]), 0) << i;
        // Once more in reverse order: the same answers.
        for (size_t i = f.frameTimes.size(); i-- > 0;) {
            Quaterniond again;
            ASSERT_EQ(front.getQuaternion(again, f.frameTimes[i]), 0) << i;
            ASSERT_LT(again.angularDistance(q[i]), 1e-12) << i;
        }
        double worst = 0, worstGravity = 0;
        for (size_t i = 0; i < q.size(); ++i) {
            // Relative turn since the first frame: q(t) conj(q(t0)) = conj(T(t)) T(t0).
            const Quaterniond measured = q[i] * q[0].conjugate();
            const Quaterniond expected = f.truth[i].conjugate() * f.truth[0];
            worst = std::max(worst, measured.angularDistance(expected));
            const Vector3d down = q[i] * Vector3d(0, 0, -1);
            Vector3d gravity;
            if (measuredGravity(f, f.frameTimes[i], &gravity))
                worstGravity = std::max(worstGravity, std::acos(std::min(1.0, down.dot(gravity))));
        }
        EXPECT_LT(worst, limit) << worst / kDeg << " degrees";
        EXPECT_LT(worstGravity, 0.5 * kDeg) << worstGravity / kDeg << " degrees";
        // A level camera at rest is the gyro world's identity, whichever
        // sensor axes its type writes.
        if (f.kind == "still") {
            for (size_t i = 0; i < q.size(); ++i)
                ASSERT_LT(q[i].angularDistance(Quaterniond::Identity()), 0.05 * kDeg) << i;
            Quaterniond main;
            front.getMainRotation(main);
            EXPECT_LT(main.angularDistance(Quaterniond::Identity()), 0.05 * kDeg);
        }
        // From a level start (all but the shake, which starts tilted with a
        // heading gravity cannot give) the orientation is the truth itself.
        if (f.truth[0].angularDistance(Quaterniond::Identity()) < 1e-9) {
            double absolute = 0;
            for (size_t i = 0; i < q.size(); ++i)
                absolute = std::max(absolute, q[i].angularDistance(f.truth[i].conjugate()));
            EXPECT_LT(absolute, (kind == 10 ? 0.3 : 0.6) * kDeg) << absolute / kDeg << " degrees";
        }
    }
}
}  // namespace

TEST(GyroFootage, Still) { score("KOR_GYRO_STILL"); }
TEST(GyroFootage, ConstantOverTwentySeconds) { score("KOR_GYRO_CONSTANT"); }
TEST(GyroFootage, Steps) { score("KOR_GYRO_STEPS"); }
TEST(GyroFootage, Shake) { score("KOR_GYRO_SHAKE"); }
TEST(GyroFootage, ConstantAtOneKilohertz) { score("KOR_GYRO_1KHZ"); }
TEST(GyroFootage, ConstantAcrossAGap) { score("KOR_GYRO_GAP"); }
TEST(GyroFootage, SensorAxesOfTypeThree) { score("KOR_GYRO_TYPE3"); }
TEST(GyroFootage, StillInSensorAxesOfTypeThree) { score("KOR_GYRO_TYPE3_STILL"); }

TEST(GyroFootage, GeneratedTwoLensOffsetsAreNotBackToBack)
{
    // The generator's lens 1 is turned half a turn about x, not z: the crop
    // manager falls back to the fixed limit.
    Footage f;
    ASSERT_TRUE(load("KOR_GYRO_STILL", &f));
    kor::GyroLensSet set;
    ASSERT_EQ(kor::parseGyroLensOffset(f.offset, set), 0) << f.offset;
    EXPECT_EQ(set.count(), 2);
    EXPECT_FALSE(kor::lensesBackToBack(set));
    kor::BoundryManager manager;
    EXPECT_TRUE(manager.setLensOffset(f.offset));
    EXPECT_EQ(manager.boundaryModel, 2);
    EXPECT_EQ(manager.maxStabilizeAngle(), 1.3962634015954636);
}
