// The template blender's fixed geometry on the device against host
// references: the panorama directions, the stitching library's own lens map,
// and the alpha, index and VR180 formulas at chosen directions.

#include <cmath>

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ocl_test_util.h"

namespace {

namespace ot = kor::opencl_template;
using kor_test::device;
using kor_test::host;

cv::UMat sphereMap(int width, int height) {
  cv::UMat map(height, width, CV_32FC3);
  EXPECT_EQ(ot::getSphereMap(map), 0);
  return map;
}

// A "sphere map" of chosen directions, one per column of a single row.
cv::UMat directions(const std::vector<cv::Vec3d>& dirs) {
  cv::Mat m(1, static_cast<int>(dirs.size()), CV_32FC3);
  for (size_t i = 0; i < dirs.size(); ++i) {
    const cv::Vec3d d = cv::normalize(dirs[i]);
    m.at<cv::Vec3f>(0, static_cast<int>(i)) = cv::Vec3f(d[0], d[1], d[2]);
  }
  return device(m);
}

// The direction `degrees` from +x toward +y, at height z (then normalised).
cv::Vec3d fromX(double degrees, double z = 0) {
  const double a = degrees * M_PI / 180;
  const double s = std::sqrt(1 - z * z);
  return {s * std::cos(a), s * std::sin(a), z};
}

TEST(OclTemplateMaps, SphereMapHoldsThePanoramaDirections) {
  KOR_REQUIRE_OPENCL();
  const int W = 64, H = 33;
  const cv::Mat m = host(sphereMap(W, H));
  for (int x = 0; x < W; x += 7) {
    EXPECT_NEAR(m.at<cv::Vec3f>(0, x)[2], 1.0f, 1e-6);
    EXPECT_NEAR(m.at<cv::Vec3f>(H - 1, x)[2], -1.0f, 1e-6);
  }
  const cv::Vec3f middle = m.at<cv::Vec3f>(H / 2, W / 2);  // phi = pi on the equator: -x
  EXPECT_NEAR(middle[0], -1.0f, 1e-6);
  EXPECT_NEAR(middle[1], 0.0f, 1e-6);
  EXPECT_NEAR(middle[2], 0.0f, 1e-6);
  for (int y = 0; y < H; y += 5)
    for (int x = 0; x < W; x += 9) {
      const cv::Vec3d d = kor_test::direction(x, y, W, H);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.at<cv::Vec3f>(y, x)[c], d[c], 2e-6) << x << " " << y;
    }
}

TEST(OclTemplateMaps, LensMapEqualsTheStitchingLibrarysMap) {
  KOR_REQUIRE_OPENCL();
  const int W = 256, H = 128, size = 960;
  const cv::UMat sphere = sphereMap(W, H);
  const cv::Mat directionsHost = host(sphere);
  cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
  kor::rotateY(90.0f, rotation.ptr<float>());
  kor::rotateZ(30.0f, rotation.ptr<float>());
  for (int lensType : {13, 15, 21, 27, 33, 41}) {
    cv::UMat map = cv::UMat::zeros(H, W, CV_32FC2);
    ASSERT_EQ(ot::ocl_getMap(map, sphere, 470.5f, 481.25f, 455.0f, lensType, size, size, W, H, rotation), 0);
    cv::Mat reference(H, W, CV_32FC2);
    kor::getFisheyeMapFromDirections(reference, directionsHost, 470.5f, 481.25f, 455.0f, lensType, size, size, W, H,
                                     rotation);
    const cv::Mat got = host(map);
    int off = 0, covered = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const cv::Vec2f a = got.at<cv::Vec2f>(y, x), b = reference.at<cv::Vec2f>(y, x);
        covered += b[0] > 0;
        if (std::abs(a[0] - b[0]) > 1e-4 || std::abs(a[1] - b[1]) > 1e-4) ++off;
      }
    EXPECT_GT(covered, W * H / 3) << lensType;
    // Only pixels at the very rim of the field of view may fall on the other side.
    EXPECT_LE(off, W * H / 1000) << lensType;
  }
}

TEST(OclTemplateMaps, FlipAndSideBySideConversionLeaveEntriesWithoutSource) {
  KOR_REQUIRE_OPENCL();
  cv::Mat m(5, 2, CV_32FC2);
  for (int y = 0; y < 5; ++y) {
    m.at<cv::Vec2f>(y, 0) = cv::Vec2f(0.0f, 0.25f);
    m.at<cv::Vec2f>(y, 1) = cv::Vec2f(0.75f, 0.5f);
  }
  cv::UMat flipped = device(m);
  ASSERT_EQ(ot::flipLeftMap(flipped), 0);
  cv::Mat f = host(flipped);
  EXPECT_EQ(f.at<cv::Vec2f>(0, 0), cv::Vec2f(0.0f, 0.25f));
  EXPECT_FLOAT_EQ(f.at<cv::Vec2f>(0, 1)[0], -0.25f);

  cv::UMat converted = device(m);
  ASSERT_EQ(ot::convertFisheye2SphereMap_4KTo57K(converted), 0);
  const cv::Mat c = host(converted);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(c.at<cv::Vec2f>(y, 0), cv::Vec2f(0.0f, 0.25f)) << y;
    // Five rows: the middle one (row 2) belongs to lens 1.
    EXPECT_FLOAT_EQ(c.at<cv::Vec2f>(y, 1)[0], y < 2 ? 1.5f : 0.5f) << y;
    EXPECT_FLOAT_EQ(c.at<cv::Vec2f>(y, 1)[1], 0.5f);
  }
}

TEST(OclTemplateMaps, LensAlphaRampsAcrossTheSeam) {
  KOR_REQUIRE_OPENCL();
  // Lens 1 of two looks along +x; its ramp runs from 85 to 95 degrees off +x.
  const std::vector<cv::Vec3d> dirs = {fromX(80), fromX(90), fromX(96), fromX(88, -0.5), fromX(-88, -0.5)};
  const cv::UMat sphere = directions(dirs);
  auto alphaOf = [&](int lensType) {
    cv::UMat alpha = device(cv::Mat(1, static_cast<int>(dirs.size()), CV_32F, cv::Scalar(0.77)));
    EXPECT_EQ(ot::getLeftSphereAlpha(alpha, sphere, 10.0f, 2.0f, lensType, 2, 1), 0);
    return host(alpha);
  };
  const cv::Mat narrowing = alphaOf(13), plain = alphaOf(41);
  EXPECT_FLOAT_EQ(plain.at<float>(0), 1.0f);
  EXPECT_NEAR(plain.at<float>(1), 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(plain.at<float>(2), 0.77f);  // beyond the ramp: untouched
  // At z = -0.5 the half-width shrinks from 5 toward 1 degree for type 13
  // (b = 3); type 41 keeps b = 5. Both halves of the longitudes agree.
  for (int i : {3, 4}) {
    const double theta = std::acos(cv::normalize(dirs[i])[0]) * 180 / M_PI;  // off +x
    EXPECT_NEAR(narrowing.at<float>(i), 1.0 - (theta - 87.0) / 6.0, 2e-4) << i;
    EXPECT_NEAR(plain.at<float>(i), 1.0 - (theta - 85.0) / 10.0, 2e-4) << i;
  }
}

TEST(OclTemplateMaps, SecondAlphaFormNarrowsInsideTheLatitudeBand) {
  KOR_REQUIRE_OPENCL();
  // Two lenses, lens index 1: inside the band the half-width is the specific
  // angle in one half of the longitudes, the plain one in the other.
  const std::vector<cv::Vec3d> dirs = {fromX(88), fromX(-88)};
  const cv::UMat sphere = directions(dirs);
  cv::UMat alpha = cv::UMat::zeros(1, 2, CV_32F);
  const float s42 = static_cast<float>(std::sin(42 * M_PI / 180));
  ASSERT_EQ(ot::getLeftSphereAlpha(alpha, sphere, 10.0f, 10.0f, 4.0f, -s42, s42, 41, 2, 1), 0);
  const cv::Mat a = host(alpha);
  // -88 degrees lies in the shifted half 0..180 (b = 4), +88 in the other (b = 5).
  EXPECT_NEAR(a.at<float>(1), 1.0 - (88.0 - 86.0) / 8.0, 2e-4);
  EXPECT_NEAR(a.at<float>(0), 1.0 - (88.0 - 85.0) / 10.0, 2e-4);
}

TEST(OclTemplateMaps, AlphaIndexSetsOneBitPerCoveringLens) {
  KOR_REQUIRE_OPENCL();
  cv::Mat stack = cv::Mat::zeros(2, 3, CV_32F);  // two lenses of 1 x 3
  stack.at<float>(0, 0) = 0.0001f;                // lens 0 only
  stack.at<float>(0, 2) = 0.5f;                   // both
  stack.at<float>(1, 2) = 0.5f;
  stack.at<float>(1, 1) = 0.0f;                   // none
  cv::UMat index;
  ASSERT_EQ(ot::getAlphaIndex(device(stack), index, 3, 1, 2), 0);
  const cv::Mat i = host(index);
  EXPECT_EQ(i.at<uchar>(0, 0), 1);
  EXPECT_EQ(i.at<uchar>(0, 1), 0);
  EXPECT_EQ(i.at<uchar>(0, 2), 3);
}

TEST(OclTemplateMaps, Vr180MaskFadesBetween72And90Degrees) {
  KOR_REQUIRE_OPENCL();
  const int W = 360, H = 181;  // one degree per column; row 90 is the equator
  cv::UMat mask;
  ASSERT_EQ(ot::getVR180MaskAlpha(mask, sphereMap(W, H)), 0);
  const cv::Mat m = host(mask);
  EXPECT_NEAR(m.at<float>(90, 180), 1.0f, 1e-5);
  EXPECT_NEAR(m.at<float>(90, 260), 0.6275f, 2e-4);
  EXPECT_NEAR(m.at<float>(90, 265), 0.1150f, 2e-4);
  EXPECT_NEAR(m.at<float>(90, 100), 0.6275f, 2e-4);
  EXPECT_EQ(m.at<float>(90, W / 4), 0.0f);
  EXPECT_EQ(m.at<float>(90, 3 * W / 4), 0.0f);
  EXPECT_EQ(m.at<float>(90, 10), 0.0f);
}

}  // namespace
