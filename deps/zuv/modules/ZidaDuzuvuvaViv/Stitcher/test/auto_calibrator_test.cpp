// Calibration end to end on generator frames: the image-circle detector
// gives the starting circles, the driver fits marker matches, and the result
// is compared with the rig the frames were rendered with.

#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/reference_fit.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

constexpr int kHeight = 960;

// Lens 0 at the version's default rotation, lens 1 at its default turned by
// (0.6, -0.4, 0.9) degrees; centres a few pixels off nominal.
korv::LensRig truthRig() {
  korv::LensRig rig = korv::MakeRig(kHeight, 13, 3, 17);
  rig.lenses[0].rot_x = 0;
  rig.lenses[0].rot_y = 0;
  rig.lenses[0].rot_z = 0;
  rig.lenses[1].rot_x = 180.6f;
  rig.lenses[1].rot_y = -0.4f;
  rig.lenses[1].rot_z = 0.9f;
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * kHeight / 2;
  return rig;
}

cv::Matx33d turn(double ax, double ay, double az) { return rigpairs::lensMatrix(ax, ay - 90, az, 0); }

std::vector<cv::Mat> framesOf(const korv::LensRig& rig) {
  const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
  const korv::FisheyeRenderer renderer(rig);
  return {renderer.Render(scene, cv::Matx33d::eye()), renderer.Render(scene, turn(10, 25, 40)),
          renderer.Render(scene, turn(-15, -30, 200))};
}

// Lens-image rig (lens 1 measured from the right half) of a full-frame text.
rigpairs::Rig rigOfText(const std::string& text) {
  kor::OffsetParams p;
  p.setOffset(text);
  std::vector<float> cx, cy, r, rx, ry, rz;
  p.getLensCircles(cx, cy, r);
  p.getRotations(rx, ry, rz);
  rigpairs::Rig rig;
  for (int i = 0; i < 2; ++i) {
    rig.cx[i] = cx[i] - kHeight * i;
    rig.cy[i] = cy[i];
    rig.radius[i] = r[i];
    rig.rx[i] = rx[i];
    rig.ry[i] = ry[i];
    rig.rz[i] = rz[i];
  }
  return rig;
}

rigpairs::Rig rigOf(const korv::LensRig& g) { return rigOfText(g.OffsetText()); }

// Angle of lens 1's rotation relative to lens 0 between two rigs.
double relativeRotationError(const rigpairs::Rig& a, const rigpairs::Rig& b) {
  auto relative = [](const rigpairs::Rig& r) {
    return rigpairs::lensMatrix(r.rx[1], r.ry[1], r.rz[1], 0) * rigpairs::lensMatrix(r.rx[0], r.ry[0], r.rz[0], 180).t();
  };
  const cv::Matx33d d = relative(a) * relative(b).t();
  const double c = std::min(1.0, std::max(-1.0, (cv::trace(d) - 1) / 2));
  return std::acos(c) * 180 / CV_PI;
}

struct Agreement {
  double mean, p95;
};

// Directions near the seam projected into both lenses by the truth and back
// to rays by the result: how far apart the two rays are.
Agreement seamAgreement(const rigpairs::Rig& truth, const rigpairs::Rig& result) {
  const auto pairs = rigpairs::seamPairs(truth, 2000, 8, 0, 11);
  const double fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(13));
  std::vector<double> angles;
  for (size_t k = 0; k < pairs[0].size(); ++k) {
    Eigen::Vector3d rays[2];
    for (int lens = 0; lens < 2; ++lens) {
      const double c[2] = {result.cx[lens], result.cy[lens]};
      const double r[3] = {result.rx[lens], result.ry[lens], result.rz[lens]};
      rays[lens] = referencefit::ray(pairs[lens][k].x, pairs[lens][k].y, c, result.radius[lens], r, 13, fov,
                                     lens == 0 ? 180 : 0);
    }
    angles.push_back(std::acos(std::min(1.0, rays[0].normalized().dot(rays[1].normalized()))) * 180 / CV_PI);
  }
  std::sort(angles.begin(), angles.end());
  double sum = 0;
  for (double a : angles) sum += a;
  return {sum / angles.size(), angles[angles.size() * 95 / 100]};
}

TEST(AutoCalibrator, MarkerStitchOfThreeFramesFindsTheRig) {
  const korv::LensRig rig = truthRig();
  const std::vector<cv::Mat> frames = framesOf(rig);
  kor::CircleFinder finder;
  finder.init(2 * kHeight, kHeight, 13, 3);
  finder.addRoi(0, 0, 0.5f, 1);
  finder.addRoi(0.5f, 0, 0.5f, 1);
  finder.find(frames[0]);
  std::vector<float> xs, ys, rs;
  ASSERT_EQ(finder.getResult(xs, ys, rs), 0);

  kor::AutoCalibrator calibrator;
  calibrator.setMode(0);
  ASSERT_TRUE(calibrator.setInitialOffset(xs, ys, rs, 2 * kHeight, kHeight, 13, 3));
  std::string start;
  EXPECT_EQ(calibrator.getOffset(start), -1);  // nothing calibrated yet
  ::testing::internal::CaptureStdout();
  calibrator.run(frames);
  std::string text;
  const int status = calibrator.getOffset(text);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
  for (const char* line : {"markerStitcher time:", "optimizer time:", "offset:"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("directStitcher time:"), std::string::npos);

  const rigpairs::Rig truth = rigOf(rig), result = rigOfText(text), initial = rigOfText(start);
  const double error = relativeRotationError(result, truth);
  EXPECT_LT(error, 0.2);
  EXPECT_LT(5 * error, relativeRotationError(initial, truth));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(result.cx[i], truth.cx[i], 1.5) << i;
    EXPECT_NEAR(result.cy[i], truth.cy[i], 1.5) << i;
    EXPECT_NEAR(result.radius[i], truth.radius[i], 2.0) << i;
  }
  // Lens 0 keeps the version's default rotation.
  EXPECT_EQ(result.rx[0], 0);
  EXPECT_EQ(result.ry[0], 0);
  EXPECT_EQ(result.rz[0], 0);
  const Agreement agreement = seamAgreement(truth, result);
  EXPECT_LE(agreement.mean, 0.08);
  EXPECT_LE(agreement.p95, 0.2);
  std::printf("rotation error %.4f deg (start %.4f), seam mean %.4f p95 %.4f\n", error,
              relativeRotationError(initial, truth), agreement.mean, agreement.p95);
}

TEST(AutoCalibrator, RefusesUnusableStartsAndFrames) {
  std::string text = "untouched";
  struct Start {
    std::vector<float> cx, cy, r;
  };
  const Start starts[] = {
      {{480, 1440}, {480, 480}, {0, 465}},                  // the detector found nothing
      {{480, 1440}, {480, 480}, {465, NAN}},
      {{1000, 1440}, {480, 480}, {465, 465}},               // centre in the other half
      {{480}, {480}, {465}},                                // one lens
  };
  for (const Start& s : starts) {
    kor::AutoCalibrator calibrator;
    EXPECT_FALSE(calibrator.setInitialOffset(s.cx, s.cy, s.r, 1920, 960, 13, 3));
    calibrator.run({cv::Mat(960, 1920, CV_8UC3, cv::Scalar::all(50))});
    EXPECT_EQ(calibrator.getOffset(text), -2);
    EXPECT_EQ(text, "untouched");
  }
  // Frames of another size or type: nothing runs, the start is kept.
  kor::AutoCalibrator calibrator;
  ASSERT_TRUE(calibrator.setInitialOffset({480, 1440}, {480, 480}, {465, 465}, 1920, 960, 13, 3));
  ::testing::internal::CaptureStdout();
  calibrator.run({cv::Mat(960, 1900, CV_8UC3, cv::Scalar::all(50))});
  calibrator.run({cv::Mat(960, 1920, CV_8UC1, cv::Scalar::all(50))});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("markerStitcher time:"), std::string::npos);
  EXPECT_EQ(calibrator.getOffset(text), -1);
}

TEST(AutoCalibrator, ModesAndTexts) {
  const std::vector<float> cx = {481.5f, 1439.25f}, cy = {478.5f, 481}, r = {465.5f, 466};
  // Empty frame list in mode 0: both lines, the start back with -1.
  {
    kor::AutoCalibrator calibrator;
    ASSERT_TRUE(calibrator.setInitialOffset(cx, cy, r, 1920, 960, 13, 3));
    ::testing::internal::CaptureStdout();
    calibrator.run({});
    std::string text;
    const int status = calibrator.getOffset(text);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find("optimizer time:"), std::string::npos);
    EXPECT_NE(out.find("markerStitcher time:"), std::string::npos);
    EXPECT_EQ(text, "2_465.500_481.500_478.500_0.000_0.000_0.000_466.000_1439.250_481.000_0.000_0.000_180.000_1920_960_781");
  }
  // Another mode: silent, the start kept.
  {
    kor::AutoCalibrator calibrator;
    calibrator.setMode(7);
    ASSERT_TRUE(calibrator.setInitialOffset(cx, cy, r, 1920, 960, 13, 3));
    ::testing::internal::CaptureStdout();
    calibrator.run({cv::Mat(960, 1920, CV_8UC3, cv::Scalar::all(50))});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  // An odd width: lens images of W / 2, the text reports W - 1.
  {
    kor::AutoCalibrator calibrator;
    ASSERT_TRUE(calibrator.setInitialOffset(cx, cy, r, 1921, 960, 13, 3));
    std::string text;
    ::testing::internal::CaptureStdout();
    calibrator.getOffset(text);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("_1920_960_781"), std::string::npos) << text;
  }
  // Type 13 at version 4: the text is rebased, lens 1 at its default (90, 0, 0).
  {
    kor::AutoCalibrator calibrator;
    ASSERT_TRUE(calibrator.setInitialOffset(cx, cy, r, 1920, 960, 13, 4));
    std::string text;
    ::testing::internal::CaptureStdout();
    calibrator.getOffset(text);
    ::testing::internal::GetCapturedStdout();
    const rigpairs::Rig rig = rigOfText(text);
    EXPECT_NEAR(rig.rx[1], 90, 1e-3);
    EXPECT_NEAR(rig.ry[1], 0, 1e-3);
    EXPECT_NEAR(rig.rz[1], 0, 1e-3);
  }
  // Version 5 mirrors lens 0's centre within its half.
  {
    kor::AutoCalibrator calibrator;
    ASSERT_TRUE(calibrator.setInitialOffset(cx, cy, r, 1920, 960, 13, 5));
    std::string text;
    ::testing::internal::CaptureStdout();
    calibrator.getOffset(text);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NEAR(rigOfText(text).cx[0], 959 - 481.5, 1e-3);
  }
  kor::AutoCalibrator calibrator;
  calibrator.setFixedParameters(true, false, true);
  EXPECT_EQ(calibrator.fixedParameterMask(), 0x11 | 0x48);
}

}  // namespace
