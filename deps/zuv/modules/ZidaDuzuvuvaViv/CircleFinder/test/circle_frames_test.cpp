// The detector on frames of the footage generator, against the rig it
// rendered with and against OpenCV's ellipse fit and Hough circles.

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/CircleFinder/test/h264_roundtrip.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

// Height of a frame and also the width of one lens's half, so frames are 1920 x 960.
constexpr int kHeight = 960;

korv::LensRig rigFor(int lensType) {
  korv::LensRig rig = korv::MakeRig(kHeight, lensType, 3, 17);
  // Gives each lens the radius 0.97 * 480 = 465.6, whatever MakeRig chose. For type 13 that is
  // inside the band init derives, 432 ... 489.6.
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * kHeight / 2;
  return rig;
}

cv::Mat render(const korv::LensRig& rig) {
  // Static, so the scene is built once and shared by every rig.
  static const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
  return korv::FisheyeRenderer(rig).Render(scene, cv::Matx33d::eye());
}

struct Circle {
  float x = 0, y = 0, r = 0;
};

std::vector<Circle> detect(const cv::Mat& frame, int lensType) {
  kor::CircleFinder finder;
  finder.setRandomSeed(21);
  // Unlike a caller that sets its own range, this keeps the radius band init derives from the
  // frame size and lens type, so the band is under test too.
  finder.init(frame.cols, frame.rows, lensType, 3);
  finder.addRoi(0, 0, 0.5f, 1);
  finder.addRoi(0.5f, 0, 0.5f, 1);
  finder.find(frame);
  std::vector<float> x, y, r;
  EXPECT_EQ(finder.getResult(x, y, r), 0);
  std::vector<Circle> out;
  for (size_t i = 0; i < r.size(); ++i) out.push_back({x[i], y[i], r[i]});
  return out;
}

cv::Mat throughJpeg(const cv::Mat& frame) {
  std::vector<uint8_t> bytes;
  cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, 85});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat throughH264(const cv::Mat& frame, const std::string& name) {
  const std::vector<cv::Mat> decoded = h264test::roundTrip({frame}, "circle_" + name);
  // An empty image stands for "no decoded frame"; the caller skips that case instead of failing.
  return decoded.empty() ? cv::Mat() : decoded[0];
}

// Ellipse fitted to the outer contour of the lens's lit pixels.
Circle ellipseOfRim(const cv::Mat& frame, int lens) {
  cv::Mat grey, lit;
  cv::cvtColor(frame(cv::Rect(lens * kHeight, 0, kHeight, kHeight)), grey, cv::COLOR_BGR2GRAY);
  // Every non-zero pixel counts as lit, which needs an exactly black surround. Lossy coding can
  // leave faint pixels there, so the references are measured on the raw frame only.
  cv::threshold(grey, lit, 0, 255, cv::THRESH_BINARY);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(lit, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  size_t best = 0;
  // Takes the contour with the largest area, so small separate specks cannot replace the lens
  // outline.
  for (size_t i = 1; i < contours.size(); ++i) {
    if (cv::contourArea(contours[i]) > cv::contourArea(contours[best])) best = i;
  }
  // The ellipse's size holds full axis lengths, so (width + height) / 4 is the mean radius: axes
  // of 930 and 930 give 465, and 465.5 with the half pixel.
  const cv::RotatedRect e = cv::fitEllipse(contours[best]);
  // Contour pixels are the outermost lit pixels: their centres lie half a
  // pixel inside the rim.
  return {e.center.x + 0.5f + lens * kHeight, e.center.y + 0.5f, (e.size.width + e.size.height) / 4 + 0.5f};
}

Circle houghOfRim(const cv::Mat& frame, int lens) {
  cv::Mat grey;
  cv::cvtColor(frame(cv::Rect(lens * kHeight, 0, kHeight, kHeight)), grey, cv::COLOR_BGR2GRAY);
  cv::threshold(grey, grey, 0, 255, cv::THRESH_BINARY);
  cv::GaussianBlur(grey, grey, cv::Size(5, 5), 1.5);
  std::vector<cv::Vec3f> circles;
  // The minimum distance of a full lens width leaves room for one circle per half, and the radius
  // limits 430 ... 500 enclose the expected 465.6.
  cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 1, kHeight, 100, 30, 430, 500);
  // The default circle has radius 0, which the caller checks before using it as a reference.
  if (circles.empty()) return {};
  return {circles[0][0] + lens * kHeight, circles[0][1], circles[0][2]};
}

void expectNear(const Circle& found, const Circle& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(found.x, want.x, tolerance) << what;
  EXPECT_NEAR(found.y, want.y, tolerance) << what;
  EXPECT_NEAR(found.r, want.r, tolerance) << what;
}

// Type 23's wide ring also takes scene edges near the rim, which pull its
// circle by up to about 3 pixels.
class CircleFrames : public ::testing::TestWithParam<std::pair<int, double>> {};

TEST_P(CircleFrames, RawJpegAndH264FramesGiveTheRigsCircles) {
  const auto [type, tolerance] = GetParam();
  const korv::LensRig rig = rigFor(type);
  const cv::Mat raw = render(rig);
  const std::pair<std::string, cv::Mat> frames[] = {
      {"raw", raw}, {"jpeg", throughJpeg(raw)}, {"h264", throughH264(raw, std::to_string(type))}};
  Circle ellipse[2], hough[2];
  for (int lens = 0; lens < 2; ++lens) {
    ellipse[lens] = ellipseOfRim(raw, lens);
    hough[lens] = houghOfRim(raw, lens);
    // Stops here if Hough found nothing, rather than blaming the detector for missing a zero
    // circle.
    ASSERT_GT(hough[lens].r, 0);
  }
  for (const auto& [name, frame] : frames) {
    if (frame.empty()) {
      std::printf("ffmpeg is not installed: %s skipped\n", name.c_str());
      continue;
    }
    const std::vector<Circle> found = detect(frame, type);
    // Both entries are indexed below, so a wrong count has to end the test.
    ASSERT_EQ(found.size(), 2u);
    for (int lens = 0; lens < 2; ++lens) {
      const korv::Lens& truth = rig.lenses[lens];
      const std::string what = "type " + std::to_string(type) + " " + name + " lens " + std::to_string(lens);
      expectNear(found[lens], {truth.cx, truth.cy, truth.radius}, tolerance, what + " vs rig");
      expectNear(found[lens], ellipse[lens], tolerance, what + " vs fitEllipse");
      // Hough votes in whole-pixel cells and is the coarser reference, so it has its own
      // tolerance, independent of the lens type.
      expectNear(found[lens], hough[lens], 3.0, what + " vs HoughCircles");
    }
  }
}

// Each pair is a lens type and the tolerance in pixels for x, y and radius against the rig and the
// ellipse.
INSTANTIATE_TEST_SUITE_P(LensTypes, CircleFrames,
                         ::testing::Values(std::make_pair(13, 1.5), std::make_pair(16, 1.5),
                                           std::make_pair(19, 1.5), std::make_pair(23, 3.5)));

TEST(CircleFramesFactor, LongRunTypesReportTheScaledRadius) {
  // Types 15 and 28 report 0.995 of the circle they fit.
  for (int type : {15, 28}) {
    const korv::LensRig rig = rigFor(type);
    const std::vector<Circle> found = detect(render(rig), type);
    ASSERT_EQ(found.size(), 2u);
    // 0.995 * 465.6 is about 463.3. The unscaled radius is 2.3 pixels larger, beyond the tolerance
    // of 1, so the test fails if the factor is not applied.
    const float scaled = 0.995f * rig.lenses[1].radius;
    EXPECT_NEAR(found[1].r, scaled, 1.0) << type;
    EXPECT_NEAR(found[1].x, rig.lenses[1].cx, 1.5) << type;
  }
}

TEST(CircleFramesEquirect, PanoramaHasNoCircle) {
  const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
  // Same size as the fisheye frames, so regions and radius band match the other tests, but the
  // picture fills the frame and has no lens rim.
  const cv::Mat frame = korv::RenderEquirect(scene, cv::Matx33d::eye(), 2 * kHeight, kHeight);
  const std::vector<Circle> found = detect(frame, 13);
  // A failed search still yields an entry for its region, with radius 0.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].r, 0);
  EXPECT_EQ(found[1].r, 0);
}

}  // namespace
