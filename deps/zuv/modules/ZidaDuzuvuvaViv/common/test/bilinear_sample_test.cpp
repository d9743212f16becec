// The clamped bilinear sampler against a double-precision evaluation of
// the function it samples.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/common/BilinearSample.h"

namespace {

// The image holds bilinear functions, which bilinear interpolation
// reproduces exactly: the sample equals the function at the clamped point.
double f(int c, double x, double y) { return c == 0 ? 2 + 1.5 * x - 0.5 * y + 0.25 * x * y : 10 - x * y; }

double reference(const cv::Mat& m, double x, double y, int c) {
  return f(c, std::min(std::max(x, 0.0), m.cols - 1.0), std::min(std::max(y, 0.0), m.rows - 1.0));
}

TEST(BilinearSample, MatchesDoubleEvaluationInsideOnAndPastEveryEdge) {
  cv::Mat m(5, 7, CV_32FC2);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<cv::Vec2f>(y, x) = cv::Vec2f(float(f(0, x, y)), float(f(1, x, y)));
  const cv::Point2f points[] = {{2.25f, 1.75f}, {0, 0}, {6, 4}, {6, 2.5f}, {3.5f, 4}, {-3, 2.2f},
                                {9, 1.1f},      {2.7f, -1}, {1.3f, 8}, {-2, -2}, {20, 20}, {6.999f, 3.999f}};
  for (const cv::Point2f& p : points) {
    float out[2];
    kor::bilinearSample(m, p, out, 2);
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(out[c], reference(m, p.x, p.y, c), 1e-4) << p << " channel " << c;
  }
  // Corners and the far edges read the edge pixels exactly.
  float out[2];
  kor::bilinearSample(m, {100, 100}, out, 2);
  EXPECT_EQ(out[0], m.at<cv::Vec2f>(4, 6)[0]);
  EXPECT_EQ(out[1], m.at<cv::Vec2f>(4, 6)[1]);
  kor::bilinearSample(m, {-5, -5}, out, 2);
  EXPECT_EQ(out[0], m.at<cv::Vec2f>(0, 0)[0]);
}

}  // namespace
