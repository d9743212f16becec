// Fisheye models resolved from offset texts: against the generator's rig,
// Eigen's rotations, and the offset text itself.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "CameraModel/FisheyeModel.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "generator/camera_rig.h"

namespace {

using namespace zetrender;
using ZidaDuzuvuvaViv::Func::ResolveFisheyeModel;
using ZidaDuzuvuvaViv::UtilResolveFisheyeModel;

constexpr double kPi = 3.14159265358979323846;

// glm indexes a matrix by column first, so row r, column c is m[c][r]. Reading m[r][c] would give
// the transpose, which for a rotation is the opposite turn. The fourth row and column are dropped.
cv::Matx33d ToCv(const glm::mat4& m) {
  cv::Matx33d out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(r, c) = m[c][r];
  return out;
}

// Makes a round trip: a pixel becomes a ray through the lens polynomial, the rig's rotation takes
// it to the camera frame, and the model has to project it back onto the same pixel.
TEST(FisheyeModelTest, GeneratorRaysProjectOntoTheirPixels) {
  for (int lensType : {13, 19, 30}) {
    SCOPED_TRACE(lensType);
    const korv::LensRig rig = korv::MakeRig(480, lensType, 3, 9);
    const auto model = ResolveFisheyeModel(rig.OffsetText());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->imageModels.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const FisheyeImageModel& lens = model->imageModels[i];
      cv::Matx33d ours = ToCv(lens.RotateMatrix());
      // Multiplied on the right, so the half turn about z reaches the camera ray before the lens's
      // own rotation does.
      if (i == 0) ours = ours * cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1);  // the rig's Rz(-180) of lens 0
      const cv::Matx33d theirs = rig.LensRotation(i);
      // f runs from 1/25 to 24/25 of the radius, so the samples avoid both the exact centre and
      // the rim, where clamping could hide an error.
      for (int step = 0; step < 24; ++step) {
        // Pixels on a spiral inside the image circle.
        const double a = step * 0.7, f = (step + 1) / 25.0;
        const double px = lens.centerX + f * lens.radius * std::cos(a);
        const double py = lens.centerY + f * lens.radius * std::sin(a);
        // Runs the lens polynomial backwards: f times its value at half the field of view is the
        // value to reach, and the angle that reaches it comes back in degrees.
        const double theta = ZidaDuzuvuvaViv::SolveLensPolynomial(
            static_cast<float>(f * lens.polynomialAtHalfFov), lensType);
        ASSERT_GE(theta, 0);
        const double t = theta * kPi / 180;
        const cv::Vec3d lensRay(std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t));
        // The rig's matrix leads from camera to lens. Its transpose is its inverse, as for any
        // rotation, and leads back.
        const cv::Vec3d cameraRay = theirs.t() * lensRay;  // the rig's direction of that pixel
        const cv::Vec3d mapped = ours * cameraRay;
        float u = 0, v = 0;
        lens.ProjectDirection(float(mapped[0]), float(mapped[1]), float(mapped[2]), &u, &v);
        // u and v are fractions of the whole image, so they are scaled by its size before the
        // comparison in pixels.
        EXPECT_NEAR(u * lens.width, px, 0.1) << step;
        EXPECT_NEAR(v * lens.height, py, 0.1) << step;
      }
    }
  }
}

// The rightmost factor acts first: roll about x, then yaw about z, then pitch about y. Pitch
// carries an extra 90 degrees, so the all-zero case is a quarter turn about y and not the
// identity.
TEST(FisheyeModelTest, RotateMatrixIsRyRzRx) {
  for (const cv::Vec3f angles : {cv::Vec3f(0, 0, 0), cv::Vec3f(10, -20, 30), cv::Vec3f(180.2f, 0.4f, -0.2f)}) {
    FisheyeImageModel lens;
    lens.yaw = angles[0];
    lens.pitch = angles[1];
    lens.roll = angles[2];
    const double d = kPi / 180;
    const Eigen::Matrix3d expected = (Eigen::AngleAxisd((lens.pitch + 90) * d, Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(lens.yaw * d, Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(lens.roll * d, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    const glm::mat4 m = lens.RotateMatrix();
    // The tolerance leaves room for the float matrix against Eigen's doubles.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c][r], expected(r, c), 2e-6) << r << c;
  }
}

TEST(FisheyeModelTest, ProjectionAtAndBeyondTheFieldOfView) {
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);  // c0 != 0
  lens.centerX = 500;
  lens.centerY = 400;
  lens.radius = 300;
  lens.width = 1000;
  lens.height = 800;
  // A ray the given angle off the lens axis, which is +z. With y at 0 the projected point stays on
  // the row of centerY and moves only along x.
  auto at = [](double degrees) {
    const double t = degrees * kPi / 180;
    return cv::Vec3f(float(std::sin(t)), 0.0f, float(std::cos(t)));
  };
  float u = 0, v = 0;
  // At the edge of the field the point lies one full radius from the centre: 500 + 300 = 800.
  const cv::Vec3f edge = at(105);  // half of 210
  lens.ProjectDirection(edge[0], edge[1], edge[2], &u, &v);
  EXPECT_NEAR(u * 1000, 800, 1e-2);
  EXPECT_NEAR(v * 800, 400, 1e-3);
  const cv::Vec3f behind = at(150);
  float u2 = 0, v2 = 0;
  lens.ProjectDirection(behind[0], behind[1], behind[2], &u2, &v2);
  EXPECT_FLOAT_EQ(u2, u);  // clamped onto the same circle
  lens.ProjectDirection(0, 0, 1, &u, &v);
  // On the axis the polynomial is left with its constant term, so the point sits c0 /
  // polynomialAtHalfFov * 300 pixels to the side of the centre. The check against 0.5 proves that
  // this shift isn't zero.
  EXPECT_FLOAT_EQ(u, (500 + lens.coefficients[0] / lens.polynomialAtHalfFov * 300) / 1000);
  EXPECT_NE(u, 0.5f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  // GL reads pixel 400 (the centre row) at its texel centre, 400.5 / 800
  float tu = 0, tv = 0;
  lens.ProjectDirectionToTexture(0, 0, 1, &tu, &tv);
  EXPECT_FLOAT_EQ(tu, u + 0.5f / 1000);
  EXPECT_FLOAT_EQ(tv, 400.5f / 800);

  // The margin of 5 degrees widens the half field from 105 to 110, so 109 is accepted and 111
  // refused. The accepted ray is still clamped to the rim at x = 800.
  const cv::Vec3f in = at(109), out = at(111);
  EXPECT_TRUE(lens.ProjectDirectionInRange(in[0], in[1], in[2], 5, &u, &v));
  EXPECT_NEAR(u * 1000, 800, 1e-2);
  // The 7s show that a refused direction overwrites both outputs with 0 and doesn't leave them as
  // they were.
  u = v = 7;
  EXPECT_FALSE(lens.ProjectDirectionInRange(out[0], out[1], out[2], 5, &u, &v));
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
}

TEST(FisheyeModelTest, OffsetText) {
  FisheyeImageModel a = FisheyeImageModel::FromLensType(19);
  a.radius = 760.5f;
  a.centerX = 760;
  a.centerY = 760;
  a.width = 3040;
  a.height = 1520;
  FisheyeImageModel b = a;
  b.centerX = 2280;
  b.yaw = 180;
  // The last argument packs the version above the lens type: 3 * 256 + 19 = 787, the final number
  // of the text. Between the lens count and the image size, each lens writes radius, centre x,
  // centre y and its three angles, yaw first.
  const FisheyeModel model({a, b}, 18, (3 << 8) | 19);
  EXPECT_EQ(model.ToOffsetString(),
            "2_760.500_760.000_760.000_0.000_0.000_0.000_760.500_2280.000_760.000_180.000_0.000_0.000_3040_1520_787");
  // Reading and writing must cancel out to the last character, so the fields have to keep their
  // three decimals on the way through the model.
  for (uint64_t seed : {1, 2, 3}) {
    const std::string text = korv::MakeRig(960, 13, 3, seed).OffsetText();
    const auto resolved = UtilResolveFisheyeModel(text);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->ToOffsetString(), text);
  }
  // The second image has index 1, which a model of one lens doesn't have.
  EXPECT_THROW(FisheyeModel({a}).ProjectToSecondImage(0, 0, 1), std::out_of_range);
  try {
    FisheyeModel({a}).ProjectToImage(3, 0, 0, 1);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
}

TEST(FisheyeModelTest, PredefinedParametersAndFailures) {
  // Ends just before the type word, so that each use below can append its own version * 256 + 32.
  const std::string kelo = "2_1_2_3_0_0_0_1_5_3_180_0_0_6_4_";
  // Both versions have parameters for lens type 32 with the same lensValue, but only version 4
  // sets lensFlag.
  for (const auto& [version, flag] : {std::pair<int, bool>{4, true}, {11, false}}) {
    const auto m = ResolveFisheyeModel(kelo + std::to_string(version * 256 + 32));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->lensFlag, flag);
    EXPECT_EQ(m->lensValue, 20);
    EXPECT_EQ(m->version, version);
  }
  testing::internal::CaptureStderr();
  // Version 5 has no predefined parameters for type 32. That makes this resolver fail, while the
  // Util variant below still returns the model, with lensValue 0 and the flag off.
  EXPECT_FALSE(ResolveFisheyeModel(kelo + std::to_string(5 * 256 + 32)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Get Camera: ResolveLensPredefineParamater failed!"),
            std::string::npos);
  const auto plain = UtilResolveFisheyeModel(kelo + std::to_string(5 * 256 + 32));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->lensValue, 0);
  EXPECT_FALSE(plain->lensFlag);
  EXPECT_EQ(plain->lensType, 32);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(ResolveFisheyeModel(""));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("offset is empty!"), std::string::npos);
  EXPECT_NE(log.find("ResolveFisheyeModel failed! offset:"), std::string::npos);
  testing::internal::CaptureStderr();
  // The reported lens count is 0, not the 3 the text starts with.
  EXPECT_FALSE(UtilResolveFisheyeModel("3_1_2"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("lens count error! lensCount:0"), std::string::npos);
}

// Type 13 appears at versions 3 and 5 to separate the two flags: lensFlag stays true at both,
// while lensFlag2 changes from false to true.
TEST(FisheyeModelTest, FirstLensMirrorFollowsTheOffsetVersion) {
  // The KESTRA lenses' table row sets its second flag; the mirror still
  // comes from the version, as the blenders read it.
  const struct {
    int lensType, version;
    bool mirrored, narrowing;
  } cases[] = {{13, 3, false, true}, {17, 3, false, true}, {13, 5, true, true}, {16, 5, true, false}, {19, 3, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("lens type " + std::to_string(c.lensType) + " version " + std::to_string(c.version));
    const auto m = ResolveFisheyeModel(korv::MakeRig(240, c.lensType, c.version, 1).OffsetText());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->lensFlag2, c.mirrored);
    EXPECT_EQ(m->lensFlag, c.narrowing);
  }
}

// The turn about y acts first, then the one about x. Swapping the factors would give a different
// matrix.
TEST(FisheyeModelTest, DoubleFisheyeBaseRotation) {
  const Eigen::Matrix3d expected = (Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitX()) *
                                    Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitY()))
                                       .toRotationMatrix();
  const glm::mat4 m = DoubleFisheyeBaseRotation();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c][r], expected(r, c), 1e-6);
}

}  // namespace

namespace zetrender {
namespace {

// Only the low byte counts, so a packed type word works as well: 0x111 is 256 + 17 and gives the
// kind of 17, and 0x71D ends in 0x1D = 29 and gives 4. Types without a kind, and -1, give 0.
TEST(FisheyeModelTest, ProtectionKindOfTheLensType) {
  const std::pair<int, int> cases[] = {{17, 1}, {27, 2}, {24, 3}, {29, 4}, {0, 0}, {26, 0},
                                       {34, 0}, {0x111, 1}, {0x71D, 4}, {-1, 0}};
  for (const auto& [lens, kind] : cases) EXPECT_EQ(ZidaDuzuvuvaViv::Func::ResolveProtectionKind(lens), kind) << lens;
}

}  // namespace
}  // namespace zetrender
