// Calibration end to end on generator frames: the image-circle detector
// gives the starting circles, the driver fits marker matches, and the result
// is compared with the rig the frames were rendered with.

#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"
#include "ZidaDuzuvuvaViv/CircleFinder/test/h264_roundtrip.h"
#include "ZidaDuzuvuvaViv/Stitcher/DirectStitcher.h"
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/reference_fit.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

constexpr int kHeight = 960;

// Lens 0 at the version's default rotation, lens 1 at its default turned by
// (0.6, -0.4, 0.9) degrees; centres a few pixels off nominal.
korv::LensRig truthRig(int lensType = 13, int version = 3) {
  korv::LensRig rig = korv::MakeRig(kHeight, lensType, version, 17);
  std::vector<float> rx, ry, rz;
  kor::defaultLensRotations(rx, ry, rz, version);
  rig.lenses[0].rot_x = rx[0];
  rig.lenses[0].rot_y = ry[0];
  rig.lenses[0].rot_z = rz[0];
  rig.lenses[1].rot_x = rx[1] + 0.6f;
  rig.lenses[1].rot_y = ry[1] - 0.4f;
  rig.lenses[1].rot_z = rz[1] + 0.9f;
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * kHeight / 2;
  return rig;
}

cv::Matx33d turn(double ax, double ay, double az) { return rigpairs::lensMatrix(ax, ay - 90, az, 0); }

// Three frames at different camera orientations. Version 5 cameras store
// lens 0's half mirrored.
std::vector<cv::Mat> framesOf(const korv::LensRig& rig) {
  const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
  const korv::FisheyeRenderer renderer(rig);
  std::vector<cv::Mat> frames = {renderer.Render(scene, cv::Matx33d::eye()), renderer.Render(scene, turn(10, 25, 40)),
                                 renderer.Render(scene, turn(-15, -30, 200))};
  if (rig.version == 5) {
    for (cv::Mat& f : frames) {
      cv::Mat half = f(cv::Rect(0, 0, f.cols / 2, f.rows));
      cv::flip(half.clone(), half, 1);
    }
  }
  return frames;
}

// Lens-image rig (lens 1 measured from the right half) of a full-frame text.
rigpairs::Rig rigOfText(const std::string& text) {
  kor::OffsetParams p;
  p.setOffset(text);
  std::vector<float> cx, cy, r, rx, ry, rz;
  p.getLensCircles(cx, cy, r);
  p.getRotations(rx, ry, rz);
  rigpairs::Rig rig;
  p.getLensType(rig.lensType, 0);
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
  const double fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(truth.lensType));
  std::vector<double> angles;
  for (size_t k = 0; k < pairs[0].size(); ++k) {
    Eigen::Vector3d rays[2];
    for (int lens = 0; lens < 2; ++lens) {
      const double c[2] = {result.cx[lens], result.cy[lens]};
      const double r[3] = {result.rx[lens], result.ry[lens], result.rz[lens]};
      rays[lens] = referencefit::ray(pairs[lens][k].x, pairs[lens][k].y, c, result.radius[lens], r, truth.lensType, fov,
                                     lens == 0 ? 180 : 0);
    }
    angles.push_back(std::acos(std::min(1.0, rays[0].normalized().dot(rays[1].normalized()))) * 180 / CV_PI);
  }
  std::sort(angles.begin(), angles.end());
  double sum = 0;
  for (double a : angles) sum += a;
  return {sum / angles.size(), angles[angles.size() * 95 / 100]};
}

// The detector's circles on the first frame.
void detect(const cv::Mat& frame, int lensType, std::vector<float> (&circles)[3]) {
  kor::CircleFinder finder;
  finder.setRandomSeed(3);
  finder.init(frame.cols, frame.rows, lensType, 3);
  finder.addRoi(0, 0, 0.5f, 1);
  finder.addRoi(0.5f, 0, 0.5f, 1);
  finder.find(frame);
  ASSERT_EQ(finder.getResult(circles[0], circles[1], circles[2]), 0);
}

struct Calibration {
  int status;
  std::string text, start, out;
};

Calibration calibrate(const std::vector<cv::Mat>& frames, int lensType, int mode, const std::string& startText = "",
                      int version = 3) {
  Calibration run;
  kor::AutoCalibrator calibrator;
  calibrator.setMode(mode);
  calibrator.setRandomSeed(5);
  if (startText.empty()) {
    std::vector<float> circles[3];
    detect(frames[0], lensType, circles);
    EXPECT_TRUE(calibrator.setInitialOffset(circles[0], circles[1], circles[2], frames[0].cols, frames[0].rows,
                                            lensType, version));
  } else {
    EXPECT_TRUE(calibrator.setOffset(startText, frames[0].cols, frames[0].rows));
  }
  ::testing::internal::CaptureStdout();
  calibrator.getOffset(run.start);
  calibrator.run(frames);
  run.status = calibrator.getOffset(run.text);
  run.out = ::testing::internal::GetCapturedStdout();
  return run;
}

bool printed(const Calibration& run, const char* line) { return run.out.find(line) != std::string::npos; }

class MarkerCalibration : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(MarkerCalibration, ThreeFramesFindTheRig) {
  // Type 23 is fitted by Gauss-Newton, the others by Ceres; type 32 at
  // version 4 comes back rebased (lens 1 at its default rotation); version 5
  // frames hold lens 0 mirrored.
  const auto [type, version] = GetParam();
  const korv::LensRig rig = truthRig(type, version);
  const Calibration run = calibrate(framesOf(rig), type, 0, "", version);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(printed(run, "markerStitcher time:"));
  EXPECT_TRUE(printed(run, "optimizer time:"));
  EXPECT_TRUE(printed(run, "offset:"));
  EXPECT_FALSE(printed(run, "directStitcher time:"));

  const rigpairs::Rig truth = rigOf(rig), result = rigOfText(run.text), initial = rigOfText(run.start);
  // Gauss-Newton's single-precision fit of type 23 lands 0.07 to 0.4 degrees
  // from the truth depending on which matches the subsampling keeps; Ceres's
  // fits of the others 0.04 to 0.23 (type 32 over ten seeds, with OpenCV's
  // AVX2 paths or without them, whose features move a match by a little and
  // so change which ones the subsampling keeps). The seam agrees closely
  // whichever matches are kept.
  const double limit = type == 23 ? 0.4 : 0.25, gain = type == 23 ? 2.5 : 4;
  const double error = relativeRotationError(result, truth);
  EXPECT_LT(error, limit);
  EXPECT_LT(gain * error, relativeRotationError(initial, truth));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(result.cx[i], truth.cx[i], 1.5) << i;
    EXPECT_NEAR(result.cy[i], truth.cy[i], 1.5) << i;
    EXPECT_NEAR(result.radius[i], truth.radius[i], 2.0) << i;
  }
  // Lens 0 keeps the version's default rotation; a rebased text gives lens 1
  // its default instead.
  std::vector<float> rx, ry, rz;
  kor::defaultLensRotations(rx, ry, rz, version);
  const int fixed = version == 4 ? 1 : 0;
  EXPECT_NEAR(result.rx[fixed], rx[fixed], 1e-3);
  EXPECT_NEAR(result.ry[fixed], ry[fixed], 1e-3);
  EXPECT_NEAR(result.rz[fixed], rz[fixed], 1e-3);
  const Agreement agreement = seamAgreement(truth, result);
  EXPECT_LE(agreement.mean, 0.08);
  EXPECT_LE(agreement.p95, 0.2);
  std::printf("type %d version %d: rotation error %.4f deg (start %.4f), seam mean %.4f p95 %.4f\n", type, version, error,
              relativeRotationError(initial, truth), agreement.mean, agreement.p95);
}

INSTANTIATE_TEST_SUITE_P(Cameras, MarkerCalibration,
                         ::testing::Values(std::make_pair(13, 3), std::make_pair(23, 3), std::make_pair(32, 4),
                                           std::make_pair(13, 5)));

class Refinement : public ::testing::TestWithParam<int> {};

TEST_P(Refinement, ImprovesAStartNearTheTruth) {
  // Mode 1 from the truth moved 2 px and 0.5 degrees; version 5 frames hold
  // lens 0 mirrored, which the driver flips back before the bands.
  const int version = GetParam();
  const korv::LensRig rig = truthRig(13, version);
  korv::LensRig moved = rig;
  moved.lenses[0].cx += 2;
  moved.lenses[1].cy -= 2;
  moved.lenses[1].rot_z += 0.5f;
  const std::vector<cv::Mat> frames = framesOf(rig);
  const Calibration run = calibrate(frames, 13, 1, moved.OffsetText());
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(printed(run, "directStitcher time:"));
  EXPECT_FALSE(printed(run, "markerStitcher time:"));
  const rigpairs::Rig truth = rigOf(rig);
  const Agreement before = seamAgreement(truth, rigOfText(run.start));
  const Agreement after = seamAgreement(truth, rigOfText(run.text));
  EXPECT_LT(after.mean, before.mean);
  // The refinement's own cost on the first frame: the squared difference of
  // the blurred seam bands.
  cv::Mat frame = frames[0].clone();
  if (version == 5) {
    cv::Mat half = frame(cv::Rect(0, 0, kHeight, kHeight));
    cv::flip(half.clone(), half, 1);
  }
  auto cost = [&](const std::string& text) {
    kor::OffsetParams offset;
    offset.setOffset(text);
    offset.setImageSizes({kHeight, kHeight}, {kHeight, kHeight});
    std::vector<float> cx, cy, r;
    offset.getLensCircles(cx, cy, r);
    cx[1] -= kHeight;
    offset.setLensCircles(cx, cy, r);
    kor::DirectStitcher stitcher;
    stitcher.setOffset(offset);
    stitcher.setImages({frame(cv::Rect(0, 0, kHeight, kHeight)).clone(), frame(cv::Rect(kHeight, 0, kHeight, kHeight)).clone()});
    cv::Mat residual = kor::DirectStitcher::computeResidual(stitcher.band(offset, 0), stitcher.band(offset, 1));
    cv::Mat J = cv::Mat::zeros(residual.rows, 9, CV_32F);
    kor::DirectStitcher::weightRows(residual, J);
    return residual.dot(residual) / residual.rows;
  };
  const double costBefore = cost(run.start), costAfter = cost(run.text);
  EXPECT_LT(costAfter, costBefore);
  std::printf("refinement, version %d: seam mean %.4f -> %.4f deg, cost %.3f -> %.3f\n", version, before.mean, after.mean, costBefore,
              costAfter);
}

INSTANTIATE_TEST_SUITE_P(Versions, Refinement, ::testing::Values(3, 5));

TEST(AutoCalibrator, H264FramesStillCalibrate) {
  const korv::LensRig rig = truthRig();
  const std::vector<cv::Mat> frames = h264test::roundTrip(framesOf(rig), "calibration");
  if (frames.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const Calibration run = calibrate(frames, 13, 0);
  ASSERT_EQ(run.status, 0) << run.out;
  // The limits of the raw frames, times 1.5.
  const rigpairs::Rig truth = rigOf(rig), result = rigOfText(run.text);
  const double error = relativeRotationError(result, truth);
  EXPECT_LT(error, 0.3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(result.cx[i], truth.cx[i], 2.25) << i;
    EXPECT_NEAR(result.cy[i], truth.cy[i], 2.25) << i;
    EXPECT_NEAR(result.radius[i], truth.radius[i], 3.0) << i;
  }
  const Agreement agreement = seamAgreement(truth, result);
  EXPECT_LE(agreement.mean, 0.12);
  EXPECT_LE(agreement.p95, 0.3);
  std::printf("h264: rotation error %.4f deg, seam mean %.4f p95 %.4f\n", error, agreement.mean, agreement.p95);
}

TEST(AutoCalibrator, UniformDiscsHaveNothingToMatch) {
  const korv::LensRig rig = truthRig();
  cv::Mat frame = cv::Mat::zeros(kHeight, 2 * kHeight, CV_8UC3);
  for (const korv::Lens& lens : rig.lenses) {
    cv::circle(frame, cv::Point(cvRound(lens.cx), cvRound(lens.cy)), cvRound(lens.radius), cv::Scalar::all(128), -1);
  }
  const Calibration mode0 = calibrate({frame}, 13, 0, rig.OffsetText());
  EXPECT_EQ(mode0.status, -1);
  EXPECT_EQ(mode0.text, mode0.start);
  // Mode 2: too few matches, so no fit; the refinement runs instead.
  const Calibration mode2 = calibrate({frame}, 13, 2, rig.OffsetText());
  EXPECT_TRUE(printed(mode2, "markerStitcher time:"));
  EXPECT_FALSE(printed(mode2, "optimizer time:"));
  EXPECT_TRUE(printed(mode2, "directStitcher time:"));
  EXPECT_LT(mode2.out.find("markerStitcher time:"), mode2.out.find("directStitcher time:"));
  EXPECT_EQ(mode2.status, 0);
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
