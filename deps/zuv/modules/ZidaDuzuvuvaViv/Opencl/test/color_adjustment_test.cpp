// The colour adjustment between lenses: its gain and mean kernels against
// host twins, and the whole object on a generated frame whose second lens is
// tinted.

#include <cmath>

#include "ZidaDuzuvuvaViv/Opencl/ColorAdjustment/OpenclColorAdjustment.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "ocl_test_util.h"

namespace {

namespace oca = kor::opencl_color_adjustment;
namespace ot = kor::opencl_template;
using kor_test::device;
using kor_test::host;

// Each lens brings one mean per panorama column, stored as W rows of one pixel, and the gains come
// back as two stacked halves of H rows. The loops recompute them on the host: a circular mean over
// 21 columns, then a vertical ramp for each lens.
TEST(OclColorAdjustment, GainRampsFollowTheSmoothedMeans) {
  KOR_REQUIRE_OPENCL();
  const int W = 40, H = 16;
  cv::Mat left(W, 1, CV_32FC3), right(W, 1, CV_32FC3);
  cv::RNG rng(4);
  rng.fill(left, cv::RNG::UNIFORM, 40.0, 200.0);
  rng.fill(right, cv::RNG::UNIFORM, 40.0, 200.0);
  // Bands without a measurement: a single one, and a run longer than the window.
  left.at<cv::Vec3f>(5) = cv::Vec3f(-1, -1, -1);
  // Rows 10 to 34 are 25 gaps against a window of 21, so columns 20 to 24 find no right-lens mean
  // at all.
  for (int x = 10; x < 35; ++x) right.at<cv::Vec3f>(x) = cv::Vec3f(-1, -1, -1);
  cv::UMat gains(2 * H, W, CV_32FC3, cv::Scalar::all(1.0));
  ASSERT_EQ(oca::getBGRAlpha(device(left), device(right), gains, 0, 1, W, H), 0);
  const cv::Mat g = host(gains);
  for (int x = 0; x < W; ++x) {
    cv::Vec3d L(0, 0, 0), R(0, 0, 0);
    int nl = 0, nr = 0;
    for (int k = -10; k <= 10; ++k) {
      // The panorama closes on itself, so the window wraps: x = 0 with k = -10 reads row 30. The
      // inner + W is needed because % keeps the sign of a negative operand.
      const int row = ((x + k) % W + W) % W;
      // A negative first channel marks a missing mean; it must stay out of both the sum and the
      // count.
      if (left.at<cv::Vec3f>(row)[0] >= 0) L += cv::Vec3d(left.at<cv::Vec3f>(row)), ++nl;
      if (right.at<cv::Vec3f>(row)[0] >= 0) R += cv::Vec3d(right.at<cv::Vec3f>(row)), ++nr;
    }
    for (int y = 0; y < H; ++y) {
      // The ramps run in opposite directions. With H = 16, a is 0 down to row 4 and reaches 11 at
      // row 15, while b is 11 at row 0 and 0 from row 11 on.
      const int a = std::max(0, y - H / 4), b = std::max(0, H - 1 - y - H / 4);
      for (int c = 0; c < 3; ++c) {
        double top = 1, bottom = 1;
        // Both lenses need a mean, otherwise the gains stay 1. With l = 120 and r = 80, m is 100:
        // at row 8, a = 4 gives 1 + 16 * (1 - 1.2) / 16 = 0.8, and b = 3 gives 1 + 12 * (1 - 0.8)
        // / 16 = 1.15.
        if (nl > 0 && nr > 0) {
          const double l = L[c] / nl, r = R[c] / nr, m = (l + r) / 2;
          top = std::max(0.0, 1 + a * 4 * (1 - l / m) / H);
          bottom = std::max(0.0, 1 + b * 4 * (1 - r / m) / H);
        }
        EXPECT_NEAR(g.at<cv::Vec3f>(y, x)[c], top, 1e-4) << x << " " << y;
        EXPECT_NEAR(g.at<cv::Vec3f>(H + y, x)[c], bottom, 1e-4) << x << " " << y;
      }
    }
  }
  // Column 22 sees no right-lens measurement in its whole window: gain 1.
  EXPECT_EQ(g.at<cv::Vec3f>(H / 2, 22), cv::Vec3f(1, 1, 1));
  EXPECT_EQ(g.at<cv::Vec3f>(H + H / 2, 22), cv::Vec3f(1, 1, 1));
}

TEST(OclColorAdjustment, MeansCountOnlyAgreeingOverlapPixels) {
  KOR_REQUIRE_OPENCL();
  const int W = 30, H = 60;  // a band of (60 / 20) / 2 = 1 row on each side
  cv::Mat left(H, W, CV_8UC3, cv::Scalar(100, 110, 120)), right(H, W, CV_8UC3, cv::Scalar(90, 100, 115));
  cv::Mat mask(H, W, CV_8UC1, cv::Scalar(255));
  // With a band of three rows, 90 pixels count towards row 10; including this one would move the
  // blue mean from 90 to 90 + 165 / 90 = 91.83, far beyond the tolerance.
  right.at<cv::Vec3b>(10, 3) = cv::Vec3b(255, 0, 0);  // far off: dropped by the second pass
  mask(cv::Rect(0, 40, W, 20)).setTo(0);               // rows without overlap
  // Starting at 0 lets the check of row 50 tell a written -1 from an untouched entry.
  cv::UMat lm = cv::UMat::zeros(H, 1, CV_32FC3), rm = cv::UMat::zeros(H, 1, CV_32FC3);
  ASSERT_EQ(oca::getMean(device(left), device(right), device(mask), lm, rm, 0, 0), 0);
  const cv::Mat l = host(lm), r = host(rm);
  EXPECT_NEAR(l.at<cv::Vec3f>(10)[0], 100, 1e-3);
  EXPECT_NEAR(r.at<cv::Vec3f>(10)[0], 90, 1e-3);  // the outlier did not count
  EXPECT_EQ(l.at<cv::Vec3f>(50), cv::Vec3f(-1, -1, -1));  // no counted pixel
  kor_test::LogCapture log;
  EXPECT_EQ(oca::getMean(cv::UMat(4, 4, CV_8UC4), cv::UMat(4, 4, CV_8UC4), device(mask), lm, rm, 0, 0), -5);
  // 24 is OpenCV's type number for CV_8UC4: depth 0 plus (4 - 1) * 8.
  EXPECT_NE(log.text().find("Not Support getMean type :24"), std::string::npos);
}

struct Rig {
  std::vector<cv::UMat> images;
  cv::UMat sphere, map, alpha0, alpha1;
  kor::OffsetParams params;
  int W = 256, H = 128;
};

// Builds the inputs of the adjustment from one rendered frame, with lens 1's B, G and R multiplied
// by `tint` and lens 0 left as rendered.
Rig tintedRig(const cv::Vec3d& tint) {
  const korv::LensRig rig = korv::MakeRig(192, 13, 3, 0);
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(768, 384, 5), cv::Matx33d::eye());
  Rig r;
  const int half = frame.cols / 2;
  for (int i = 0; i < 2; ++i) {
    cv::Mat lens = frame.colRange(i * half, (i + 1) * half).clone();
    if (i == 1) cv::multiply(lens, cv::Scalar(tint[0], tint[1], tint[2]), lens);
    r.images.push_back(device(lens));
  }
  r.sphere.create(r.H, r.W, CV_32FC3);
  // ASSERT macros return without a value, so a function returning a Rig has to use EXPECT.
  EXPECT_EQ(ot::getSphereMap(r.sphere), 0);
  r.map.create(2 * r.H, r.W, CV_32FC2);
  for (int i = 0; i < 2; ++i) {
    cv::UMat m = cv::UMat::zeros(r.H, r.W, CV_32FC2);
    // The rig's circles are in the side-by-side frame; each lens image is one half.
    const korv::Lens& lens = rig.lenses[i];
    EXPECT_EQ(ot::ocl_getMap(m, r.sphere, lens.cx - i * half, lens.cy, lens.radius, rig.lens_type, half, frame.rows,
                             r.W, r.H, cv::Mat(cv::Matx33f(rig.LensRotation(i)))),
              0);
    m.copyTo(r.map.rowRange(i * r.H, (i + 1) * r.H));
  }
  r.alpha0 = cv::UMat::zeros(r.H, r.W, CV_32F);
  EXPECT_EQ(ot::getLeftSphereAlpha(r.alpha0, r.sphere, 30.0f, 30.0f, rig.lens_type, 2, 0), 0);
  // The second weight is the complement of the first, so the two add up to 1 at every pixel.
  cv::subtract(cv::Scalar::all(1.0), r.alpha0, r.alpha1);
  r.params.setOffset(rig.OffsetText());
  return r;
}

// Mean absolute difference of the two lenses' (gained) colours where both blend.
double seamStep(const Rig& r, const cv::Mat& gains) {
  const cv::Mat maps = host(r.map), a0 = host(r.alpha0);
  std::vector<cv::Mat> pano(2);
  for (int i = 0; i < 2; ++i) {
    const cv::Mat img = host(r.images[i]);
    pano[i].create(r.H, r.W, CV_8UC3);
    const cv::Mat m = maps.rowRange(i * r.H, (i + 1) * r.H).clone();
    kor::parallelRemap(img.ptr<uint8_t>(), pano[i].ptr<uint8_t>(), m.ptr<float>(), img.cols, img.rows, r.W, r.H, 3, 1);
  }
  double sum = 0;
  int n = 0;
  for (int y = r.H / 4; y < 3 * r.H / 4; ++y)
    for (int x = 0; x < r.W; ++x) {
      const float a = a0.at<float>(y, x);
      // Keeps only pixels where both lenses have a real share; written as a negation, the test
      // drops a NaN weight too.
      if (!(a > 0.05f && a < 0.95f)) continue;
      for (int c = 0; c < 3; ++c) {
        // Without gains the factor is 1, so the steps before and after the adjustment come from
        // the same computation.
        const double g0 = gains.empty() ? 1 : gains.at<cv::Vec3f>(y, x)[c];
        const double g1 = gains.empty() ? 1 : gains.at<cv::Vec3f>(r.H + y, x)[c];
        sum += std::abs(g0 * pano[0].at<cv::Vec3b>(y, x)[c] - g1 * pano[1].at<cv::Vec3b>(y, x)[c]);
        ++n;
      }
    }
  // n counts channel samples, three per pixel. With no overlap the result is 0, which the lower
  // bound on `before` in the test would reject.
  return n ? sum / n : 0;
}

TEST(OclColorAdjustment, GainsHalveTheSeamStepOfATintedLens) {
  KOR_REQUIRE_OPENCL();
  Rig r = tintedRig({0.85, 0.9, 1.0});
  kor::OpenclColorAdjustment adjust;
  // The offset, sphere map, alphas and lens maps are all handed over before calculate(), and
  // getResult() then yields the gains in 2 * H rows, lens 0 first.
  adjust.setOffset(r.params);
  adjust.setSphereMap(r.sphere);
  adjust.setAlphas({r.alpha0, r.alpha1});
  adjust.setFisheye2SphereMap(r.map);
  adjust.calculate(r.images);
  cv::UMat result;
  adjust.getResult(result);
  ASSERT_EQ(result.size(), cv::Size(r.W, 2 * r.H));
  const cv::Mat gains = host(result);
  const double before = seamStep(r, cv::Mat()), after = seamStep(r, gains);
  EXPECT_GT(before, 2.0);
  EXPECT_LT(after, before / 2) << before << " -> " << after;
  // The tinted lens's blue is lifted and lens 0's lowered at the seam; green less so.
  double lift[3] = {0, 0, 0};
  int n = 0;
  for (int x = 0; x < r.W; ++x) {
    const cv::Vec3f g0 = gains.at<cv::Vec3f>(r.H / 2, x), g1 = gains.at<cv::Vec3f>(r.H + r.H / 2, x);
    // Gains of exactly 1 are taken as a column without a measurement, which would pull the
    // averages towards 1.
    if (g0 == cv::Vec3f(1, 1, 1)) continue;
    // The ratio should undo the tint. For blue means of 100 and 85, the ramps of the first test
    // give about 0.919 and 1.079 at row 64, a ratio of 1.174 against 1 / 0.85 = 1.176.
    for (int c = 0; c < 3; ++c) lift[c] += g1[c] / g0[c];
    ++n;
  }
  ASSERT_GT(n, 0);
  EXPECT_NEAR(lift[0] / n, 1 / 0.85, 0.06);
  EXPECT_NEAR(lift[1] / n, 1 / 0.9, 0.05);
  EXPECT_NEAR(lift[2] / n, 1.0, 0.04);

  // Images of another type leave every gain at 1 after one error line.
  kor_test::LogCapture log;
  adjust.calculate({cv::UMat(8, 8, CV_8UC4), cv::UMat(8, 8, CV_8UC4)});
  adjust.getResult(result);
  // countNonZero takes a single channel, so the three gains are laid out side by side before
  // comparing.
  EXPECT_EQ(cv::countNonZero(host(result).reshape(1) != 1.0f), 0);
  EXPECT_NE(log.text().find("unsupported lens image type"), std::string::npos);
}

}  // namespace
