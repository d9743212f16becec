// The feature matcher: its filters on hand-made lists, and whole runs on
// marker views of a generator frame checked against the rig's rays.

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/FeatureMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/MarkerStitcher.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/PlaneToFisheye.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/reference_fit.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"
#include "ZidaDuzuvuvaViv/features/surf/surf.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

using Points = std::vector<cv::Point2f>;

// Noise with blobs wide enough for the detectors, the same for the same seed. Blurring flattens
// the contrast, so the result is stretched back to 0 ... 255.
cv::Mat smoothNoise(cv::Size size, uint64_t seed) {
  cv::Mat noise(size, CV_8U);
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.5);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  return noise;
}

TEST(FeatureMatcher, NothingToMatchGivesEmptyLists) {
  kor::FeatureMatcher matcher;
  // The lists start with a point each, so that a match which finds nothing but leaves old contents
  // in place would fail.
  Points a = {{1, 1}}, b = {{2, 2}};
  const cv::Mat flat(200, 200, CV_8UC3, cv::Scalar(90, 90, 90));
  matcher.match(flat, flat, a, b);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  a = {{1, 1}};
  matcher.match(cv::Mat(), cv::Mat(), a, b);  // the detectors refuse: caught
  EXPECT_TRUE(a.empty());
  matcher.match(cv::Mat(100, 100, CV_16U, cv::Scalar(3)), cv::Mat(100, 100, CV_16U, cv::Scalar(3)), a, b);
  EXPECT_TRUE(a.empty());
}

TEST(FeatureMatcher, IdenticalImagesKeepEveryPairInsideThePatchBorder) {
  const cv::Mat image = smoothNoise({300, 400}, 3);
  kor::FeatureMatcher matcher;
  Points a, b;
  matcher.match(image, image, a, b);
  // What the two detectors find, cross-checked, with room for a 50 x 50
  // patch: every such pair survives (pairs of both detectors twice).
  auto akaze = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f, 4, 4, cv::KAZE::DIFF_PM_G2);
  // Both detectors must be set up as the matcher sets up its own, or the expected count no longer
  // applies.
  auto surf = cv::kor::features2d::SURF::create(100, 4, 3, false, false);
  size_t expected = 0;
  for (cv::Ptr<cv::Feature2D> detector : {cv::Ptr<cv::Feature2D>(akaze), cv::Ptr<cv::Feature2D>(surf)}) {
    std::vector<cv::KeyPoint> keys;
    cv::Mat desc;
    detector->detectAndCompute(image, cv::noArray(), keys, desc);
    for (const cv::KeyPoint& k : keys) {
      // The cast drops the fraction towards zero, so a corner at -0.5 becomes 0 and still fits,
      // while -1 does not.
      const int x = static_cast<int>(k.pt.x - 25.0f), y = static_cast<int>(k.pt.y - 25.0f);
      if (x >= 0 && y >= 0 && x + 50 <= image.cols && y + 50 <= image.rows) ++expected;
    }
  }
  ASSERT_GT(expected, 100u);
  // Matched against itself, each keypoint has its own descriptor at distance 0, so the cross-check
  // and the later filters have no reason to drop it.
  EXPECT_EQ(a.size(), expected);
  EXPECT_EQ(a, b);
}

TEST(FeatureMatcher, HomographyNeedsSevenPairs) {
  const cv::Matx33d H(1.1, 0.05, 12, -0.03, 0.95, -7, 1e-4, 2e-4, 1);
  Points a, b;
  for (int k = 0; k < 7; ++k) {
    // The factor 5 modulo 7 shuffles the rows (0, 5, 3, 1, 6, 4, 2), so the points do not lie on
    // one line, which would leave the homography undetermined.
    const cv::Point2f p(20.0f + 37 * k, 30.0f + 23 * ((k * 5) % 7));
    a.push_back(p);
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1);
    b.emplace_back(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
  }
  // An outlier among them is dropped, the rest kept in order.
  Points a8 = a, b8 = b;
  // H takes (100, 100) to about (123, 83), so a partner at (10, 190) is more than 150 pixels off.
  a8.insert(a8.begin() + 3, cv::Point2f(100, 100));
  b8.insert(b8.begin() + 3, cv::Point2f(10, 190));
  kor::FeatureMatcher::filterByHomography(a8, b8);
  EXPECT_EQ(a8, a);
  EXPECT_EQ(b8, b);
  Points a7 = a, b7 = b;
  kor::FeatureMatcher::filterByHomography(a7, b7);
  EXPECT_EQ(a7.size(), 7u);
  // With six pairs left the filter empties both lists, although every pair fits H exactly.
  a.pop_back();
  b.pop_back();
  kor::FeatureMatcher::filterByHomography(a, b);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

TEST(FeatureMatcher, PatchesMustFitAndCorrelate) {
  const cv::Mat image = smoothNoise({100, 100}, 4);
  struct Case {
    cv::Point2f point;
    bool kept;
  };
  // The patch corner is the point minus 25 with the fraction dropped, and the 50 pixels from there
  // must end within 100. At 75.9 the corner is 50 and the patch just fits; at 76.0 it is 51 and
  // the patch would end at 101.
  const Case cases[] = {
      {{24.5f, 50}, true},  {{25.0f, 50}, true},  {{24.0f, 50}, false}, {{50, 24.5f}, true},
      {{50, 23.9f}, false}, {{75.9f, 50}, true},  {{76.0f, 50}, false}, {{50, 75.5f}, true},
      {{50, 76.0f}, false}, {{-3, 50}, false},
  };
  for (const Case& c : cases) {
    Points a = {c.point}, b = {c.point};
    kor::FeatureMatcher::filterByPatchCorrelation(image, image, a, b);
    EXPECT_EQ(a.size(), c.kept ? 1u : 0u) << c.point;
    EXPECT_EQ(b.size(), a.size());
  }
  // The border applies to either image.
  Points a = {{50, 50}}, b = {{24.0f, 50}};
  kor::FeatureMatcher::filterByPatchCorrelation(image, image, a, b);
  EXPECT_TRUE(a.empty());
  // Stripes against stripes shifted by one column do not correlate.
  cv::Mat stripes(100, 100, CV_8U);
  // Columns alternate between 0 and 255. A shift by one swaps black and white and gives the
  // opposite pattern; a shift by two gives the same pattern again, so that pair is kept.
  for (int x = 0; x < 100; ++x) stripes.col(x).setTo(x % 2 ? 255 : 0);
  a = {{50, 50}};
  b = {{51, 50}};
  kor::FeatureMatcher::filterByPatchCorrelation(stripes, stripes, a, b);
  EXPECT_TRUE(a.empty());
  a = {{50, 50}};
  b = {{52, 50}};
  kor::FeatureMatcher::filterByPatchCorrelation(stripes, stripes, a, b);
  EXPECT_EQ(a.size(), 1u);
}

TEST(FeatureMatcher, DirectionConsensus) {
  // Zero displacement: every filter sees one angle and keeps every pair.
  Points a, b;
  for (int k = 0; k < 30; ++k) a.emplace_back(3.0f * k, 100.0f - k);
  b = a;
  Points a0 = a, b0 = b;
  // Works on copies, since the filter edits both lists in place and the result is compared with
  // the original.
  kor::FeatureMatcher::filterByDirectionConsensus(a0, b0);
  EXPECT_EQ(a0, a);
  // Twenty pairs moved by (5, 0) and three by (5, 40): at 220 pixels the 40
  // pixels turn the direction by about 10 degrees, and those three go.
  Points a1, b1, wantA;
  for (int k = 0; k < 23; ++k) {
    const cv::Point2f p(10.0f + k, 20.0f + 2 * k);
    a1.push_back(p);
    // The three odd pairs are spread through the list, so the check on a1 also shows that the
    // survivors keep their order.
    const bool odd = k == 4 || k == 11 || k == 19;
    b1.push_back(p + (odd ? cv::Point2f(5, 40) : cv::Point2f(5, 0)));
    if (!odd) wantA.push_back(p);
  }
  kor::FeatureMatcher::filterByDirectionConsensus(a1, b1);
  EXPECT_EQ(a1, wantA);
  ASSERT_EQ(b1.size(), a1.size());
  for (size_t k = 0; k < a1.size(); ++k) EXPECT_EQ(b1[k], a1[k] + cv::Point2f(5, 0));
  // Two equal groups: the lower angle wins (offset (0, 0): directions 0 and 90).
  Points a2 = {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, b2 = {{-10, 0}, {0, -10}, {-20, 0}, {0, -30}};
  // Directions run from b to a: a partner at (-10, 0) lies at 0 degrees and one at (0, -10) at 90.
  // Each direction has two pairs, and the two at 0 stay.
  kor::FeatureMatcher::filterByDirection(a2, b2, {0, 0});
  EXPECT_EQ(b2, (Points{{-10, 0}, {-20, 0}}));
  // A direction 4 degrees off the peak stays, 5 degrees goes.
  const float t4 = std::tan(4.0f * static_cast<float>(CV_PI) / 180), t5 = std::tan(5.2f * static_cast<float>(CV_PI) / 180);
  // Two pairs at exactly 0 degrees make the peak, so the other two are measured from there.
  Points a3 = {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, b3 = {{-100, 0}, {-100, 0}, {-100, -100 * t4}, {-100, -100 * t5}};
  kor::FeatureMatcher::filterByDirection(a3, b3, {0, 0});
  EXPECT_EQ(b3.size(), 3u);
}

TEST(FeatureMatcher, MarkerViewsOfAGeneratorFrameGiveMatchingRays) {
  // A 3840 x 1920 frame: its lens images are at least as fine as the marker
  // views (on a 1920 x 960 frame the views upsample them and about 91 % of
  // the pairs stay within 0.2 degrees).
  const int HH = 1920;
  korv::LensRig rig = korv::MakeRig(HH, 13, 3, 17);
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * HH / 2;
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(4096, 2048, 5), cv::Matx33d::eye());
  rigpairs::Rig truth = rigpairs::fromGenerator(13, 17);
  for (int i = 0; i < 2; ++i) {
    // The frame holds the two lens images side by side, so lens 1's centre is moved left by one
    // image width (1920) to count from its own image.
    truth.cx[i] = rig.lenses[i].cx - HH * i;
    truth.cy[i] = rig.lenses[i].cy;
    truth.radius[i] = rig.lenses[i].radius;
  }
  // The clones have rows without gaps. parallelRemap below gets a bare data pointer and the image
  // size but no row step, so a plain crop, which keeps the step of the whole frame, would be read
  // wrongly.
  cv::Mat images[2] = {frame(cv::Rect(0, 0, HH, HH)).clone(), frame(cv::Rect(HH, 0, HH, HH)).clone()};
  kor::FisheyeLens lenses[2];
  kor::LensAngles angles[2];
  for (int i = 0; i < 2; ++i) {
    lenses[i].fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(13));
    lenses[i].cx = truth.cx[i];
    lenses[i].cy = truth.cy[i];
    lenses[i].radius = truth.radius[i];
    lenses[i].refWidth = HH;
    lenses[i].refHeight = HH;
    lenses[i].lensType = 13;
    lenses[i].layout = 1;
    angles[i] = {truth.rx[i], truth.ry[i], truth.rz[i]};
  }
  const int W = 300, H = 400;
  const double fov = lenses[0].fov;
  int pairs = 0, close = 0;
  for (int lensA = 0; lensA < 2; ++lensA) {
    for (int j = 0; j < 6; ++j) {
      const cv::Mat view = kor::markerViewRotation(lensA, j);
      const int lensB = 1 - lensA;
      cv::Mat views[2];
      // Both lenses are rendered with the view rotation of lensA, so the same view pixel means the
      // same direction in either view.
      for (int lens : {lensA, lensB}) {
        std::unique_ptr<float[]> map(
            lenses[lens].getSideViewMap(angles[lens], HH, HH, W, H, 30, view, 180.0f * lens, 0));
        views[lens] = cv::Mat::zeros(H, W, CV_8UC3);
        kor::parallelRemap(images[lens].data, views[lens].data, map.get(), HH, HH, W, H, 3, 0);
      }
      kor::FeatureMatcher matcher;
      Points a, b, fa, fb;
      matcher.match(views[lensA], views[lensB], a, b);
      ASSERT_EQ(a.size(), b.size());
      // View size, angle, rotation and extra turn must be those the map was built with, or the
      // points land elsewhere in the lens image.
      kor::planeToFisheye(fa, a, lenses[lensA], angles[lensA], view, W, H, 30, 180.0f * lensA);
      kor::planeToFisheye(fb, b, lenses[lensB], angles[lensB], view, W, H, 30, 180.0f * lensB);
      for (size_t k = 0; k < fa.size(); ++k) {
        auto rayOf = [&](int lens, const cv::Point2f& p) {
          const double c[2] = {truth.cx[lens], truth.cy[lens]};
          const double r[3] = {truth.rx[lens], truth.ry[lens], truth.rz[lens]};
          // The half turn is on lens 0 here and on lens 1 in the maps. Only the turn between the
          // lenses counts, because turning both rays alike leaves the angle between them
          // unchanged.
          return referencefit::ray(p.x, p.y, c, truth.radius[lens], r, 13, fov, lens == 0 ? 180 : 0);
        };
        const Eigen::Vector3d ra = rayOf(lensA, fa[k]), rb = rayOf(lensB, fb[k]);
        // Rounding can lift the dot product of two equal directions just above 1, where acos gives
        // NaN and the pair would not count as close.
        const double degrees = std::acos(std::min(1.0, ra.normalized().dot(rb.normalized()))) * 180 / CV_PI;
        ++pairs;
        if (degrees <= 0.2) ++close;
      }
    }
  }
  // Without this, a matcher that finds nothing would pass the next check with 0 of 0.
  ASSERT_GT(pairs, 100);
  EXPECT_GE(close, pairs * 0.95) << close << " of " << pairs;
}

}  // namespace
