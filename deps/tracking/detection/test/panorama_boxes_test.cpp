// Boxes compared across the panorama's seam, and their solid angle.

#include "detection/panorama_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Generalized IoU of two boxes on a plane (no seam), as usually written.
double TextbookGIoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  const double cw = std::max(a.br().x, b.br().x) - std::min(a.x, b.x);
  const double ch = std::max(a.br().y, b.br().y) - std::min(a.y, b.y);
  return inter / uni - (cw * ch - uni) / (cw * ch);
}

TEST(PanoramaBoxes, IoUAcrossTheSeam) {
  const int W = 2000;
  struct Case {
    cv::Rect2d a, b;
    double iou;
  } cases[] = {
      {{0, 50, 10, 20}, {W - 5, 50, 10, 20}, 1.0 / 3},  // overlap by 5 across the seam
      {{W - 5, 50, 10, 20}, {0, 50, 10, 20}, 1.0 / 3},
      {{0, 50, 10, 20}, {10, 50, 10, 20}, 0},             // touching
      {{0, 50, 10, 20}, {0, 70, 10, 20}, 0},
      {{100, 100, 40, 40}, {100, 100, 40, 40}, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.iou, bva::panoramaIoU(c.a, c.b, W), 1e-12) << c.a << " " << c.b;
}

TEST(PanoramaBoxes, GIoUIsTheTextbookFormulaAfterTheSeam) {
  const int W = 1000;
  const cv::Rect2d pairs[][2] = {{{10, 10, 50, 30}, {30, 20, 50, 60}},
                                 {{10, 10, 20, 20}, {200, 300, 10, 10}},
                                 {{0, 0, 40, 40}, {0, 0, 40, 40}}};
  for (const auto& p : pairs) EXPECT_NEAR(TextbookGIoU(p[0], p[1]), bva::panoramaGIoU(p[0], p[1], W), 1e-12);
  // Across the seam it equals the plain formula with one box moved by W.
  const cv::Rect2d a(-10, 10, 40, 20), b(W - 20, 15, 30, 30);
  EXPECT_NEAR(TextbookGIoU(a + cv::Point2d(W, 0), b), bva::panoramaGIoU(a, b, W), 1e-12);
  // Distant boxes score below 0; an empty box encloses only the other.
  EXPECT_LT(bva::panoramaGIoU({0, 0, 10, 10}, {400, 0, 10, 10}, W), -0.9);
  EXPECT_NEAR(0.0, bva::panoramaGIoU({0, 0, 0, 0}, {50, 50, 10, 10}, W), 1e-12);
}

TEST(PanoramaBoxes, SphericalAreaOfTheWholePanoramaIsFourPi) {
  EXPECT_NEAR(4 * CV_PI, bva::sphericalArea({0, 0, 2048, 1024}, 2048, 1024), 1e-9);
  // The upper half is a hemisphere; a band at the pole covers less than one at the horizon.
  EXPECT_NEAR(2 * CV_PI, bva::sphericalArea({0, 0, 2048, 512}, 2048, 1024), 1e-9);
  EXPECT_LT(bva::sphericalArea({0, 0, 100, 50}, 2048, 1024), bva::sphericalArea({0, 487, 100, 50}, 2048, 1024));
}

}  // namespace
