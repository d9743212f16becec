// The seamless blender's maps: the two belts agree, the line maps invert each
// other, the composition equals a host clamped bilinear, and the conversions
// leave entries without source alone.

#include <cmath>

#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderUtils.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"
#include "ocl_test_util.h"

namespace {

namespace os = kor::opencl_seamless;
using kor_test::device;
using kor_test::host;

// Runs the OpenCL map steps one at a time on small grids, reads the results back and checks them
// on the host. The strip along the seam is built from either lens and compared, then its inverse
// is followed back to the starting panorama pixel. Merging and warping are checked against values
// worked out on the host, and the conversions edit a map in place. In the warp and conversion
// tests an x of 0 marks an entry without source.
constexpr int kW = 256, kH = 128, kLineW = 24, kLineH = 200;

cv::UMat sphere() {
  cv::UMat s(kH, kW, CV_32FC3);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(kor::opencl_template::getSphereMap(s), 0);
  return s;
}

double maxAbs(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  double m = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &m);
  return m;
}

// Lens 0 builds the left strip and lens 1 the right one with the same size and angle range; entry
// by entry both must name the same panorama position, or the two line images would show different
// content.
TEST(OclSeamlessMaps, BothBeltsOfTwoLensesAreOneStrip) {
  KOR_REQUIRE_OPENCL();
  cv::UMat left(kLineH, kLineW, CV_32FC2), right(kLineH, kLineW, CV_32FC2);
  ASSERT_EQ(os::getLeftSphere2LineMap(left, kW, kH, kLineW, kLineH, -200, 200, 0, 2, 0), 0);
  ASSERT_EQ(os::getRightSphere2LineMap(right, kW, kH, kLineW, kLineH, -200, 200, 1, 2, 0), 0);
  cv::Mat l = host(left), r = host(right);
  // x wraps at the panorama width: compare on the circle.
  double worst = 0;
  for (int y = 0; y < kLineH; ++y)
    for (int x = 0; x < kLineW; ++x) {
      double dx = std::fabs(l.at<cv::Vec2f>(y, x)[0] - r.at<cv::Vec2f>(y, x)[0]);
      // Positions 255.9 and 0.1 are 255.8 apart as numbers but only 0.2 on the circle of 256.
      dx = std::min(dx, kW - dx);
      worst = std::max({worst, dx, std::fabs(double(l.at<cv::Vec2f>(y, x)[1] - r.at<cv::Vec2f>(y, x)[1]))});
    }
  EXPECT_LT(worst, 1e-2);
  // The centre column lies on the seam circle x = 0 of the panorama frame.
  const cv::Vec2f p = l.at<cv::Vec2f>(kLineH / 2, (kLineW - 1) / 2);
  const cv::Vec3d d = kor_test::direction(p[0], p[1], kW, kH);
  EXPECT_NEAR(d[0], 0.0, 0.02);
}

TEST(OclSeamlessMaps, LineToSphereInvertsSphereToLineInsideTheBlendZone) {
  KOR_REQUIRE_OPENCL();
  const cv::UMat s = sphere();
  cv::UMat alpha = cv::UMat::zeros(kH, kW, CV_32F);
  ASSERT_EQ(os::getLeftSphereAlpha(alpha, s, 20.0f, 20.0f, 13, 2, 1), 0);
  // The fill of -7 marks entries the kernel did not write; the loop expects it wherever alpha is
  // exactly 0 or 1.
  cv::UMat line2sphere(kH, kW, CV_32FC2, cv::Scalar(-7, -7));
  ASSERT_EQ(os::getLeftLine2SphereMap(line2sphere, alpha, s, kLineW, kLineH, kW, kH, -200, 200, 0, 2, 0), 0);
  cv::UMat sphere2line(kLineH, kLineW, CV_32FC2);
  ASSERT_EQ(os::getLeftSphere2LineMap(sphere2line, kW, kH, kLineW, kLineH, -200, 200, 0, 2, 0), 0);
  const cv::Mat a = host(alpha), l2s = host(line2sphere), s2l = host(sphere2line);
  int zone = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float w = a.at<float>(y, x);
      const cv::Vec2f q = l2s.at<cv::Vec2f>(y, x);
      if (!(w > 0 && w < 1)) {
        EXPECT_EQ(q, cv::Vec2f(-7, -7)) << "written outside the zone at " << x << " " << y;
        continue;
      }
      ++zone;
      // Near the poles one line pixel covers many panorama columns.
      if (y < kH / 8 || y > kH - kH / 8) continue;
      // Positions at the ends of the strip or beyond them have no full counterpart in the inverse
      // map.
      if (q[1] < 1 || q[1] > kLineH - 2 || q[0] < 0 || q[0] > kLineW - 1) continue;
      // Back through the strip: the panorama pixel we started from.
      const int lx = static_cast<int>(std::lround(q[0])), ly = static_cast<int>(std::lround(q[1]));
      // The strip is read at whole pixels without interpolation, so only positions within 0.05 of
      // a pixel centre are followed back.
      if (std::fabs(q[0] - lx) > 0.05 || std::fabs(q[1] - ly) > 0.05) continue;
      const cv::Vec2f back = s2l.at<cv::Vec2f>(ly, lx);
      double dx = std::fabs(back[0] - x);
      dx = std::min(dx, kW - dx);
      EXPECT_LT(dx, 0.6) << x << " " << y;
      EXPECT_LT(std::fabs(back[1] - y), 0.6) << x << " " << y;
    }
  // More than 512 zone pixels, four per row on average, so the loop cannot pass because the blend
  // zone is empty.
  EXPECT_GT(zone, kH * 4);
}

TEST(OclSeamlessMaps, MergeIsAClampedBilinearSample) {
  KOR_REQUIRE_OPENCL();
  cv::Mat map0(9, 13, CV_32FC2), map1(7, 11, CV_32FC2);
  cv::RNG rng(9);
  // map0 holds positions in map1, whose last column is 10 and last row 6, so the random range
  // overshoots on both sides.
  rng.fill(map0, cv::RNG::UNIFORM, -2.0, 13.0);  // beyond both borders: clamped, no wrap
  rng.fill(map1, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::UMat merged(9, 13, CV_32FC2);
  ASSERT_EQ(os::mapMerge(device(map0), device(map1), merged, 13, 9, 11, 7), 0);
  cv::Mat expected(9, 13, CV_32FC2);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) {
      // A position of (12.4, 2.5) becomes u = 10: ix and nx are both 10 and fx is 0, so the border
      // column is repeated. Along y, 2.5 mixes rows 2 and 3 equally.
      const double u = std::min(std::max<double>(map0.at<cv::Vec2f>(y, x)[0], 0), 10.0);
      const double v = std::min(std::max<double>(map0.at<cv::Vec2f>(y, x)[1], 0), 6.0);
      const int ix = static_cast<int>(u), iy = static_cast<int>(v);
      const int nx = std::min(ix + 1, 10), ny = std::min(iy + 1, 6);
      const double fx = u - ix, fy = v - iy;
      for (int c = 0; c < 2; ++c)
        expected.at<cv::Vec2f>(y, x)[c] = static_cast<float>(
            (1 - fx) * (1 - fy) * map1.at<cv::Vec2f>(iy, ix)[c] + fx * (1 - fy) * map1.at<cv::Vec2f>(iy, nx)[c] +
            (1 - fx) * fy * map1.at<cv::Vec2f>(ny, ix)[c] + fx * fy * map1.at<cv::Vec2f>(ny, nx)[c]);
    }
  EXPECT_LT(maxAbs(host(merged), expected), 1e-5);
}

TEST(OclSeamlessMaps, SeamWarpFollowsTheFlowWhereTheLensWeighsLittle) {
  KOR_REQUIRE_OPENCL();
  // Four output pixels that differ in alpha and strip position. The warp moves the strip position
  // by flow times (1 - alpha), so the lens with the smaller weight gives way more.
  const int W = 4, H = 1, LW = 8, LH = 4;
  cv::Mat alpha = (cv::Mat_<float>(1, 4) << 0.0f, 1.0f, 0.5f, 0.25f);
  cv::Mat line2sphere(1, 4, CV_32FC2, cv::Scalar(2, 1));
  line2sphere.at<cv::Vec2f>(0, 3) = cv::Vec2f(2, 2);  // rows 2 and 3 of the strip
  cv::Mat flow(LH, LW, CV_32FC2, cv::Scalar(2, 0));
  cv::Mat f2l(LH, LW, CV_32FC2);
  // Linear in x, so interpolation is exact: position 3.5 reads 0.1 + 0.35 = 0.45.
  for (int y = 0; y < LH; ++y)
    for (int x = 0; x < LW; ++x) f2l.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f + 0.1f * x, 0.5f);
  f2l.at<cv::Vec2f>(1, 4) = cv::Vec2f(0, 0.5f);  // a neighbour without source
  // Two stacked maps of one row each; the 9s reveal which entries were written. The last argument,
  // 1, selects lens 1 and so the second row.
  cv::UMat stacked(2 * H, W, CV_32FC2, cv::Scalar(9, 9));
  ASSERT_EQ(os::getLeftLineSphereMap(device(f2l), device(flow), device(alpha), device(line2sphere), stacked, LW, LH,
                                     W, H, 1),
            0);
  const cv::Mat m = host(stacked);
  EXPECT_EQ(m.at<cv::Vec2f>(0, 0), cv::Vec2f(9, 9));  // lens 0's rows untouched
  EXPECT_EQ(m.at<cv::Vec2f>(1, 0), cv::Vec2f(9, 9));  // alpha exactly 0
  EXPECT_EQ(m.at<cv::Vec2f>(1, 1), cv::Vec2f(9, 9));  // alpha exactly 1
  // The position falls exactly on column 3, yet the sourceless neighbour in column 4 is enough to
  // leave the pixel alone.
  EXPECT_EQ(m.at<cv::Vec2f>(1, 2), cv::Vec2f(9, 9));  // u = 2 + 2 * 0.5 = 3: next to the sourceless entry
  EXPECT_NEAR(m.at<cv::Vec2f>(1, 3)[0], 0.1f + 0.1f * 3.5f, 1e-5);  // u = 2 + 2 * 0.75
}

TEST(OclSeamlessMaps, ConversionsSkipEntriesWithoutSource) {
  KOR_REQUIRE_OPENCL();
  cv::Mat m(3, 2, CV_32FC2);
  for (int y = 0; y < 3; ++y) {
    m.at<cv::Vec2f>(y, 0) = cv::Vec2f(0.0f, 0.3f);
    m.at<cv::Vec2f>(y, 1) = cv::Vec2f(0.6f, 0.3f);
  }
  struct Case {
    bool is57K, isLeft;
    float x;
  };
  // Expected x for an input of 0.6 and an offset of 0.01: unchanged scale gives 0.61, the left
  // 5.7K half doubles to 1.21, and the right one doubles and subtracts 1, giving 0.21.
  for (const Case& c : {Case{false, false, 0.6f + 0.01f}, Case{true, true, 1.2f + 0.01f}, Case{true, false, 0.2f + 0.01f}}) {
    // The conversion works in place, so each case starts from a fresh upload.
    cv::UMat u = device(m);
    ASSERT_EQ(os::changeMapForOpenGL(u, c.is57K, c.isLeft, 0.01f, 0.02f), 0);
    const cv::Mat h = host(u);
    EXPECT_EQ(h.at<cv::Vec2f>(1, 0), cv::Vec2f(0.0f, 0.3f));
    EXPECT_NEAR(h.at<cv::Vec2f>(1, 1)[0], c.x, 1e-6);
    EXPECT_NEAR(h.at<cv::Vec2f>(1, 1)[1], 0.32f, 1e-6);
  }
  cv::UMat steadix = device(m);
  // Halves x so that both lenses fit side by side: even rows stay in the left half, 0.6 / 2 = 0.3,
  // and odd rows move to the right half, 0.3 + 0.5 = 0.8.
  ASSERT_EQ(os::changeFisheye2SphereMapForSteadix(steadix), 0);
  const cv::Mat s = host(steadix);
  EXPECT_FLOAT_EQ(s.at<cv::Vec2f>(0, 1)[0], 0.3f);   // lens 0
  EXPECT_FLOAT_EQ(s.at<cv::Vec2f>(1, 1)[0], 0.8f);   // odd rows: the middle one is lens 1
  EXPECT_EQ(s.at<cv::Vec2f>(2, 0), cv::Vec2f(0.0f, 0.3f));
}

}  // namespace
