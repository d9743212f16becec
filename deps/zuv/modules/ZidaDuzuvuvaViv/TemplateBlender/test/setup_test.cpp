// Blender configuration, set-up (sphere map, lens maps) and alpha
// templates with lens coverage.

#include <cmath>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/blender_test_util.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The interface alone, with its base behaviour.
class BareBlender : public kor::TemplateBlenderBase {
 public:
  // Neither override does any work, so whatever a test reads from a BareBlender comes from the
  // base class. init accepts any text without looking at it.
  void setRotationMatrix(cv::InputArray) override {}
  bool init(const std::string&) override { return true; }
};

// Hands out the coverage image by writable reference, so that a test can replace what init
// computed with cells of its own.
class Probe : public kor::TemplateBlenderImpl {
 public:
  cv::Mat& coverage() { return sphereAlphaIndex_; }
};

TEST(BlenderBase, Defaults) {
  BareBlender b;
  EXPECT_EQ(b.blenderType(), 4);
  EXPECT_EQ(b.outputWidth(), 800);
  EXPECT_EQ(b.outputHeight(), 400);
  // The narrowing figures further down start from these two defaults: half of 10 is the normal
  // half width of 5, and half of 2 is the narrowest one, 1.
  EXPECT_FLOAT_EQ(b.blendAngle(), 10.0f);
  EXPECT_FLOAT_EQ(b.minBlendAngle(), 2.0f);
  EXPECT_EQ(b.inputLayout(), 1);
  EXPECT_EQ(b.colorAdjustMode(), 1);
  EXPECT_FALSE(b.useSeamFinder());
  EXPECT_FALSE(b.useColorAdjustment());
  EXPECT_EQ(b.stopFlag(), 0);
}

// Codes 0 and 13 keep the flag in both classes, 2 and 16 only in the base, and 4, 9 and 17 in
// neither. Each case uses new objects, so no flag carries over from the case before.
TEST(BlenderBase, ColourAdjustmentIsKeptOnlyForSomeCodes) {
  struct Case {
    int code;
    bool base, cpu;
  };
  for (const Case& c : {Case{0, true, true}, Case{2, true, false}, Case{4, false, false}, Case{9, false, false},
                        Case{13, true, true}, Case{16, true, false}, Case{17, false, false}}) {
    BareBlender base;
    base.setBlenderType(c.code);
    base.setUseColorAdjustment(true);
    EXPECT_EQ(base.useColorAdjustment(), c.base) << c.code;
    kor::TemplateBlenderImpl cpu;
    cpu.setBlenderType(c.code);
    cpu.setUseColorAdjustment(true);
    EXPECT_EQ(cpu.useColorAdjustment(), c.cpu) << c.code;
  }
  // Judged against the code stored at the time: before setBlenderType it is 4.
  kor::TemplateBlenderImpl early;
  early.setUseColorAdjustment(true);
  early.setBlenderType(0);
  EXPECT_FALSE(early.useColorAdjustment());
}

// stop stores -1 and returns what was there before: the first call gives the initial 0, the second
// the -1 left by the first.
TEST(BlenderBase, StopReturnsTheOldFlag) {
  BareBlender b;
  EXPECT_EQ(b.stop(), 0);
  EXPECT_EQ(b.stop(), -1);
  EXPECT_EQ(b.stopFlag(), -1);
}

TEST(BlenderBase, UnsupportedOperationsLogTheirLine) {
  BareBlender b;
  cv::Mat m;
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The lambdas hold b and m by reference, so both must outlive the table. The blendImage entries
  // also check the return value, which is 0 here.
  const Case cases[] = {
      {[&] { b.setAlpha(std::vector<cv::Mat>{}); }, "not supported blend type"},
      {[&] { b.setFisheye2SphereMap(m); }, "not supported function"},
      {[&] { EXPECT_EQ(b.blendImage(m, m), 0); }, "not supported this blend type"},
      {[&] { EXPECT_EQ(b.blendImage(m, m, m), 0); }, "not supported this blend type"},
      {[&] { b.getLeftAlpha(m); }, "not supported function:kor::TemplateBlenderBase::getLeftAlpha"},
      {[&] { b.getRightAlpha(m); }, "not supported function:kor::TemplateBlenderBase::getRightAlpha"},
      {[&] { b.getLeftMap(m); }, "not supported function:kor::TemplateBlenderBase::getLeftMap"},
      {[&] { b.getRightMap(m); }, "not supported function:kor::TemplateBlenderBase::getRightMap"},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    c.call();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(std::string(" I ")), std::string::npos) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

TEST(BlenderBase, OneLensOffset) {
  kor::OffsetParams p;
  p.setLensCount(1);
  p.setVersion(3);
  p.setLensTypes({13});
  p.setImageSizes({400}, {400});
  p.setLensCircles({200}, {200}, {180});
  p.setRotations({0}, {0}, {0});
  std::string text;
  p.toString(text);
  BareBlender b;
  // No field of view is put into the parameters, so the 210 checked below has to come out of
  // setOffset's own reading of the text.
  EXPECT_EQ(b.setOffset(text), 1);
  EXPECT_EQ(b.lensCount(), 1);
  ASSERT_EQ(b.lensFovs().size(), 1u);
  EXPECT_FLOAT_EQ(b.lensFovs()[0], 210.0f);
}

// ---------------------------------------------------------------------------

constexpr int kW = 360, kH = 181;  // 1 degree per column; row 90 is the equator

// All settings go in before init, because init builds the maps and templates from them; a setter
// called afterwards needs another init to take effect on these. A failed init is reported but the
// object is still returned.
std::unique_ptr<kor::TemplateBlenderImpl> built(const std::string& offset, int mode = 0, int layout = 1,
                                                float angle = 10.0f) {
  auto b = std::make_unique<kor::TemplateBlenderImpl>();
  b->setOutputSize(kW, kH);
  b->setOutputMode(mode);
  b->setInputLayout(layout);
  b->setBlendAngle(angle);
  EXPECT_TRUE(b->init(offset));
  return b;
}

cv::Vec2f mapAt(kor::TemplateBlenderImpl& b, int lens, int row, int col) {
  // The lens maps lie one below the other in a single picture, so lens 1 at row 90 is read from
  // row 181 + 90 = 271. This holds only for a blender built at kW x kH.
  return b.getMapStack().at<cv::Vec2f>(lens * kH + row, col);
}

TEST(TemplateSetup, SphereMapPolesAndAxis) {
  auto b = built(blendtest::twoLensOffset(200, 2));
  const cv::Mat s = b->getSphereMap();
  // A pole is a whole row of the grid, so each of its columns must give the same direction.
  for (int j : {0, 90, 359}) {
    EXPECT_NEAR(s.at<cv::Vec3f>(0, j)[2], 1.0f, 1e-6);
    EXPECT_NEAR(s.at<cv::Vec3f>(kH - 1, j)[2], -1.0f, 1e-6);
  }
  EXPECT_NEAR(s.at<cv::Vec3f>(90, 0)[0], 1.0f, 1e-6);     // column 0: +X
  // Columns run against phi: column 90 is 360 - 90 = 270 degrees, and sin 270 = -1 gives y.
  EXPECT_NEAR(s.at<cv::Vec3f>(90, 90)[1], -1.0f, 1e-6);   // phi = 270 degrees
}

TEST(TemplateSetup, LensAxesAndTheModeSwap) {
  // All rotations 0: mode 0 gives lens 0 the axis +X and lens 1 the axis -X.
  const int h = 200;
  const std::string offset = blendtest::twoLensOffset(h, 2, 3, 0.0f);
  // Both lens pictures sit side by side in an input 2h wide, and the map holds fractions of it:
  // the centres are 100 / 400 = 0.25 and 300 / 400 = 0.75 across, 0.5 down.
  const cv::Vec2f c0(0.5f * h / (2 * h), 0.5f), c1(1.5f * h / (2 * h), 0.5f);
  auto plain = built(offset, 0);
  EXPECT_NEAR(cv::norm(mapAt(*plain, 0, 90, 0) - c0), 0, 1e-3);
  EXPECT_NEAR(cv::norm(mapAt(*plain, 1, 90, 180) - c1), 0, 1e-3);
  // (0, 0) is the mark for a direction outside the lens's view.
  EXPECT_EQ(mapAt(*plain, 0, 90, 180), cv::Vec2f(0, 0));  // lens 0 does not see -X
  // Mode 7 exchanges the directions and not the picture halves: lens 0 still reads around 0.25,
  // but now for column 180 instead of column 0.
  auto swapped = built(offset, 7);
  EXPECT_NEAR(cv::norm(mapAt(*swapped, 0, 90, 180) - c0), 0, 1e-3);
  EXPECT_NEAR(cv::norm(mapAt(*swapped, 1, 90, 0) - c1), 0, 1e-3);
}

TEST(TemplateSetup, VersionFiveMirrorsLensZero) {
  auto v3 = built(blendtest::twoLensOffset(200, 2, 3));
  auto v5 = built(blendtest::twoLensOffset(200, 2, 5));
  const cv::Mat a = v3->getMapStack(), b = v5->getMapStack();
  for (int i = 0; i < kH; i += 7)
    for (int j = 0; j < kW; j += 5) {
      const cv::Vec2f p = a.at<cv::Vec2f>(i, j), q = b.at<cv::Vec2f>(i, j);
      // The mirror stays inside the left half of the joined input: 0.1 becomes 0.4. Unseen cells
      // are mirrored too, so for lens 0 of version 5 the unseen mark is (0.5, 0).
      EXPECT_FLOAT_EQ(q[0], 0.5f - p[0]);  // (0, 0) becomes (0.5, 0)
      EXPECT_FLOAT_EQ(q[1], p[1]);
      // Lens 1 has the same map in both versions.
      EXPECT_EQ(b.at<cv::Vec2f>(kH + i, j), a.at<cv::Vec2f>(kH + i, j));
    }
}

TEST(TemplateSetup, SplitInputRescalesEachLens) {
  const std::string offset = blendtest::twoLensOffset(200, 2);
  auto joint = built(offset, 0, 1);
  // With layout 0 each lens has a picture of its own, so x covers 0 to 1 per lens: 0.25 of lens 0
  // and 0.75 of lens 1 both become 0.5.
  auto split = built(offset, 0, 0);
  const cv::Mat a = joint->getMapStack(), b = split->getMapStack();
  int seen0 = 0, seen1 = 0;
  for (int i = 0; i < 2 * kH; i += 3)
    for (int j = 0; j < kW; j += 3) {
      const cv::Vec2f p = a.at<cv::Vec2f>(i, j), q = b.at<cv::Vec2f>(i, j);
      // The unseen mark has to be sorted out first, since it is not rescaled; the formula for lens
      // 1 would turn its 0 into -1.
      if (p == cv::Vec2f(0, 0)) {
        EXPECT_EQ(q, cv::Vec2f(0, 0));
        continue;
      }
      if (i < kH) {
        EXPECT_FLOAT_EQ(q[0], 2 * p[0]);
        ++seen0;
      } else {
        EXPECT_NEAR(q[0], 2 * (p[0] - 0.5f), 1e-6);
        // Taking away 0.5 must not push a point at the left edge of lens 1 below 0.
        EXPECT_GE(q[0], 0.0f);
        ++seen1;
      }
      EXPECT_FLOAT_EQ(q[1], p[1]);
    }
  // Without these counts the loop would also pass on maps in which no direction is seen at all.
  EXPECT_GT(seen0, 100);
  EXPECT_GT(seen1, 100);
}

TEST(TemplateSetup, SecondInitReplacesEverything) {
  auto b = built(blendtest::twoLensOffset(200, 2));
  // The same object is built again at another size. Lens 1 must now start at row 50, the new
  // height, and both stacks must be 2 x 50 rows high; anything left from the first build would
  // show as extra rectangles or old sizes.
  b->setOutputSize(100, 50);
  ASSERT_TRUE(b->init(blendtest::twoLensOffset(200, 2)));
  ASSERT_EQ(b->lensRects().size(), 2u);
  EXPECT_EQ(b->lensRects()[1], cv::Rect(0, 50, 100, 50));
  EXPECT_EQ(b->getMapStack().size(), cv::Size(100, 100));
  EXPECT_EQ(b->getAlphaStack().size(), cv::Size(100, 100));
}

TEST(TemplateSetup, UnusableOffsetIsRefused) {
  kor::TemplateBlenderImpl b;
  for (const std::string text : {"", "0_1_2", "garbage"}) {
    EXPECT_FALSE(b.init(text)) << text;
  }
  // The output starts filled with 7, so a single pixel written by the refused blend would be
  // counted below.
  cv::Mat out(400, 800, CV_8UC1, cv::Scalar(7));
  cv::Mat in(100, 200, CV_8UC1, cv::Scalar(1));
  EXPECT_EQ(b.blendImage(in, out), -1);
  EXPECT_EQ(cv::countNonZero(out != 7), 0);
}

// ---------------------------------------------------------------------------

TEST(AlphaTemplates, EquatorWeightsAndCoverage) {
  auto b = built(blendtest::twoLensOffset(200, 2));
  cv::Mat left, right;
  b->getLeftAlpha(left);
  b->getRightAlpha(right);
  // With a blend angle of 10 the left weight falls from 1 at 85 degrees to 0 at 95: at 87 it is
  // (95 - 87) / 10 = 0.8. Coverage is a bit mask, 1 for lens 0, 2 for lens 1 and 3 for both; -1
  // leaves it unchecked, as on the two band edges.
  struct Case {
    int degreesFromPlusX;
    float left;
    int coverage;
  };
  for (const Case& c : {Case{10, 1.0f, 1}, Case{84, 1.0f, 1}, Case{85, 1.0f, -1}, Case{87, 0.8f, 3}, Case{90, 0.5f, 3},
                        Case{93, 0.2f, 3}, Case{95, 0.0f, -1}, Case{96, 0.0f, 2}, Case{180, 0.0f, 2}}) {
    // Each angle is met on both sides of +X, for example 10 degrees at columns 10 and 350.
    for (int col : {c.degreesFromPlusX, (kW - c.degreesFromPlusX) % kW}) {
      EXPECT_NEAR(left.at<float>(90, col), c.left, 1e-4) << c.degreesFromPlusX;
      EXPECT_NEAR(right.at<float>(90, col), 1.0f - c.left, 1e-4) << c.degreesFromPlusX;
      if (c.coverage >= 0) {
        EXPECT_EQ(b->getAlphaIndexImage().at<uint8_t>(90, col), c.coverage) << c.degreesFromPlusX;
      }
    }
  }
  // The first and last rows repeat their neighbours.
  EXPECT_EQ(cv::norm(left.row(0), left.row(1), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(left.row(kH - 1), left.row(kH - 2), cv::NORM_INF), 0);
}

TEST(AlphaTemplates, ThreeDModesGiveBothLensesTheComplement) {
  auto b = built(blendtest::twoLensOffset(200, 2), 7);
  cv::Mat left, right;
  b->getLeftAlpha(left);
  b->getRightAlpha(right);
  // Left and right are equal here, and the weights are the reverse of mode 0's left template: 0
  // near +X and 1 at -X.
  EXPECT_EQ(cv::norm(left, right, cv::NORM_INF), 0);
  EXPECT_NEAR(left.at<float>(90, 10), 0.0f, 1e-6);
  EXPECT_NEAR(left.at<float>(90, 180), 1.0f, 1e-6);
}

// Half width of the blend band on the row at z = -0.5 (row 120): the angle
// from +X between the left weight's 0.75 and 0.25 crossings (the weight is
// linear in that angle across the band).
float bandHalfWidthAtRow120(kor::TemplateBlenderImpl& b) {
  cv::Mat left;
  b.getLeftAlpha(left);
  const cv::Mat s = b.getSphereMap();
  // Off the equator the column number is not the angle from +X, so it is taken from the x
  // component. On row 120 column 0 is already 30 degrees away and column 180 is 150 degrees away.
  auto theta = [&](int j) { return std::acos(static_cast<double>(s.at<cv::Vec3f>(120, j)[0])) * 180.0 / M_PI; };
  auto crossing = [&](float level) {
    // Only columns 0 to 180 are searched, where the angle grows with the column.
    for (int j = 1; j <= 180; ++j) {
      const float w0 = left.at<float>(120, j - 1), w1 = left.at<float>(120, j);
      // Requires w0 above the level and w1 at or below it, so w0 - w1 is never 0. The crossing is
      // then interpolated between the two columns, which gives a finer result than the grid step.
      if (w0 > level && w1 <= level) return theta(j - 1) + (w0 - level) / (w0 - w1) * (theta(j) - theta(j - 1));
    }
    return -1.0;
  };
  // The drop from 0.75 to 0.25 is half of the full band, which equals the half width: for 5 the
  // crossings are at 87.5 and 92.5 degrees.
  return static_cast<float>(crossing(0.25f) - crossing(0.75f));
}

TEST(AlphaTemplates, NadirNarrowingForSomeLensTypes) {
  // At z = -0.5 the half width is g0 + (g0 - gMin) z: 5 without narrowing,
  // 3 with the default minimum (gMin 1).
  auto plain = built(blendtest::twoLensOffset(200, 2));
  // Type 13 narrows the band towards the nadir and type 2 does not: 5 + (5 - 1) * (-0.5) = 3.
  auto narrow = built(blendtest::twoLensOffset(200, 13));
  EXPECT_NEAR(bandHalfWidthAtRow120(*plain), 5.0f, 0.05f);
  EXPECT_NEAR(bandHalfWidthAtRow120(*narrow), 3.0f, 0.05f);
  // An angle of 2 lowers the minimum to 1 for good: a later build with 10
  // narrows to 0.5 at the nadir, 2.75 at z = -0.5.
  kor::TemplateBlenderImpl b;
  b.setOutputSize(kW, kH);
  b.setBlendAngle(2.0f);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(200, 13)));
  EXPECT_FLOAT_EQ(b.minBlendAngle(), 1.0f);
  // Going back to 10 restores the normal half width of 5 but not the minimum, so the result
  // depends on the earlier build: 5 + (5 - 0.5) * (-0.5) = 2.75, where a new object gives 3.
  b.setBlendAngle(10.0f);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(200, 13)));
  EXPECT_FLOAT_EQ(b.minBlendAngle(), 1.0f);
  EXPECT_NEAR(bandHalfWidthAtRow120(b), 2.75f, 0.05f);
}

TEST(AlphaTemplates, TypeThirtyThreeHasANarrowedSecondTemplate) {
  auto b = built(blendtest::twoLensOffset(200, 33));
  std::vector<cv::Mat> templates;
  b->getAlphaTemplates(templates);
  ASSERT_EQ(templates.size(), 2u);
  cv::Mat leftBefore;
  b->getLeftAlpha(leftBefore);
  // 87 degrees from +X on the side with y < 0 (columns below W/2): the
  // normal band gives 0.8, the narrowed one (half width 2) 1. The other side
  // keeps the normal band.
  EXPECT_NEAR(templates[0].at<float>(90, 87), 0.8f, 1e-4);
  EXPECT_NEAR(templates[1].at<float>(90, 87), 1.0f, 1e-4);
  EXPECT_NEAR(templates[1].at<float>(90, kW - 87), 0.8f, 1e-4);
  b->selectLevel(1);
  EXPECT_EQ(b->selectedLevel(), 1);
  // Selecting a level makes the stack share the template's memory rather than copy it, hence the
  // comparison of data pointers.
  EXPECT_EQ(b->getAlphaStack().data, templates[1].data);
  cv::Mat leftAfter;
  b->getLeftAlpha(leftAfter);
  EXPECT_EQ(leftAfter.data, leftBefore.data);  // the views stay on template 0
  b->selectLevel(5);                           // no such template: nothing changes
  EXPECT_EQ(b->selectedLevel(), 1);
}

TEST(AlphaTemplates, ImageIndexWrapsColumnsAndClampsRows) {
  Probe b;
  b.setOutputSize(kW, kH);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(200, 2)));
  cv::Mat& index = b.coverage();
  // Clears the coverage from init, then gives four cells a bit each, so that the value returned
  // tells which cells were combined.
  index.setTo(0);
  index.at<uint8_t>(0, 0) = 1;
  index.at<uint8_t>(0, kW - 1) = 2;
  index.at<uint8_t>(kH - 1, 1) = 4;
  index.at<uint8_t>(kH - 1, 0) = 8;
  // x = 359.5 lies between column 359 and column 0, which wraps round: 2 | 1 = 3.
  EXPECT_EQ(b.getImageIndex(kW - 0.5f, 0.0f), 3);       // last column with column 0
  EXPECT_EQ(b.getImageIndex(static_cast<float>(kW), 0.0f), 1);  // x = C is column 0 (and 1)
  // Columns 0 and 1 of the last row give 8 | 4 = 12; the row below does not exist and is clamped
  // to the last one.
  EXPECT_EQ(b.getImageIndex(0.5f, kH - 0.5f), 12);      // the last row read twice
  EXPECT_EQ(b.getImageIndex(NAN, 1e9f), 12);  // x 0, last row
}

TEST(AlphaTemplates, VR180MaskForBothLayouts) {
  for (int mode : {7, 9}) {
    auto b = built(blendtest::twoLensOffset(200, 2), mode);
    const cv::Mat m = b->getVR180Mask();
    ASSERT_EQ(m.size(), cv::Size(kW, kH)) << mode;
    EXPECT_FLOAT_EQ(m.at<float>(90, 180), 1.0f);        // -X
    EXPECT_FLOAT_EQ(m.at<float>(90, 180 - 60), 1.0f);   // within 72 degrees
    // Column 99 is 81 degrees from -X, halfway between 72, where the mask is still 1, and 90,
    // where it is 0.
    EXPECT_NEAR(m.at<float>(90, 180 - 81), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(m.at<float>(90, 89), 0.0f);         // outer quarter
    EXPECT_FLOAT_EQ(m.at<float>(90, 270), 0.0f);
  }
}

TEST(AlphaTemplates, SetAlphaReplacesOrKeeps) {
  auto b = built(blendtest::twoLensOffset(200, 2));
  // The clone is needed because the returned stack can share memory with the blender, and a shared
  // one would change along with it and hide a difference.
  const cv::Mat before = b->getAlphaStack().clone();
  CaptureStdout();
  testing::internal::CaptureStderr();
  b->setAlpha(std::vector<cv::Mat>{cv::Mat(10, 20, CV_32F, cv::Scalar(0.25f))});  // one image for two lenses
  // The count is right this time but the type is not: 8-bit images are refused as well, and the
  // old stack stays.
  b->setAlpha(std::vector<cv::Mat>{cv::Mat(10, 20, CV_8U), cv::Mat(10, 20, CV_8U)});
  GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("the old alphas are kept"), std::string::npos);
  EXPECT_EQ(cv::norm(before, b->getAlphaStack(), cv::NORM_INF), 0);
  b->setAlpha(std::vector<cv::Mat>{cv::Mat(10, 20, CV_32F, cv::Scalar(0.25f)),
                                   cv::Mat(10, 20, CV_32F, cv::Scalar(0.75f))});
  EXPECT_FLOAT_EQ(b->getAlphaStack().at<float>(3, 3), 0.25f);
  // Lens 1 still starts at row kH although the images given are only 10 rows high, so the stack
  // keeps the output's layout and not that of the images.
  EXPECT_FLOAT_EQ(b->getAlphaStack().at<float>(kH + 3, 3), 0.75f);
}

}  // namespace
