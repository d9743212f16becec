// Feature tracking and grid detection on small drawn pictures and on a
// lens image of the generator.

#include "autodirection/klt_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"

namespace {

using kor::KLTTracker;

// An equirectangular picture (2048 x 1024) of a checkerboard about the axis
// of `rig`'s lens 0: squares of 8 degrees in the lens's own angles (angle off
// the axis times the cosine and sine of the direction about it), so that the
// lens image shows near-square cells with crossings all over. From 70 to 88
// degrees off the axis the board fades to its mean grey: the image circle's
// rim is a plain edge with no corners where the squares meet it, since those
// settle on a place that moves with the pixel grid by up to a quarter of a
// pixel. Smoothed by 2 scene pixels, so the lens samples no sharp step.
cv::Mat LensCheckerboard(const korv::LensRig& rig) {
  constexpr int kWidth = 2048, kHeight = 1024;
  constexpr double kPi = 3.14159265358979323846, kSquare = 8.0, kFadeFrom = 70.0, kFadeTo = 88.0;
  constexpr float kDark = 40, kLight = 220, kMean = (kDark + kLight) / 2;
  const cv::Matx33d to_lens = rig.LensRotation(0);
  cv::Mat board(kHeight, kWidth, CV_32F);
  for (int y = 0; y < kHeight; ++y) {
    // Pixel (x, y) of the scene looks along longitude 2 pi - x 2 pi / width,
    // colatitude y pi / height, as the renderer samples it.
    const double theta = y * kPi / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      const double phi = 2 * kPi - x * 2 * kPi / kWidth;
      const cv::Vec3d l =
          to_lens * cv::Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
      const double off_axis = std::acos(std::clamp(l[2], -1.0, 1.0)) * 180 / kPi;
      const double about = std::atan2(l[1], l[0]);
      const int column = static_cast<int>(std::floor(off_axis * std::cos(about) / kSquare + 0.5));
      const int row = static_cast<int>(std::floor(off_axis * std::sin(about) / kSquare + 0.5));
      const float square = (column + row) % 2 != 0 ? kLight : kDark;
      const double fade = std::clamp((off_axis - kFadeFrom) / (kFadeTo - kFadeFrom), 0.0, 1.0);
      const double contrast = 0.5 + 0.5 * std::cos(kPi * fade);
      board.at<float>(y, x) = kMean + static_cast<float>(contrast) * (square - kMean);
    }
  }
  cv::GaussianBlur(board, board, cv::Size(0, 0), 2.0);
  cv::Mat grey, scene;
  board.convertTo(grey, CV_8U);
  cv::cvtColor(grey, scene, cv::COLOR_GRAY2BGR);
  return scene;
}

// Lens 0 of `rig` (a 1080 x 540 frame) looking at `scene`, each pixel the
// mean of 2 x 2 rays, in grey and smoothed by 1.5 px: a sub-pixel shift of
// the lens centre is a shift of this picture up to its sampling.
cv::Mat LensImage(const korv::LensRig& rig, const cv::Mat& scene) {
  const cv::Mat frame = korv::FisheyeRenderer(rig, 2).Render(scene, cv::Matx33d::eye());
  cv::Mat grey;
  cv::cvtColor(frame(cv::Rect(0, 0, rig.height, rig.height)), grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.5);
  return grey;
}

// Seeded noise, smoothed so that every window has structure: corners all over.
cv::Mat Texture(cv::Size size, int seed) {
  cv::Mat noise(size, CV_8U);
  cv::theRNG().state = static_cast<uint64_t>(seed);
  cv::randu(noise, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.2);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  return noise;
}

// Bright 12-pixel squares on grey; their top-left corners at the points.
cv::Mat Squares(cv::Size size, const std::vector<cv::Point2f>& corners) {
  cv::Mat image(size, CV_8U, cv::Scalar(60));
  for (const cv::Point2f& c : corners) {
    cv::rectangle(image, cv::Rect(static_cast<int>(c.x), static_cast<int>(c.y), 12, 12), cv::Scalar(220), cv::FILLED);
  }
  return image;
}

// The same lens filmed with its centre moved by (2.3, -1.7) px: the image
// circle and everything in it move by exactly that much.
TEST(KltTrack, FollowsASubPixelShiftOfALensImage) {
  const korv::LensRig rig = korv::MakeRig(540, 13, 3, 0);
  korv::LensRig moved = rig;
  moved.lenses[0].cx += 2.3f;
  moved.lenses[0].cy -= 1.7f;
  const cv::Mat scene = LensCheckerboard(rig);
  const cv::Mat image = LensImage(rig, scene);
  const cv::Mat shifted = LensImage(moved, scene);
  KLTTracker tracker;
  std::vector<cv::Point2f> points, next;
  ASSERT_TRUE(tracker.Detect(image, {}, points, 0));
  ASSERT_EQ(points.size(), 180u);  // the corner detector's maximum, above the 128 features
  std::vector<uchar> status;
  std::vector<float> errors;
  tracker.Track(image, shifted, points, next, status, errors);
  ASSERT_EQ(next.size(), points.size());
  ASSERT_EQ(status.size(), points.size());
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!status[i]) continue;
    ++kept;
    const cv::Point2f e = next[i] - points[i] - cv::Point2f(2.3f, -1.7f);
    EXPECT_LT(std::hypot(e.x, e.y), 0.1) << i << " at " << points[i];
  }
  // One uniform motion: one run of flow lengths, and every crossing flows
  // back to its start.
  EXPECT_GE(kept, 170u);
}

TEST(KltTrack, NoPreviousPointsLeavesTheOutputsAlone) {
  const cv::Mat image = Texture({64, 64}, 1);
  std::vector<cv::Point2f> next{{7, 7}};
  std::vector<uchar> status{9};
  std::vector<float> errors{3.5f};
  KLTTracker().Track(image, image, {}, next, status, errors);
  EXPECT_EQ(next, std::vector<cv::Point2f>({{7, 7}}));
  EXPECT_EQ(status, std::vector<uchar>{9});
  EXPECT_EQ(errors, std::vector<float>{3.5f});
}

// A picture 120 wide (flow-length gap 4 x sqrt 2) whose squares move 1 px
// right, except a cluster that moves 12 px: the cluster is rejected as a
// whole when it has fewer than 10 members. The points start 1.5 px inside
// each square's corner, so the sub-pixel refinement shows: every output,
// rejected or not, lands on the moved corner.
TEST(KltTrack, RejectsAClusterOfOutOfStepFlowsAndRefinesEveryPoint) {
  for (int cluster : {9, 10}) {
    SCOPED_TRACE("cluster of " + std::to_string(cluster));
    std::vector<cv::Point2f> before, after, points;
    std::vector<bool> in_cluster;
    for (int i = 0; i < 12 + cluster; ++i) {
      const bool moved = i >= 12;
      const cv::Point2f corner(static_cast<float>(10 + (i % 3) * 32), static_cast<float>(10 + (i / 3) * 32));
      before.push_back(corner);
      after.push_back(corner + cv::Point2f(moved ? 12.0f : 1.0f, 0.0f));
      points.push_back(corner + cv::Point2f(1.5f, 1.5f));
      in_cluster.push_back(moved);
    }
    const cv::Size size(120, 10 + (11 + cluster) / 3 * 32 + 32);
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> errors;
    KLTTracker().Track(Squares(size, before), Squares(size, after), points, next, status, errors);
    for (size_t i = 0; i < points.size(); ++i) {
      const bool rejected = in_cluster[i] && cluster < 10;
      EXPECT_EQ(status[i], rejected ? 0 : 1) << i;
      // cornerSubPix puts the corner where the pixel boundary lies: half a pixel up and left.
      EXPECT_NEAR(next[i].x, after[i].x - 0.5f, 0.2) << i;
      EXPECT_NEAR(next[i].y, after[i].y - 0.5f, 0.2) << i;
    }
  }
}

// The new points of Detect in bin (column, row) of a tracker's grid.
std::vector<cv::Point2f> InBin(const KLTTracker& tracker, const std::vector<cv::Point2f>& points, int column, int row) {
  std::vector<cv::Point2f> out;
  for (const cv::Point2f& p : points) {
    if (static_cast<int>(p.x) / tracker.binWidth() == column && static_cast<int>(p.y) / tracker.binHeight() == row)
      out.push_back(p);
  }
  return out;
}

bool Closer(const cv::Point2f& a, const cv::Point2f& b, int spacing) {
  return std::abs(static_cast<int>(a.x) - static_cast<int>(b.x)) < spacing &&
         std::abs(static_cast<int>(a.y) - static_cast<int>(b.y)) < spacing;
}

// Bright 8-pixel squares every 15 pixels, softened a little: corners
// everywhere, none within 2 pixels of a bin border of a 540-wide picture,
// so the sub-pixel pass keeps every corner in its bin and within a pixel of
// where FAST put it.
cv::Mat SquareLattice(cv::Size size) {
  cv::Mat image(size, CV_8U, cv::Scalar(40));
  for (int y = 3; y + 8 <= size.height; y += 15)
    for (int x = 3; x + 8 <= size.width; x += 15) cv::rectangle(image, cv::Rect(x, y, 8, 8), cv::Scalar(230), cv::FILLED);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
  return image;
}

TEST(KltDetect, TopsEveryBinUpToItsQuotaWithSpacing) {
  const cv::Mat image = SquareLattice({540, 540});
  KLTTracker tracker;
  // Bin (0, 0) holds its quota of 4, bin (1, 1) 13, more than its 12:
  // neither is searched, and no existing point lies within 20 px of
  // another bin.
  std::vector<cv::Point2f> existing{{10, 10}, {40, 10}, {10, 40}, {40, 40}};
  for (int i = 0; i < 13; ++i) existing.emplace_back(180.0f + 4 * i, 200.0f);
  std::vector<cv::Point2f> fresh;
  ASSERT_TRUE(tracker.Detect(image, existing, fresh, 0));
  EXPECT_EQ(tracker.binWidth(), 135);
  // The other bins fill their quotas, 112 corners for 128 - 17 = 111
  // wanted: the selection is thinned by dropping every 113th, so only the
  // first corner of the first bin searched, (0, 1), goes.
  EXPECT_EQ(fresh.size(), 111u);
  EXPECT_TRUE(InBin(tracker, fresh, 0, 0).empty());
  EXPECT_TRUE(InBin(tracker, fresh, 1, 1).empty());
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      if ((column == 0 && row == 0) || (column == 1 && row == 1)) continue;
      const auto bin = InBin(tracker, fresh, column, row);
      EXPECT_EQ(static_cast<int>(bin.size()), tracker.quota(column, row) - (column == 0 && row == 1))
          << column << "," << row;
      // 20 px apart, less a pixel of refinement on each.
      for (size_t i = 0; i < bin.size(); ++i)
        for (size_t j = i + 1; j < bin.size(); ++j) EXPECT_FALSE(Closer(bin[i], bin[j], 18)) << bin[i] << bin[j];
    }
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    for (const cv::Point2f& e : existing) EXPECT_FALSE(Closer(fresh[i], e, 18)) << fresh[i] << e;
}

TEST(KltDetect, NothingNewOnceTheFeaturesAreFull) {
  const cv::Mat image = Texture({540, 540}, 3);
  std::vector<cv::Point2f> existing;
  for (int i = 0; i < 128; ++i) existing.emplace_back(static_cast<float>(i * 4 + 2), static_cast<float>(i * 4 + 2));
  std::vector<cv::Point2f> fresh;
  EXPECT_TRUE(KLTTracker().Detect(image, existing, fresh, 0));
  EXPECT_TRUE(fresh.empty());
}

TEST(KltDetect, FillsUpFromLeftoversAtHalfTheSpacing) {
  // Corners only in a 45 x 45 patch of texture inside bin (0, 0), whose
  // quota is 4: everything beyond comes from the leftovers, at 10 px
  // spacing, so more than the 9 that 20 px allow fit, and at most 25.
  cv::Mat image(540, 540, CV_8U, cv::Scalar(128));
  Texture({45, 45}, 7).copyTo(image(cv::Rect(40, 40, 45, 45)));
  std::vector<cv::Point2f> fresh;
  ASSERT_TRUE(KLTTracker().Detect(image, {{400, 400}}, fresh, 0));
  EXPECT_GT(fresh.size(), 9u);
  EXPECT_LE(fresh.size(), 25u);
  for (const cv::Point2f& p : fresh) EXPECT_TRUE(p.x > 34 && p.x < 91 && p.y > 34 && p.y < 91) << p;
}

TEST(KltDetect, AnEmptyPictureSelectsNothing) {
  const cv::Mat flat(540, 540, CV_8U, cv::Scalar(128));
  std::vector<cv::Point2f> fresh;
  EXPECT_FALSE(KLTTracker().Detect(flat, {{100, 100}}, fresh, 0));
  EXPECT_TRUE(fresh.empty());
}

TEST(KltDetect, ThinsAFullSelectionEvenlyAndSkipsPointsOutsideTheGrid) {
  const cv::Mat image = Texture({540, 540}, 4);
  // A point drifted to x = width lies outside the grid: warned about, not
  // counted, so the grid selects all 128.
  struct Case {
    int requested;
    size_t kept;  // 128 less every (n / (128 - n) + 2)-th, the first included
  } cases[] = {{100, 102}, {64, 85}, {127, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    std::vector<cv::Point2f> fresh;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(KLTTracker().Detect(image, {{540.0f, 200.0f}}, fresh, c.requested));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: writing to binX out of bounds: 4 >= 4\n");
    // n = 127: f = 127, every 129th goes: only position 0.
    EXPECT_EQ(fresh.size(), c.kept ? c.kept : 127u);
  }
  std::vector<cv::Point2f> fresh;
  testing::internal::CaptureStdout();
  KLTTracker().Detect(image, {{100.0f, 541.0f}}, fresh, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: writing to binY out of bounds: 4 >= 4\n");
}

TEST(KltDetect, ColumnsPastTheLastWholeBinAreNotSearched) {
  // 543 x 543: bins of 135, so columns and rows 540..542 lie in no bin;
  // only they have corners.
  cv::Mat image(543, 543, CV_8U, cv::Scalar(128));
  cv::Mat edge = Texture({3, 543}, 5);
  edge.copyTo(image(cv::Rect(540, 0, 3, 543)));
  cv::Mat bottom = Texture({543, 3}, 6);
  bottom.copyTo(image(cv::Rect(0, 540, 543, 3)));
  std::vector<cv::Point2f> fresh;
  EXPECT_FALSE(KLTTracker().Detect(image, {{10, 10}}, fresh, 0));
  EXPECT_TRUE(fresh.empty());
}

}  // namespace
