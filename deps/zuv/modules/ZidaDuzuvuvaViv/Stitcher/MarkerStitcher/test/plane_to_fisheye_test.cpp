// Marker view pixels back to lens pixels, against the view maps.

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/MarkerStitcher.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/PlaneToFisheye.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "generator/camera_rig.h"

namespace {

// The centre and radius are in pixels of the lens's own 960 x 960 image, not of the two-lens
// frame.
kor::FisheyeLens lensOf(int lensType, float cx, float cy, float radius) {
  kor::FisheyeLens lens;
  lens.fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  lens.cx = cx;
  lens.cy = cy;
  lens.radius = radius;
  lens.refWidth = 960;
  lens.refHeight = 960;
  lens.lensType = lensType;
  lens.layout = 1;
  return lens;
}

const cv::Mat kIdentity = cv::Mat::eye(3, 3, CV_32F);

TEST(PlaneToFisheye, ViewCentreLooksAlongTheLensAxis) {
  const kor::FisheyeLens lens = lensOf(13, 481.5f, 477.25f, 465.6f);
  std::vector<cv::Point2f> out;
  // Pixel (150, 200) is the middle of the 300 x 400 view; identity view, default angles and no
  // extra turn leave the lens axis as its direction.
  kor::planeToFisheye(out, {{150, 200}}, lens, {}, kIdentity, 300, 400, 30, 0);
  ASSERT_EQ(out.size(), 1u);
  // theta = 0: r = P(0) R / P(105), a little off the centre for this lens.
  const double r0 = -0.0028074 * 465.6 / ZidaDuzuvuvaViv::EvaluateLensPolynomial(105, 13);
  // The small shift is expected wholly in x, as for an azimuth of 0; y stays on the circle's
  // centre.
  EXPECT_NEAR(out[0].x, 481.5 + r0, 1e-3);
  EXPECT_NEAR(out[0].y, 477.25, 1e-3);
}

TEST(PlaneToFisheye, EmptyInputAndOrder) {
  const kor::FisheyeLens lens = lensOf(13, 480, 480, 465);
  // The output starts with a leftover point, so an empty result proves that old contents are
  // dropped even when there is no input.
  std::vector<cv::Point2f> out = {{1, 2}};
  kor::planeToFisheye(out, {}, lens, {}, kIdentity, 300, 400, 30, 0);
  EXPECT_TRUE(out.empty());
  const std::vector<cv::Point2f> points = {{10, 20}, {290, 30}, {150, 390}};
  std::vector<cv::Point2f> forward, backward;
  kor::planeToFisheye(forward, points, lens, {}, kIdentity, 300, 400, 30, 0);
  // Reversing the input must reverse the output exactly: each result depends on its own point and
  // keeps its place.
  kor::planeToFisheye(backward, {points.rbegin(), points.rend()}, lens, {}, kIdentity, 300, 400, 30, 0);
  ASSERT_EQ(forward.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(forward[i], backward[2 - i]);
  // Rules out a mapping that sends the points to one place, which would satisfy the order check as
  // well.
  EXPECT_NE(forward[0], forward[1]);
}

TEST(PlaneToFisheye, InvertsTheTwelveMarkerViewMaps) {
  // The marker views of a two-lens rig: six per lens along the seam, each
  // 300 x 400 pixels with view angle 30, rendered with an extra turn of
  // 180 degrees times the lens index.
  const korv::LensRig rig = korv::MakeRig(960, 13, 3, 17);
  kor::FisheyeLens lenses[2];
  kor::LensAngles angles[2];
  for (int i = 0; i < 2; ++i) {
    // The generator gives centres in the whole frame, so lens 1 loses 960 to become relative to
    // its own half.
    lenses[i] = lensOf(13, rig.lenses[i].cx - 960 * i, rig.lenses[i].cy, 0.97f * 480);
    angles[i] = {rig.lenses[i].rot_x, rig.lenses[i].rot_y, rig.lenses[i].rot_z};
  }
  const int W = 300, H = 400;
  for (int lensA = 0; lensA < 2; ++lensA) {
    for (int j = 0; j < 6; ++j) {
      const cv::Mat view = kor::markerViewRotation(lensA, j);
      // Both lenses are rendered into the same view, first the marker's own lens and then the
      // opposite one, because a marker compares the two.
      for (int lens : {lensA, 1 - lensA}) {
        // The map comes back as a raw array that the caller frees; the array form of unique_ptr
        // releases it on each pass.
        std::unique_ptr<float[]> map(
            lenses[lens].getSideViewMap(angles[lens], 960, 960, W, H, 30, view, 180.0f * lens, 0));
        std::vector<cv::Point2f> viewPoints, want;
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            const float* e = &map[(static_cast<size_t>(y) * W + x) * 2];
            // A zero pair means the lens has no pixel for this view point, so there is nothing to
            // invert.
            if (e[0] == 0 && e[1] == 0) continue;
            viewPoints.emplace_back(static_cast<float>(x), static_cast<float>(y));
            want.emplace_back(e[0], e[1]);
          }
        }
        // More than 60000 of the 120000 view pixels must be covered, so that the error below is
        // not judged on a handful of points.
        ASSERT_GT(viewPoints.size(), static_cast<size_t>(W * H / 2)) << "marker " << 6 * lensA + j;
        std::vector<cv::Point2f> got;
        // Angles, view rotation, view angle and extra turn must equal those given to
        // getSideViewMap; otherwise the two sides describe different geometry.
        kor::planeToFisheye(got, viewPoints, lenses[lens], angles[lens], view, W, H, 30, 180.0f * lens);
        double worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, cv::norm(got[k] - want[k]));
        // The largest error counts, not the average: one pixel off by a hundredth or more fails
        // the marker.
        EXPECT_LT(worst, 0.01) << "marker " << 6 * lensA + j << " lens " << lens;
      }
    }
  }
}

}  // namespace
