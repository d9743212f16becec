// Per-frame blending: stored values, variants, input forms and failures,
// the gather tables against the per-pixel form, logos and raw frames.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/blender_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"
#include "isp/Demosaic.h"

namespace {

using namespace blendtest::common;

template <class B>
std::unique_ptr<B> made(int code, const std::string& offset, int w = kW, int h = kPH) {
  auto b = std::make_unique<B>();
  b->setBlenderType(code);
  b->setOutputSize(w, h);
  EXPECT_TRUE(b->init(offset));
  return b;
}

TEST(Blend, AlphaOnePixelIsTheTruncatedSample) {
  // Lens 0's centre at x = 64.6: the column ramp gives 64.6 there, stored 64
  // (not rounded to 65) by both paths.
  const std::string offset = blendtest::twoLensOffset(kH, 2, 3, 180.0f, 0.6f);
  for (bool reference : {true, false}) {
    auto b = made<kor::TemplateBlenderBGR>(0, offset);
    b->setUseReferenceBlend(reference);
    const cv::Mat frame = blendtest::columnRamp(kH, 2 * kH, CV_8UC3);
    cv::Mat pano(kPH, kW, CV_8UC3, cv::Scalar::all(7));
    ASSERT_EQ(b->blendImage(frame, pano), 0);
    EXPECT_EQ(pano.at<cv::Vec3b>(90, 0), cv::Vec3b(64, 64, 64)) << reference;  // +X, lens 0 alone
  }
}

// Absolute placement with a rotation, both blend forms: an identity gives
// the unrotated panorama on every row, the pole rows included (their
// longitude once came from a direction without one); a yaw of 90 degrees
// about +Z moves the panorama a quarter of its width to the right
// (direction R d is shown at d's pixel).
TEST(Blend, RotationPlacesThePanoramaAbsolutely) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  const cv::Mat frame = blendtest::texture(kH, 2 * kH, CV_8UC3);
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "reference" : "gather");
    auto b = made<kor::TemplateBlenderBGR>(0, offset);
    b->setUseReferenceBlend(reference);
    cv::Mat plain(kPH, kW, CV_8UC3), turned(kPH, kW, CV_8UC3);
    ASSERT_EQ(b->blendImage(frame, plain), 0);

    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    b->setRotationMatrix(cv::Mat(3, 3, CV_32F, identity));
    ASSERT_EQ(b->blendImage(frame, turned), 0);
    for (int row : {0, 1, kPH / 2, kPH - 2, kPH - 1}) {
      EXPECT_LE(cv::norm(turned.row(row), plain.row(row), cv::NORM_INF), 1.0) << "row " << row;
    }
    EXPECT_LE(cv::norm(turned, plain, cv::NORM_INF), 1.0);

    float yaw[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    b->setRotationMatrix(cv::Mat(3, 3, CV_32F, yaw));
    ASSERT_EQ(b->blendImage(frame, turned), 0);
    cv::Mat moved;  // plain moved right by a quarter turn
    cv::hconcat(plain.colRange(kW - kW / 4, kW), plain.colRange(0, kW - kW / 4), moved);
    // every row, the pole rows too, whose longitude comes from the row next to them
    for (int row : {0, 1, kPH / 2, kPH - 1}) {
      EXPECT_LE(cv::norm(turned.row(row), moved.row(row), cv::NORM_INF), 2.0) << "row " << row;
    }
    EXPECT_LE(cv::norm(turned, moved, cv::NORM_INF), 2.0);
    EXPECT_GT(cv::norm(turned, plain, cv::NORM_INF), 40.0);  // it did turn
  }
}

TEST(Blend, LookUpTableFormRaisesOddValues) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  auto b = made<kor::TemplateBlenderBGR>(0, offset);
  std::vector<cv::Vec3b> identity(256);
  for (int i = 0; i < 256; ++i) identity[static_cast<size_t>(i)] = cv::Vec3b(i, i, i);
  for (int value : {63, 64}) {
    const cv::Mat frame(kH, 2 * kH, CV_8UC3, cv::Scalar::all(value));
    const std::vector<cv::Mat> lenses = {frame, frame};
    cv::Mat plain(kPH, kW, CV_8UC3, cv::Scalar::all(0)), lut = plain.clone();
    ASSERT_EQ(b->alphaBlend(lenses, plain, 8), 0);
    ASSERT_EQ(b->alphaBlend(lenses, lut, identity, identity, 8), 0);
    EXPECT_EQ(plain.at<cv::Vec3b>(90, 0)[0], value);
    EXPECT_EQ(lut.at<cv::Vec3b>(90, 0)[0], value % 2 ? value + 1 : value);  // ties to even of v + 0.5
  }
}

TEST(Blend, GainAndMaskVariants) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  auto b = made<kor::TemplateBlenderBGR>(0, offset);
  const cv::Mat frame(kH, 2 * kH, CV_8UC3, cv::Scalar::all(100));
  const std::vector<cv::Mat> lenses = {frame, frame};
  // Gains g: max(0, (p + 255) g - 255), stored with ties to even.
  struct GainCase {
    float gain;
    int want;
  };
  for (const GainCase& c : {GainCase{1.0f, 100}, GainCase{1.2f, 172}, GainCase{0.5f, 0}}) {
    const cv::Mat gains(2 * kPH, kW, CV_32FC3, cv::Scalar::all(c.gain));
    cv::Mat out(kPH, kW, CV_8UC3, cv::Scalar::all(7));
    ASSERT_EQ(b->alphaBlend_withMLP(lenses, out, gains, 8), 0);
    EXPECT_EQ(out.at<cv::Vec3b>(90, 0)[1], c.want) << c.gain;
  }
  // Fisheye masks: a lens whose mask is 0 there adds nothing.
  cv::Mat plain(kPH, kW, CV_8UC3), masked = plain.clone();
  CaptureStderr();
  EXPECT_EQ(b->alphaBlend_withfsmask(lenses, masked, 8), -1);  // no masks yet
  b->setFisheyeMasks(cv::Mat(kH, kH, CV_8U, cv::Scalar(255)), cv::Mat(kH / 2, kH, CV_8U, cv::Scalar(255)));
  EXPECT_EQ(b->alphaBlend_withfsmask(lenses, masked, 8), -1);  // lens 1's mask of another size
  GetCapturedStderr();
  b->setFisheyeMasks(cv::Mat(kH, kH, CV_8U, cv::Scalar(0)), cv::Mat(kH, kH, CV_8U, cv::Scalar(255)));
  ASSERT_EQ(b->alphaBlend_withfsmask(lenses, masked, 8), 0);
  ASSERT_EQ(b->alphaBlend(lenses, plain, 8), 0);
  EXPECT_EQ(masked.at<cv::Vec3b>(90, 0), cv::Vec3b(0, 0, 0));        // lens 0 alone, masked out
  EXPECT_EQ(masked.at<cv::Vec3b>(90, 180), plain.at<cv::Vec3b>(90, 180));  // lens 1 alone
  EXPECT_EQ(masked.at<cv::Vec3b>(90, 90), plain.at<cv::Vec3b>(90, 90));    // band: lens 1 only, same flat value
}

TEST(Blend, UncoveredPixelsAreBlackAndChromaNeutral) {
  // Lens 0 weighs 1 on the left half of the template, nothing elsewhere.
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  auto b = made<kor::TemplateBlenderYUV420P>(9, offset, 64, 33);
  cv::Mat left(33, 64, CV_32F, cv::Scalar(0.0f));
  left.colRange(0, 32).setTo(1.0f);
  b->setAlpha(std::vector<cv::Mat>{left, cv::Mat(33, 64, CV_32F, cv::Scalar(0.0f))});
  for (bool reference : {true, false}) {
    b->setUseReferenceBlend(reference);
    const cv::Mat y(kH, 2 * kH, CV_8UC1, cv::Scalar(200)), u(kH / 2, kH, CV_8UC1, cv::Scalar(90));
    std::vector<cv::Mat> in = {y, u, u.clone()};
    std::vector<cv::Mat> out = {cv::Mat(33, 64, CV_8UC1, cv::Scalar(1)), cv::Mat(17, 32, CV_8UC1, cv::Scalar(1)),
                                cv::Mat(17, 32, CV_8UC1, cv::Scalar(1))};
    ASSERT_EQ(b->blendImage(in, out), 0);
    EXPECT_EQ(out[0].at<uint8_t>(16, 48), 0) << reference;
    EXPECT_EQ(out[1].at<uint8_t>(8, 24), 128) << reference;
    EXPECT_EQ(out[2].at<uint8_t>(8, 24), 128) << reference;
    EXPECT_EQ(out[0].at<uint8_t>(16, 8), 200) << reference;
    EXPECT_EQ(out[1].at<uint8_t>(8, 4), 90) << reference;
  }
}

TEST(Blend, ChromaPlanesUseTheirOwnScale) {
  // Y = column, U = 2 x column of the half-size plane: both give 256 u for a
  // normalised position u. A 33-row U output maps row r to template row 2r.
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  auto b = made<kor::TemplateBlenderYUV420P>(9, offset, 130, 65);
  std::vector<cv::Mat> in = {blendtest::columnRamp(kH, 2 * kH, CV_8UC1), blendtest::columnRamp(kH / 2, kH, CV_8UC1, 2),
                             blendtest::columnRamp(kH / 2, kH, CV_8UC1, 2)};
  std::vector<cv::Mat> out = {cv::Mat(65, 130, CV_8UC1), cv::Mat(33, 65, CV_8UC1), cv::Mat(33, 65, CV_8UC1)};
  ASSERT_EQ(b->blendImage(in, out), 0);
  int compared = 0;
  for (int r = 2; r < 31; r += 3)
    for (int c = 0; c < 65; c += 4) {
      const int yv = out[0].at<uint8_t>(2 * r, 2 * c), uv = out[1].at<uint8_t>(r, c);
      if (yv < 4 || yv > 250) continue;  // wrap of the ramp
      EXPECT_NEAR(uv, yv, 2) << r << "," << c;
      ++compared;
    }
  EXPECT_GT(compared, 100);
}

TEST(Blend, FewRowsStillFillEveryRow) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  for (int rows : {2, 5, 7}) {
    for (bool reference : {true, false}) {
      auto b = made<kor::TemplateBlenderNV12>(4, offset);
      b->setUseReferenceBlend(reference);
      const cv::Mat y(kH, 2 * kH, CV_8UC1, cv::Scalar(120));
      cv::Mat out(rows, 40, CV_8UC1, cv::Scalar(3));
      ASSERT_EQ(b->blendImage(y, out), 0);
      // (float weights may sum to just under one: truncation gives 119)
      EXPECT_EQ(cv::countNonZero(out < 119), 0) << rows << " " << reference << "\n" << out;
    }
  }
}

TEST(Blend, RefusalsLeaveTheOutputUntouched) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  auto b = made<kor::TemplateBlenderBGR>(0, offset);
  const cv::Mat frame(kH, 2 * kH, CV_8UC3, cv::Scalar::all(50));
  struct Case {
    const char* what;
    std::function<int(cv::Mat&)> call;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"float output", [&](cv::Mat&) {
         cv::Mat f(kPH, kW, CV_32FC3, cv::Scalar::all(7));
         const int r = b->blendImage(frame, f);
         EXPECT_EQ(cv::countNonZero(f.reshape(1) != 7), 0);
         return r;
       }, "not supported outImage type!"},
      {"one-row output", [&](cv::Mat&) {
         cv::Mat one(1, kW, CV_8UC3, cv::Scalar::all(7));
         const int r = b->blendImage(frame, one);
         EXPECT_EQ(cv::countNonZero(one.reshape(1) != 7), 0);
         return r;
       }, "at least 2 rows"},
      {"lens image of another type", [&](cv::Mat& out) {
         return b->blendImage(cv::Mat(kH, 2 * kH, CV_8UC1), out);
       }, "must have the output's type"},
      {"one image for two lenses", [&](cv::Mat& out) {
         return b->blend(std::vector<cv::Mat>{frame}, out, 0);
       }, "needs 2 lens images"},
      {"right list too short", [&](cv::Mat&) {
         std::vector<cv::Mat> outs = {cv::Mat(kPH, kW, CV_8UC3), cv::Mat(kPH, kW, CV_8UC3)};
         return b->blendImage(std::vector<cv::Mat>{frame, frame}, std::vector<cv::Mat>{frame}, outs);
       }, "wrong input!"},
      {"output list too short", [&](cv::Mat&) {
         std::vector<cv::Mat> outs = {cv::Mat(kPH, kW, CV_8UC3)};
         return b->blendImage(std::vector<cv::Mat>{frame, frame}, outs);
       }, "wrong input!"},
  };
  for (const Case& c : cases) {
    cv::Mat out(kPH, kW, CV_8UC3, cv::Scalar::all(7));
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(c.call(out), -1) << c.what;
    const std::string log = GetCapturedStdout() + GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0) << c.what;
  }
}

TEST(Blend, LayoutsWithoutAVariantReturnMinusOne) {
  const std::string offset = blendtest::twoLensOffset(kH, 2);
  const cv::Mat frame(kH, 2 * kH, CV_8UC3, cv::Scalar::all(50));
  struct Case {
    int mode, method;
    bool colour;
  };
  for (const Case& c : {Case{3, 0, false}, Case{0, 2, false}, Case{0, 0, true}}) {
    kor::TemplateBlenderBGR b;
    b.setBlenderType(0);
    b.setOutputSize(kW, kPH);
    b.setOutputMode(c.mode);
    b.setBlendMethod(c.method);
    b.setUseColorAdjustment(c.colour);
    b.setColorAdjustMode(2);  // only mode 1 is set up
    ASSERT_TRUE(b.init(offset));
    cv::Mat out(kPH, kW, CV_8UC3, cv::Scalar::all(7));
    CaptureStdout();
    EXPECT_EQ(b.blendImage(frame, out), -1) << c.mode << " " << c.method;
    GetCapturedStdout();
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0);
  }
}

TEST(Blend, StoppedBlenderWritesNothing) {
  auto b = made<kor::TemplateBlenderNV12>(4, blendtest::twoLensOffset(kH, 2));
  const cv::Mat y(kH, 2 * kH, CV_8UC1, cv::Scalar(120));
  cv::Mat out(kPH, kW, CV_8UC1, cv::Scalar(3));
  EXPECT_EQ(b->blendImage(y, out), 0);
  out.setTo(3);
  EXPECT_EQ(b->stop(), 0);
  EXPECT_EQ(b->blendImage(y, out), -1);
  EXPECT_EQ(cv::countNonZero(out != 3), 0);
  // An unsupported input kind does nothing.
  kor::TemplateBlenderNV12 fresh;
  EXPECT_EQ(fresh.blendImage(cv::Scalar(1), out), 0);
}

// The gather tables agree with the per-pixel form after every change that
// rebuilds them.
class GatherAgreement : public testing::Test {
 protected:
  void SetUp() override {
    offset_ = blendtest::twoLensOffset(kH, 13);
    fast_ = made<kor::TemplateBlenderNV12>(4, offset_);
    y_ = blendtest::texture(kH, 2 * kH, CV_8UC1);
    uv_ = blendtest::texture(kH / 2, kH, CV_8UC2, 3);
  }
  // Largest difference between the fast path and the reference form of one
  // blender, on both planes.
  double worst() {
    std::vector<cv::Mat> in = {y_, uv_};
    std::vector<cv::Mat> a = {cv::Mat(kPH, kW, CV_8UC1), cv::Mat(kPH / 2 + 1, kW / 2, CV_8UC2)};
    std::vector<cv::Mat> b = {a[0].clone(), a[1].clone()};
    fast_->setUseReferenceBlend(false);
    EXPECT_EQ(fast_->blendImage(in, a), 0);
    fast_->setUseReferenceBlend(true);
    EXPECT_EQ(fast_->blendImage(in, b), 0);
    return std::max(cv::norm(a[0], b[0], cv::NORM_INF), cv::norm(a[1], b[1], cv::NORM_INF));
  }
  std::string offset_;
  std::unique_ptr<kor::TemplateBlenderNV12> fast_;
  cv::Mat y_, uv_;
};

TEST_F(GatherAgreement, AfterEachChange) {
  EXPECT_LE(worst(), 1.0);

  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  cv::Mat rotation(3, 3, CV_32F, r);
  fast_->setRotationMatrix(rotation);
  EXPECT_LE(worst(), 1.0) << "rotation";
  // The rotation is a header: values changed in place take effect.
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  r[0] = c; r[1] = -s; r[3] = s; r[4] = c;
  EXPECT_LE(worst(), 1.0) << "rotation changed in place";

  std::vector<cv::Mat> alphas;
  cv::Mat left, right;
  fast_->getLeftAlpha(left);
  fast_->getRightAlpha(right);
  alphas = {cv::Mat(left.size(), CV_32F, cv::Scalar(0.3f)), cv::Mat(right.size(), CV_32F, cv::Scalar(0.7f))};
  fast_->setAlpha(alphas);
  EXPECT_LE(worst(), 1.0) << "setAlpha";

  cv::Mat map = fast_->getMapStack().clone();
  map.forEach<cv::Vec2f>([](cv::Vec2f& p, const int*) {
    if (p[0] > 0) p[0] = std::min(p[0] * 1.01f, 0.99f);
  });
  fast_->setFisheye2SphereMap(map);
  EXPECT_LE(worst(), 1.0) << "setFisheye2SphereMap";

  // A caller rewriting the alphas in place says so.
  fast_->getAlphaStack().rowRange(0, kPH).setTo(0.9f);
  fast_->invalidateGather();
  EXPECT_LE(worst(), 1.0) << "alphas rewritten in place";

  fast_->setOutputSize(kW, kPH);
  ASSERT_TRUE(fast_->init(offset_));
  fast_->setRotationMatrix(cv::Mat());
  EXPECT_LE(worst(), 1.0) << "init";
}

TEST_F(GatherAgreement, ScalarAndVectorLoopsGiveTheSameImage) {
  // Blend-band pixels everywhere, then one lens alone.
  cv::Mat left, right;
  fast_->getLeftAlpha(left);
  for (float w : {0.37f, 1.0f}) {
    fast_->setAlpha(std::vector<cv::Mat>{cv::Mat(left.size(), CV_32F, cv::Scalar(w)),
                                         cv::Mat(left.size(), CV_32F, cv::Scalar(1.0f - w))});
    std::vector<cv::Mat> in = {y_, uv_};
    std::vector<cv::Mat> v = {cv::Mat(kPH, kW, CV_8UC1), cv::Mat(kPH / 2 + 1, kW / 2, CV_8UC2)};
    std::vector<cv::Mat> s = {v[0].clone(), v[1].clone()};
    ASSERT_EQ(fast_->blendImage(in, v), 0);
    kor::detail::useScalarGather(true);
    ASSERT_EQ(fast_->blendImage(in, s), 0);
    kor::detail::useScalarGather(false);
    EXPECT_EQ(cv::norm(v[0], s[0], cv::NORM_INF), 0) << w;
    EXPECT_EQ(cv::norm(v[1], s[1], cv::NORM_INF), 0) << w;
  }
}

// Lens frames 1024 rows high: a panorama row crosses hundreds of source
// pixels, more than one run's taps reach from its anchor, so the rows are
// split into many runs. The vector and scalar loops agree exactly, and both
// with the per-pixel form.
TEST(Blend, LongRowsThroughTheGatherTables) {
  constexpr int h = 1024, w = 1440, ph = 720;
  auto b = made<kor::TemplateBlenderNV12>(4, blendtest::twoLensOffset(h, 13), w, ph);
  const std::vector<cv::Mat> in = {blendtest::texture(h, 2 * h, CV_8UC1), blendtest::texture(h / 2, h, CV_8UC2, 3)};
  auto blend = [&](bool reference, bool scalar) {
    std::vector<cv::Mat> out = {cv::Mat(ph, w, CV_8UC1), cv::Mat(ph / 2, w / 2, CV_8UC2)};
    b->setUseReferenceBlend(reference);
    kor::detail::useScalarGather(scalar);
    EXPECT_EQ(b->blendImage(in, out), 0);
    kor::detail::useScalarGather(false);
    return out;
  };
  const std::vector<cv::Mat> vector = blend(false, false), scalar = blend(false, true), reference = blend(true, false);
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(cv::norm(vector[p], scalar[p], cv::NORM_INF), 0) << p;
    EXPECT_LE(cv::norm(vector[p], reference[p], cv::NORM_INF), 1.0) << p;
  }
  EXPECT_GT(cv::mean(vector[0])[0], 60.0);  // the lenses' texture, not the fill
}

TEST(Blend, TypeThirtyThreeLevelsThroughTheFastPath) {
  auto b = made<kor::TemplateBlenderYUV420P>(9, blendtest::twoLensOffset(kH, 33));
  const cv::Mat y = blendtest::texture(kH, 2 * kH, CV_8UC1);
  cv::Mat l0(kPH, kW, CV_8UC1), l1 = l0.clone(), ref = l0.clone();
  ASSERT_EQ(b->blendImage(y, l0), 0);
  b->selectLevel(1);
  ASSERT_EQ(b->blendImage(y, l1), 0);
  b->setUseReferenceBlend(true);
  ASSERT_EQ(b->blendImage(y, ref), 0);
  EXPECT_LE(cv::norm(l1, ref, cv::NORM_INF), 1.0);
  EXPECT_GT(cv::norm(l0, l1, cv::NORM_INF), 5.0);  // the narrowed band shows
}

// ---------------------------------------------------------------------------

TEST(Logos, PlanesPerFormat) {
  cv::Mat bgra(6, 8, CV_8UC4, cv::Scalar(10, 20, 30, 99));
  kor::TemplateBlenderBGR bgr;
  bgr.setLogoImage(bgra);
  ASSERT_EQ(bgr.logoImages().size(), 1u);
  EXPECT_EQ(bgr.logoImages()[0].type(), CV_8UC3);
  EXPECT_EQ(bgr.logoAlphas()[0].at<uint8_t>(2, 2), 99);  // keeps its transparency

  kor::TemplateBlenderNV12 nv12;
  nv12.setLogoImage(bgra);
  ASSERT_EQ(nv12.logoImages().size(), 2u);
  EXPECT_EQ(nv12.logoImages()[1].type(), CV_8UC2);
  EXPECT_EQ(nv12.logoAlphas()[1].at<uint8_t>(2, 2), 255);  // opaque
  EXPECT_EQ(nv12.logoAlphas()[0].data, nv12.logoAlphas()[1].data);

  const cv::Mat grey(6, 8, CV_8UC1, cv::Scalar(77));
  kor::TemplateBlenderYUV420P yuv;
  yuv.setLogoImage(grey);
  ASSERT_EQ(yuv.logoImages().size(), 3u);
  EXPECT_EQ(yuv.logoImages()[0].at<uint8_t>(0, 0), 77);
  EXPECT_EQ(yuv.logoImages()[1].at<uint8_t>(0, 0), 128);
  EXPECT_EQ(yuv.logoImages()[2].at<uint8_t>(0, 0), 128);
  bgr.setLogoImage(grey);
  EXPECT_EQ(bgr.logoImages()[0].at<cv::Vec3b>(0, 0), cv::Vec3b(77, 77, 77));

  CaptureStdout();
  yuv.setLogoImage(cv::Mat(6, 8, CV_8UC2));
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("setLogoImage channels = 2, not supported!"), std::string::npos) << log;
  EXPECT_EQ(yuv.logoImages().size(), 3u);
  EXPECT_EQ(yuv.logoImages()[0].at<uint8_t>(0, 0), 77);

  CaptureStderr();
  yuv.setLogoImages({grey}, {});
  GetCapturedStderr();
  EXPECT_EQ(yuv.logoImages().size(), 3u);  // unequal lists are refused
  yuv.setLogoImagesWithAlpha({bgra, grey, cv::Mat(2, 2, CV_32F)});
  ASSERT_EQ(yuv.logoAlphas().size(), 3u);
  EXPECT_EQ(yuv.logoAlphas()[0].at<uint8_t>(0, 0), 99);
  EXPECT_EQ(yuv.logoAlphas()[1].at<uint8_t>(0, 0), 255);
  EXPECT_TRUE(yuv.logoAlphas()[2].empty());
}

// ---------------------------------------------------------------------------

// A raw photo: lens 0 on top of lens 1, flat BGR (1000, 2000, 3000) laid out
// as an RGGB mosaic, one extra row of garbage below.
cv::Mat rawPhoto(int h, int w, int rawType) {
  auto d = zuv::isp::Demosaic::Create(rawType, 4095.0f, 0, 0);
  const cv::Mat flat(2 * h, w, CV_16UC3, cv::Scalar(1000, 2000, 3000));
  cv::Mat mosaic(2 * h + 1, w, CV_16UC1, cv::Scalar(65535));
  cv::Mat top = mosaic.rowRange(0, h), bottom = mosaic.rowRange(h, 2 * h);
  d->Mosaic(flat.rowRange(0, h), top);
  d->Mosaic(flat.rowRange(h, 2 * h), bottom);
  return mosaic;
}

TEST(RawBlend, FlatColourComesBackAsAMosaicAndTheOddRowIsUnused) {
  const int h = 64;
  kor::TemplateBlenderRaw b;
  b.setBlenderType(13);
  b.setOutputSize(120, 60);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(h, 2)));
  b.setRawType(zuv::isp::kRGGB);
  b.setWhiteLevel(4095);
  cv::Mat out(60, 120, CV_16UC1, cv::Scalar(0));
  ASSERT_EQ(b.blendImage(rawPhoto(h, 2 * h, zuv::isp::kRGGB), out), 0);
  EXPECT_EQ(out.at<uint16_t>(30, 0), 3000);   // R site
  EXPECT_EQ(out.at<uint16_t>(30, 1), 2000);   // G
  EXPECT_EQ(out.at<uint16_t>(31, 1), 1000);   // B
  EXPECT_EQ(out.at<uint16_t>(31, 60), 2000);  // G, lens 1
  // The raw type is fixed at the first blend.
  b.setRawType(zuv::isp::kBGGR);
  cv::Mat again(60, 120, CV_16UC1, cv::Scalar(0));
  ASSERT_EQ(b.blendImage(rawPhoto(h, 2 * h, zuv::isp::kRGGB), again), 0);
  EXPECT_EQ(cv::norm(out, again, cv::NORM_INF), 0);
}

TEST(RawBlend, EveryOutputModeWritesAMosaic) {
  const int h = 64;
  for (int mode : {0, 7, 9}) {
    kor::TemplateBlenderRaw b;
    b.setBlenderType(13);
    b.setOutputSize(120, 60);
    b.setOutputMode(mode);
    const bool vr = mode != 0;  // both lenses look the same way
    ASSERT_TRUE(b.init(blendtest::twoLensOffset(h, 2, 3, vr ? 0.0f : 180.0f, 0.0f, vr ? 180.0f : 0.0f)));
    b.setRawType(zuv::isp::kRGGB);
    cv::Mat out(60, 120, CV_16UC1, cv::Scalar(0));
    ASSERT_EQ(b.blendImage(rawPhoto(h, 2 * h, zuv::isp::kRGGB), out), 0) << mode;
    EXPECT_EQ(out.at<uint16_t>(30, 30), 3000) << mode;  // R site
    EXPECT_EQ(out.at<uint16_t>(31, 91), 1000) << mode;  // B site
  }
}

TEST(RawBlend, RefusesOutputsItCannotFill) {
  kor::TemplateBlenderRaw b;
  b.setBlenderType(13);
  b.setOutputSize(120, 60);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(64, 2)));
  const cv::Mat photo = rawPhoto(64, 128, zuv::isp::kGBRG);
  for (cv::Mat out : {cv::Mat(60, 120, CV_16UC3, cv::Scalar::all(5)), cv::Mat(30, 120, CV_16UC1, cv::Scalar(5)),
                      cv::Mat(60, 120, CV_8UC1, cv::Scalar(5))}) {
    CaptureStderr();
    EXPECT_EQ(b.blendImage(photo, out), -1);
    GetCapturedStderr();
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
  }
  // A stopped blender leaves it too.
  b.stop();
  cv::Mat out(60, 120, CV_16UC1, cv::Scalar(5));
  EXPECT_EQ(b.blendImage(photo, out), -1);
  EXPECT_EQ(cv::countNonZero(out != 5), 0);
}

}  // namespace
