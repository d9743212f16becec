// Set-up of the CPU seamless blender: the seam alpha, the belt maps and
// their inverse, the clipping of the fisheye-to-line maps, replaced map
// stacks, the getters and the arguments the dynamic stitcher receives.

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace {

// One pixel covers half a degree: 720 columns span 360 degrees and 360 rows span 180.
constexpr int kW = 720, kH = 360;

// Opens the maps the set-up writes so a test can plant its own.
class Probe : public kor::SeamlessBlenderNV12 {
 public:
  cv::Mat& leftFisheye2Line() { return leftFisheye2Line_; }
  cv::Mat& rightFisheye2Line() { return rightFisheye2Line_; }
};

// The setters run before init, which gets a 1024 x 512 two-lens offset. A failed init is reported
// but the blender is still returned, so the calling test goes on.
std::unique_ptr<Probe> makeBlender(int lensType, int outputWidth = kW, int layout = 1, bool keepAll = false) {
  auto b = std::make_unique<Probe>();
  b->setBlenderType(4);
  b->setStitchMode(4);
  b->setScaleLevel(0);
  b->setInputLayout(layout);
  b->setKeepAllSegments(keepAll);
  b->setOutputSize(outputWidth, outputWidth / 2);
  EXPECT_EQ(b->init(seamtest::twoLensOffset(512, lensType)), 0);
  return b;
}

// Horizontal distance on the panorama, across the wrap.
float wrappedDx(float a, float b, int W) {
  // Example for W = 720: columns 1 and 719 differ by 718 directly but by 720 - 718 = 2 across the
  // wrap. Both inputs must lie within 0..W, or the second distance could turn negative.
  float d = std::fabs(a - b);
  return std::min(d, static_cast<float>(W) - d);
}

TEST(SeamlessSetup, SeamAlphaRampsFrom82To98Degrees) {
  auto b = makeBlender(2);
  cv::Mat left, right;
  b->getLeftAlpha(left);
  b->getRightAlpha(right);
  ASSERT_EQ(left.size(), cv::Size(kW, kH));
  const cv::Mat& dirs = b->sphereMap();
  double worst = 0;
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      // The angle from the +x axis is the arc cosine of the direction's x. Rounding can push x
      // slightly past 1, where acos returns NaN; std::max below would then keep the old worst
      // value and the pixel would go unchecked, hence the clamp.
      const double d = std::acos(std::max(-1.0, std::min(1.0, double(dirs.at<cv::Vec3f>(i, j)[0])))) * 180 / M_PI;
      const double expected = d <= 82 ? 1.0 : d >= 98 ? 0.0 : 1.0 - (d - 82) / 16;
      worst = std::max(worst, std::fabs(left.at<float>(i, j) - expected));
      ASSERT_FLOAT_EQ(right.at<float>(i, j), 1.0f - left.at<float>(i, j));
    }
  EXPECT_LT(worst, 1e-4);
}

TEST(SeamlessSetup, NarrowLensTypesNarrowTheRampAtTheNadir) {
  // Row kH - 2, column 0: 89.50 degrees from +x, z = -0.99996.
  struct Case {
    int lensType;
    float alpha;
  };
  // The full ramp gives 1 - (89.5 - 82) / 16 = 0.5313 here. The 0.7505 of types 13 and 17 agrees
  // with a ramp about 2 degrees wide centred on 90: 0.5 + 0.5 / 2 = 0.75.
  for (const Case c : {Case{13, 0.7505f}, Case{17, 0.7505f}, Case{2, 0.5313f}}) {
    auto b = makeBlender(c.lensType);
    cv::Mat left;
    b->getLeftAlpha(left);
    EXPECT_NEAR(left.at<float>(kH - 2, 0), c.alpha, 2e-3) << c.lensType;
    // Near the zenith the ramp keeps its full width.
    EXPECT_NEAR(left.at<float>(1, 0), 0.5313f, 2e-3) << c.lensType;
  }
}

TEST(SeamlessSetup, BeltsAreCoRegisteredAndInvertible) {
  auto b = makeBlender(2);
  // The 1079 steps between 1080 rows, at 0.3707 degrees each, make 400 degrees: one full turn plus
  // a 40 degree overlap. The radius is 180 / pi / 0.3707 = 154.56, which makes one row step an arc
  // of length 1.
  EXPECT_NEAR(b->addAngle(), 0.37071362f, 1e-6);
  EXPECT_NEAR(b->cylinderRadius(), 154.55537f, 1e-3);
  const cv::Mat& l = b->leftSphere2LineMap();
  const cv::Mat& r = b->rightSphere2LineMap();
  ASSERT_EQ(l.size(), cv::Size(60, 1080));
  float worst = 0;
  for (int i = 0; i < l.rows; ++i)
    for (int j = 0; j < l.cols; ++j) {
      const cv::Vec2f a = l.at<cv::Vec2f>(i, j), c = r.at<cv::Vec2f>(i, j);
      worst = std::max({worst, wrappedDx(a[0], c[0], kW), std::fabs(a[1] - c[1])});
    }
  EXPECT_LT(worst, 1e-3f);
  // Row 540, column 30 lies 0.185 degrees along the seam and half a column
  // across it from the zenith: 0.262 degrees, 0.523 panorama rows.
  EXPECT_NEAR(l.at<cv::Vec2f>(540, 30)[1], 0.5234f, 2e-3);

  // The line-to-sphere map is the inverse inside the blend zone.
  cv::Mat alpha;
  b->getLeftAlpha(alpha);
  cv::Mat pos = b->line2SphereMap();
  cv::Mat lx, ly;
  cv::Mat planes[2];
  cv::split(l, planes);
  cv::Mat back[2];
  // The planes hold the panorama column and row of each belt cell. Reading them at the belt
  // position of a panorama pixel must give back that pixel's own j and i.
  for (int k = 0; k < 2; ++k) cv::remap(planes[k], back[k], pos, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  int checked = 0;
  float worstBack = 0;
  for (int i = 0; i < kH; ++i)
    for (int j = 4; j < kW - 4; ++j) {
      // Only pixels where both lenses contribute are checked. Directions with |z| of 0.9 or more
      // are skipped: near the poles a tiny angle spans many columns, so a column error says little
      // there.
      const float a = alpha.at<float>(i, j);
      if (!(a > 0 && a < 1) || std::fabs(b->sphereMap().at<cv::Vec3f>(i, j)[2]) >= 0.9f) continue;
      // Belt cells that straddle the wrap of x mix both ends; skip them.
      if (back[0].at<float>(i, j) < 2 || back[0].at<float>(i, j) > kW - 2) continue;
      worstBack = std::max({worstBack, wrappedDx(back[0].at<float>(i, j), float(j), kW),
                            std::fabs(back[1].at<float>(i, j) - float(i))});
      ++checked;
    }
  EXPECT_GT(checked, 5000);
  EXPECT_LT(worstBack, 0.1f);
}

// The right belt's inverse lands where the left one does (the belts are
// co-registered), always inside the belt's rows.
TEST(SeamlessSetup, RightLineToSphereMapMatchesTheLeftOneInsideTheBelt) {
  auto b = makeBlender(2);
  cv::Mat alpha;
  b->getRightAlpha(alpha);
  cv::Mat right(kH, kW, CV_32FC2, cv::Scalar(-1, -1));
  b->buildRightLine2SphereMap(right, alpha, 1, 6);
  const cv::Mat& left = b->line2SphereMap();
  const float lastRow = float(b->leftSphere2LineMap().rows - 1);
  int checked = 0;
  float worst = 0, lowest = 1e9f, highest = -1e9f;
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      const float a = alpha.at<float>(i, j);
      const cv::Vec2f r = right.at<cv::Vec2f>(i, j);
      if (!(a > 0 && a < 1)) {
        ASSERT_EQ(r, cv::Vec2f(-1, -1)) << i << " " << j;  // outside the blend zone: untouched
        continue;
      }
      // The row range is taken before the pole filter, so the bounds tested at the end cover the
      // whole blend zone, poles included.
      lowest = std::min(lowest, r[1]);
      highest = std::max(highest, r[1]);
      if (std::fabs(b->sphereMap().at<cv::Vec3f>(i, j)[2]) >= 0.9f) continue;
      const cv::Vec2f l = left.at<cv::Vec2f>(i, j);
      worst = std::max({worst, std::fabs(l[0] - r[0]), std::fabs(l[1] - r[1])});
      ++checked;
    }
  EXPECT_GT(checked, 5000);
  EXPECT_LT(worst, 0.05f);
  EXPECT_GE(lowest, 0.0f);
  EXPECT_LE(highest, lastRow);
}

// Rows of the first 40 degrees fade from the rows one turn later (weight 0
// at the first row) to themselves; later rows stay.
TEST(SeamlessSetup, BeltWrapCrossFadesTheFirstFortyDegrees) {
  auto b = makeBlender(2);
  const int Wb = 60, Hb = 1080;
  cv::Mat belt(Hb, Wb, CV_32FC2);
  // Each cell stores its own column and row, so after blending the stored row number reveals which
  // rows were mixed and with what weights.
  for (int i = 0; i < Hb; ++i)
    for (int j = 0; j < Wb; ++j) belt.at<cv::Vec2f>(i, j) = cv::Vec2f(float(j), float(i));
  b->blendBeltWrap(belt);
  const float a = b->addAngle();
  const float turn = 360.0f / a;  // rows one turn apart
  int blended = 0;
  for (int i = 0; i < Hb; ++i) {
    const float psi = float(i) * a - 200.0f;
    // The partner row must still lie on the belt: i + 971.1 < 1079 holds for i = 0 to 107, which
    // are the 108 rows counted at the end.
    const bool inWrap = float(i) + turn < float(Hb - 1);
    // Example: row 54 has psi = -179.98 and w = 0.5005, so its expected row is 54 + 0.4995 * 971.1
    // = 539.1. At row 0 the weight is 0 and the expected row is 971.1.
    const float w = inWrap ? (200.0f + psi) / 40.0f : 1.0f;
    for (int j : {0, 17, Wb - 1}) {
      const cv::Vec2f e = belt.at<cv::Vec2f>(i, j);
      ASSERT_NEAR(e[0], float(j), 1e-3) << i;
      ASSERT_NEAR(e[1], float(i) + (1.0f - w) * turn, 2e-2) << i;
    }
    blended += inWrap;
  }
  EXPECT_EQ(blended, 108);  // 40 degrees of rows
  EXPECT_NEAR(belt.at<cv::Vec2f>(0, 5)[1], turn, 1e-2);
}

TEST(SeamlessSetup, FisheyeToLineMapsSampleTheLensMaps) {
  auto b = makeBlender(2);
  // Outside reference: cv::remap of the lens-0 map at the belt positions.
  cv::Mat lens0 = b->mapStack()(cv::Rect(0, 0, kW, kH));
  cv::Mat expected;
  cv::remap(lens0, expected, b->leftSphere2LineMap(), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
  const cv::Mat& f = b->leftFisheye2LineMap();
  int compared = 0;
  for (int i = 100; i < 1000; ++i)
    for (int j = 0; j < 30; ++j) {
      const cv::Vec2f m = f.at<cv::Vec2f>(i, j), e = expected.at<cv::Vec2f>(i, j);
      // An x of 0 marks a cell without a lens sample, so it is not compared. The count below
      // demands that more than 20000 of the 900 * 30 = 27000 cells remain.
      if (m[0] == 0) continue;
      ASSERT_NEAR(m[0], e[0], 1e-4) << i << " " << j;
      ASSERT_NEAR(m[1], e[1], 1e-4) << i << " " << j;
      ++compared;
    }
  EXPECT_GT(compared, 20000);
}

TEST(SeamlessSetup, ClipCutsOneRowAtItsFirstJump) {
  auto b = makeBlender(2);
  cv::Mat& f = b->leftFisheye2Line();
  const int m = f.cols / 2;
  for (int i = 0; i < f.rows; ++i)
    for (int j = 0; j < f.cols; ++j) f.at<cv::Vec2f>(i, j) = cv::Vec2f(0.2f + 0.001f * j, 0.5f);
  // For a 60-column belt m is 30, so x rises by 0.001 per column except between 32 and 33, where
  // it rises by 0.011. The clip must accept the small steps and treat the large one as the jump.
  for (int j = m + 3; j < f.cols; ++j) f.at<cv::Vec2f>(7, j)[0] += 0.01f;
  const cv::Mat before = f.clone();
  b->clipFisheye2LineMaps();
  for (int j = 0; j < f.cols; ++j) {
    const bool cut = j >= m + 3;
    EXPECT_EQ(f.at<cv::Vec2f>(7, j), cut ? cv::Vec2f(0, 0) : before.at<cv::Vec2f>(7, j)) << j;
  }
  EXPECT_EQ(cv::norm(f.rowRange(0, 7), before.rowRange(0, 7), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(f.rowRange(8, f.rows), before.rowRange(8, f.rows), cv::NORM_INF), 0.0);
  // The right map is cut leftwards from the centre.
  cv::Mat& r = b->rightFisheye2Line();
  // Mirror case with m = 30: x is 0.1 up to column 27 and 0.3 from 28 on. Going left from the
  // centre, the first jump is met at 27, so columns 0 to 27 must be zeroed.
  for (int j = 0; j < r.cols; ++j) r.at<cv::Vec2f>(3, j) = cv::Vec2f(j < m - 2 ? 0.1f : 0.3f, 0.5f);
  b->clipFisheye2LineMaps();
  for (int j = 0; j < r.cols; ++j) EXPECT_EQ(r.at<cv::Vec2f>(3, j)[0] == 0.0f, j <= m - 3) << j;
}

TEST(SeamlessSetup, SideBySideMapConversionWritesTheCallersBuffer) {
  for (int layout : {1, 0}) {
    auto b = makeBlender(2, kW, layout);
    cv::Mat stack(2 * kH, kW, CV_32FC2, cv::Scalar(0.3f, 0.4f));
    // An x of 0 means no lens sample and must survive the conversion: if it were moved like the
    // others, lens 1's would become 0.5 and look like a real position.
    stack.at<cv::Vec2f>(10, 10) = cv::Vec2f(0, 0.4f);
    stack.at<cv::Vec2f>(kH + 10, 10) = cv::Vec2f(0, 0.4f);
    b->setFisheye2SphereMapForSteadix(stack);
    // Layout 1 squeezes each lens into half the frame width: 0.3 / 2 = 0.15 for lens 0 and 0.15 +
    // 0.5 = 0.65 for lens 1. Layout 0 leaves x alone, and y is unchanged in both.
    const cv::Vec2f lens0 = layout == 1 ? cv::Vec2f(0.15f, 0.4f) : cv::Vec2f(0.3f, 0.4f);
    const cv::Vec2f lens1 = layout == 1 ? cv::Vec2f(0.65f, 0.4f) : cv::Vec2f(0.3f, 0.4f);
    EXPECT_EQ(stack.at<cv::Vec2f>(5, 5), lens0) << layout;
    EXPECT_EQ(stack.at<cv::Vec2f>(kH + 5, 5), lens1) << layout;
    EXPECT_EQ(stack.at<cv::Vec2f>(10, 10), cv::Vec2f(0, 0.4f));
    EXPECT_EQ(stack.at<cv::Vec2f>(kH + 10, 10), cv::Vec2f(0, 0.4f));
    // Adopted, not copied, by both blenders; the belt maps follow.
    EXPECT_EQ(b->mapStack().data, stack.data);
    EXPECT_EQ(b->templateBlender()->getMapStack().data, stack.data);
    const cv::Vec2f belt = b->leftFisheye2LineMap().at<cv::Vec2f>(540, 10);
    EXPECT_NEAR(belt[0], lens0[0], 1e-5);
  }
}

TEST(SeamlessSetup, MapGetterForms) {
  auto b = makeBlender(2);
  // The size sets the half-pixel shift seen in forms 1 and 2: 0.5 / 1000 = 0.0005 in x and 0.5 /
  // 500 = 0.001 in y.
  b->setInputImageSize(1000, 500);
  cv::Mat view, f1, f2, r2;
  b->getLeftMap(view, 0);
  b->getLeftMap(f1, 1);
  b->getLeftMap(f2, 2);
  b->getRightMap(r2, 2);
  ASSERT_EQ(view.size(), cv::Size(kW, kH));
  ASSERT_EQ(f1.size(), cv::Size(kW + 1, kH));
  const cv::Mat right = b->mapStack()(cv::Rect(0, kH, kW, kH));
  int moved = 0, kept = 0;
  for (int i = 0; i < kH; i += 7)
    for (int j = 0; j < kW; j += 5) {
      const cv::Vec2f v = view.at<cv::Vec2f>(i, j);
      if (v[0] > 0) {
        EXPECT_NEAR(f1.at<cv::Vec2f>(i, j)[0], v[0] + 0.0005f, 1e-6);
        EXPECT_NEAR(f1.at<cv::Vec2f>(i, j)[1], v[1] + 0.001f, 1e-6);
        EXPECT_NEAR(f2.at<cv::Vec2f>(i, j)[0], 2 * v[0] + 0.0005f, 1e-6);
        ++moved;
      } else {
        EXPECT_EQ(f1.at<cv::Vec2f>(i, j), v);
        ++kept;
      }
      const cv::Vec2f rv = right.at<cv::Vec2f>(i, j);
      // Form 2 measures x within one lens's half: the right map's start of 0.5 is taken off and
      // the rest doubled, so 0.65 becomes 2 * 0.15 + 0.0005 = 0.3005. For the left map nothing is
      // taken off.
      if (rv[0] > 0) EXPECT_NEAR(r2.at<cv::Vec2f>(i, j)[0], 2 * (rv[0] - 0.5f) + 0.0005f, 1e-6);
    }
  EXPECT_GT(moved, 0);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(cv::norm(f1.col(kW), f1.col(0), cv::NORM_INF), 0.0);
  // Form 0 is a view of the stack.
  view.at<cv::Vec2f>(3, 3) = cv::Vec2f(0.123f, 0.456f);
  EXPECT_EQ(b->mapStack().at<cv::Vec2f>(3, 3), cv::Vec2f(0.123f, 0.456f));
}

TEST(SeamlessSetup, TemplateAlphaGetters) {
  for (int lensType : {2, 33}) {
    auto b = makeBlender(lensType);
    std::vector<cv::Mat> list;
    b->getLeftTemplateAlpha(list, 0);
    // Type 33 yields a second alpha. The ASSERT ends the test on a wrong count, before list is
    // indexed below.
    ASSERT_EQ(list.size(), lensType == 33 ? 2u : 1u) << lensType;
    cv::Mat single;
    b->templateBlender()->getLeftAlpha(single);
    EXPECT_EQ(list[0].data, single.data);
    std::vector<cv::Mat> wrapped;
    b->getLeftTemplateAlpha(wrapped, 1);
    ASSERT_EQ(wrapped[0].size(), cv::Size(kW + 1, kH));
    EXPECT_EQ(cv::norm(wrapped[0].col(kW), wrapped[0].col(0), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(wrapped[0].colRange(0, kW), single, cv::NORM_INF), 0.0);
    if (lensType == 33) {
      EXPECT_EQ(list[1].size(), cv::Size(kW, kH));
      EXPECT_EQ(wrapped[1].size(), cv::Size(kW + 1, kH));
    }
    cv::Mat right;
    b->getRightTemplateAlpha(right, 2);
    EXPECT_EQ(right.size(), cv::Size(kW + 1, kH));
  }
}

TEST(SeamlessSetup, DynamicStitcherArguments) {
  struct Case {
    int lensType;
    bool keepAll;
    int width;
    bool wide;
    std::vector<int> excluded;
    int minRun;
    float rangeBegin;
  };
  const std::vector<int> edges{0, 1, 2, 3, 58, 59};
  // What the rows pin down: keepAll goes with an empty exclusion list, type 39 has a minimum run
  // of 4 instead of 3, and the last two rows differ in width alone, so the range begin changes
  // from 1/3 to 1/4 somewhere between 140 and 160.
  const Case cases[] = {
      {2, false, kW, false, edges, 3, 0.25f},   {38, false, kW, true, edges, 3, 0.25f},
      {39, true, kW, true, {}, 4, 0.25f},       {40, true, kW, true, {}, 3, 0.25f},
      {33, false, 140, true, edges, 3, 1.0f / 3}, {33, false, 160, true, edges, 3, 0.25f},
  };
  for (const Case& c : cases) {
    auto b = makeBlender(c.lensType, c.width, 1, c.keepAll);
    b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
    const kor::DynamicSticher& s = b->dynamicStitcher();
    EXPECT_EQ(s.lensType, c.lensType);
    EXPECT_EQ(s.fullWindowsOnly, c.wide) << c.lensType;
    EXPECT_EQ(s.beltWidth, 60);
    EXPECT_EQ(s.beltHeight, 1080);
    EXPECT_EQ(s.segmentCount, 60);
    EXPECT_EQ(s.researchPeriod, 20);
    EXPECT_EQ(s.excludedSegments, c.excluded) << c.lensType;
    EXPECT_EQ(s.minRunLength, c.minRun) << c.lensType;
    EXPECT_NEAR(s.flowRangeBegin, c.rangeBegin, 1e-6) << c.lensType << " " << c.width;
    if (c.lensType == 33) {
      // The last belt column of row 800 that the template alpha reaches.
      EXPECT_GT(s.checkColumnA, 0);
      EXPECT_EQ(s.checkColumnB, 60 - s.checkColumnA);
      EXPECT_GT(s.checkScale, 0.0f);
      EXPECT_LE(s.checkScale, 1.0f);
    } else {
      EXPECT_EQ(s.checkColumnA, -1);
    }
  }
  auto b = makeBlender(2);
  // The first flag is off here; with it on, the table above expects type 2 to exclude the six edge
  // segments.
  b->initDynamicStitcher(0, 20, "", false, true, true, true, 60, 7);
  EXPECT_TRUE(b->dynamicStitcher().excludedSegments.empty());
}

}  // namespace
