/*
 * Checks the rotation between the gyro and render frames, the names printed for enum values, and
 * the orientation a stabilizer derives from a single gravity reading. A reading goes in through
 * the constructor, the gyro type comes from SetGyroType or from the camera, and LoadData turns
 * both into one quaternion that the getters return whatever the time. Until LoadData succeeds they
 * give the identity. Expected values are rebuilt in double precision with Eigen, so where float
 * results meet them the comparison allows a tolerance.
 */
#include "Stabilization/SingleGyroStabilizer.h"
#include "Stabilization/Stabilizer.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <random>
#include <sstream>

#include "gyro_stabilization/gyro_axes.h"

namespace zetrender {
namespace {

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;

// Both libraries' four-scalar constructors take w first, although Eigen stores it last, so the
// components are passed by name.
Quaterniond ToEigen(const glm::quat& q) { return Quaterniond(q.w, q.x, q.y, q.z); }
glm::quat ToGlm(const Quaterniond& q) {
  return glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                   static_cast<float>(q.z()));
}

// The gyro frame in Eigen, double precision: Ry(-pi/2) Rz(-pi/2).
Quaterniond GyroFrame() {
  // The right factor acts first. The Z turn takes the x axis to -y and the Y turn leaves it there,
  // which gives the (0, -1, 0) of column 0 below.
  return Quaterniond(AngleAxisd(-M_PI / 2, Vector3d::UnitY()) * AngleAxisd(-M_PI / 2, Vector3d::UnitZ()));
}

// angularDistance ignores the sign of a quaternion, so q and -q count as the same rotation;
// normalizing first takes out float rounding in the length.
double Angle(const Quaterniond& a, const Quaterniond& b) { return a.normalized().angularDistance(b.normalized()); }

TEST(StabilizerTest, GyroFrameRotation) {
  EXPECT_LT(Angle(ToEigen(kGyroFrameRotation), GyroFrame()), 1e-6);
  // The angle above can't tell q from -q, so the components pin the sign as well.
  EXPECT_NEAR(kGyroFrameRotation.x, 0.5f, 1e-6);
  EXPECT_NEAR(kGyroFrameRotation.y, -0.5f, 1e-6);
  EXPECT_NEAR(kGyroFrameRotation.z, -0.5f, 1e-6);
  EXPECT_NEAR(kGyroFrameRotation.w, 0.5f, 1e-6);
  const Eigen::Matrix3d m = ToEigen(kGyroFrameRotation).toRotationMatrix();
  EXPECT_TRUE(m.col(0).isApprox(Vector3d(0, -1, 0), 1e-6));
  EXPECT_TRUE(m.col(1).isApprox(Vector3d(0, 0, 1), 1e-6));
  EXPECT_TRUE(m.col(2).isApprox(Vector3d(-1, 0, 0), 1e-6));
  EXPECT_LT(Angle(ToEigen(kGyroFrameRotationInverse), GyroFrame().inverse()), 1e-6);

  std::mt19937 rng(5);
  for (int i = 0; i < 20; ++i) {
    const Quaterniond q = Quaterniond::UnitRandom();
    const Quaterniond render = GyroFrame().inverse() * q * GyroFrame();
    const glm::quat got = Stabilizer::ConvertGyroToRenderFrame(ToGlm(q));
    EXPECT_LT(Angle(ToEigen(got), render), 1e-5) << i;
    EXPECT_LT(Angle(ToEigen(Stabilizer::ConvertRenderToGyroFrame(got)), q), 1e-5) << i;
  }
  // A turn about the gyro x axis is a turn about the render frame -z axis.
  const Quaterniond aboutGyroX(AngleAxisd(0.3, Vector3d::UnitX()));
  const Quaterniond render = ToEigen(Stabilizer::ConvertGyroToRenderFrame(ToGlm(aboutGyroX)));
  const Vector3d axis = GyroFrame().inverse() * Vector3d::UnitX();
  // Conjugating keeps the angle of 0.3 and moves only the axis, so the expected turn can be built
  // from the carried axis.
  EXPECT_LT(Angle(render, Quaterniond(AngleAxisd(0.3, axis))), 1e-6);
  EXPECT_TRUE(axis.isApprox(Vector3d(0, 0, -1), 1e-9));
}

TEST(StabilizerTest, NamePrinters) {
  auto gyro = [](int v) {
    std::ostringstream s;
    PrintGyroType(s, static_cast<kor::Stabilizer::GYROTYPE>(v));
    return s.str();
  };
  auto stab = [](int v) {
    std::ostringstream s;
    PrintStabType(s, static_cast<StabType>(v));
    return s.str();
  };
  auto filter = [](int v) {
    std::ostringstream s;
    PrintFilterType(s, static_cast<kor::Stabilizer::FILTERTYPE>(v));
    return s.str();
  };
  EXPECT_EQ(gyro(7), "KOR_WEARABLE_B2I");
  EXPECT_EQ(gyro(-1), "KOR_UNKNOW");
  EXPECT_EQ(gyro(130), "KOR_MIRA_SINGLE_BACK_Z90");
  // These are gaps between named values: they must give Unknown, while -1 has a name of its own in
  // each printer.
  for (int v : {5, 11, 22, 126}) EXPECT_EQ(gyro(v), "Unknown") << v;
  EXPECT_EQ(stab(-1), "kStabOff");
  EXPECT_EQ(stab(10), "kStabOffWIthGravityAdjust");
  for (int v : {3, 8}) EXPECT_EQ(stab(v), "Unknown") << v;
  EXPECT_EQ(filter(-1), "KOR_UNKNOWN");
  EXPECT_EQ(filter(6), "KOR_AKF_FILTER");
  EXPECT_EQ(filter(11), "Unknown");
}

RawGyroItem Gravity(double x, double y, double z) { return RawGyroItem{123, {0.5, 0.25, 0}, {x, y, z}}; }

TEST(StabilizerTest, FacingViewAnglesOfTheIdentity) {
  SingleGyroStabilizer photo(Gravity(0, 0, -9.8), nullptr, "");  // not loaded: identity
  struct Case {
    int facing;
    float pitch, yawMagnitude;
  };
  for (const Case& c : {Case{0, 0, float(M_PI)}, {1, float(M_PI / 2), 0}, {2, 0, 0}, {3, float(-M_PI / 2), 0}}) {
    const auto angles = photo.GetFacingViewAngles(0, c.facing);
    EXPECT_NEAR(angles[0], c.pitch, 1e-6) << c.facing;
    EXPECT_EQ(angles[2], 0.0f);
    // At facing 0 the yaw is half a turn, where +pi and -pi mean the same, so only its size is
    // compared. Facings 1 and 3 have a pitch of 90 degrees up or down, where yaw and roll share an
    // axis, so their yaw is left out.
    if (c.facing == 0 || c.facing == 2) EXPECT_NEAR(std::fabs(angles[1]), c.yawMagnitude, 1e-6) << c.facing;
  }
}

TEST(StabilizerTest, PhotoOrientationFromGravity) {
  // The photo's orientation turns the measured gravity (render frame) onto
  // the reference axis: -Z, or +Z for the Vell model.
  struct Case {
    CameraModel camera;
    int gyroType;
    Vector3d acc;
    Vector3d reference;
  };
  const Case cases[] = {
      {kCameraModelKestra7, 16, {0.5, -9.0, -3.0}, {0, 0, -1}},
      {kCameraModelVell, -1, {1.0, 2.0, 9.5}, {0, 0, 1}},
      {kCameraModelZippa, 7, {-4.0, 0.3, -8.0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SingleGyroStabilizer photo(Gravity(c.acc.x(), c.acc.y(), c.acc.z()), c.camera, "");
    photo.SetGyroType(c.gyroType);
    ASSERT_TRUE(photo.LoadData()) << GetCameraModelName(c.camera);
    // With -1 the camera alone decides the type; the test has to name the same type, or the remap
    // below would use other axes than LoadData did.
    const int gyroType = c.gyroType == -1 ? kor::Stabilizer::KOR_VELL_GYRO : c.gyroType;
    kor::Stabilizer::GyroSample s;
    for (int i = 0; i < 3; ++i) s.acc[i] = c.acc[i];
    kor::remapSampleAxes(s, gyroType);
    const Vector3d gravityRender = GyroFrame().inverse() * Vector3d(s.acc[0], s.acc[1], s.acc[2]).normalized();
    const Vector3d referenceRender = GyroFrame().inverse() * c.reference;
    const Quaterniond q = ToEigen(photo.GetStabilizerQuaternion(5000));
    // Gravity fixes the orientation only up to a turn about the vertical, so the test compares
    // where gravity lands and not the quaternion itself.
    EXPECT_LT((q * gravityRender - referenceRender).norm(), 1e-5) << GetCameraModelName(c.camera);
    // The two times differ on purpose: a photo has one orientation, so the answers must be exactly
    // equal.
    EXPECT_EQ(photo.GetFilteredQuaternion(1), photo.GetStabilizerQuaternion(2));
    EXPECT_EQ(photo.GetStabilizerMatrix(0), glm::mat4_cast(photo.GetStabilizerQuaternion(0)));
    EXPECT_EQ(photo.GetCorrectionQuaternion(0), glm::quat(1, 0, 0, 0));
  }
  // Gravity exactly along the reference axis: the identity (type 5 has no
  // axis layout, so the reading stays as it is).
  SingleGyroStabilizer level(Gravity(0, 0, -9.81), kCameraModelKestra7, "");
  level.SetGyroType(5);
  ASSERT_TRUE(level.LoadData());
  EXPECT_LT(Angle(ToEigen(level.GetStabilizerQuaternion(0)), Quaterniond::Identity()), 1e-6);
}

TEST(StabilizerTest, PhotoWithoutAGyroTypeKeepsTheIdentity) {
  SingleGyroStabilizer photo(Gravity(3, 4, -5), nullptr, "");
  testing::internal::CaptureStderr();
  // No camera and no SetGyroType call leave no axis layout to read the acceleration with, so
  // loading is refused and the tilted reading must not show in the results.
  EXPECT_FALSE(photo.LoadData());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(photo.IsLoaded());
  EXPECT_EQ(photo.GetStabilizerQuaternion(0), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(photo.GetStabilizerMatrix(0), glm::mat4(1.0f));
  // Starting from -1 shows that CheckUpdated writes the version even when it returns false.
  int version = -1;
  EXPECT_FALSE(photo.CheckUpdated(0, version));
  EXPECT_EQ(version, 0);
  EXPECT_EQ(photo.GetStabSubType(), 2);
  EXPECT_EQ(photo.AsSingleGyroStabilizer(), &photo);
  EXPECT_EQ(photo.AsSequenceStabilizer(), nullptr);
  EXPECT_FALSE(photo.ReloadData());
  EXPECT_EQ(photo.VideoTimeToGyroTime(77.5), 77.5);
  photo.SetStabType(kFullDirectional);
  EXPECT_EQ(photo.GetStabType(), kFullDirectional);
}

}  // namespace
}  // namespace zetrender
