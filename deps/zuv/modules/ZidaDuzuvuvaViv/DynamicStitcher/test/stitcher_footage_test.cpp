// The stitcher on generated footage: belts of a camera frame, a stale lens
// offset, and the scene the generator filmed as the reference.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "belt_fixture.h"
#include "footage_belts.h"
#include "generator/truth.h"

namespace {

constexpr int W = 60, H = 1080, N = 60;

struct Footage {
  korv::Truth truth;
  cv::Mat grey, sceneGrey;
};

const Footage& footage() {
  static const Footage f = [] {
    Footage out;
    if (kortest::loadFootage(std::getenv("KOR_FIXTURE_FOOTAGE"), &out.truth, &out.grey))
      cv::cvtColor(cv::imread(out.truth.scene_path), out.sceneGrey, cv::COLOR_BGR2GRAY);
    return out;
  }();
  return f;
}

struct Outcome {
  double e, e0;              // seam error with the stitcher's flow and with none
  double psnrHalfway, psnr0;  // blend against the scene
  int validSegments = 0;
};

double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  return korv::PanoramaPsnr(a, b, mask);
}

// Stitches frame 0 of the footage with the given rig for the belts.
Outcome stitch(const korv::LensRig& rig) {
  const Footage& f = footage();
  const kortest::FootageBelts belts = kortest::makeFootageBelts(rig, W, H);
  const cv::Mat a = kortest::sampleBelt(f.grey, belts.mapA);
  const cv::Mat b = kortest::sampleBelt(f.grey, belts.mapB);
  const cv::Mat scene = kortest::sampleScene(f.sceneGrey, belts.directions, korv::FrameOrientation(f.truth, 0));

  kor::DynamicSticher s;
  s.setLensType(rig.lens_type);
  s.init(belts.mapA, belts.mapB, 0, 20, "", false, true, true, true, W, H, N, 7);
  cv::Mat fa(H, W, CV_32FC2, cv::Scalar::all(0)), fb(H, W, CV_32FC2, cv::Scalar::all(0));
  cv::Mat ba = a.clone(), bb = b.clone();
  testing::internal::CaptureStdout();
  s.process(ba, bb, fa, fb, 1);  // a first video frame keeps its flags
  testing::internal::GetCapturedStdout();

  // Rows of the valid segments, central columns.
  std::vector<bool> rows(H, false);
  Outcome o;
  for (int i = 0; i < N; ++i) {
    if (s.invalid[i]) continue;
    ++o.validSegments;
    for (int y = i * s.segmentStep; y < i * s.segmentStep + s.segmentHeight; ++y) rows[y] = true;
  }
  const int x0 = 20, x1 = 40;
  const cv::Mat_<cv::Vec2f> flow = fa, zero(H, W, cv::Vec2f(0, 0));
  o.e = kortest::seamError(a, b, flow, x0, x1, [&](int y) { return rows[y]; });
  o.e0 = kortest::seamError(a, b, zero, x0, x1, [&](int y) { return rows[y]; });

  // Half-way blend: each belt moved half of the way towards the other.
  cv::Mat mapA(H, W, CV_32FC2), mapB(H, W, CV_32FC2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      mapA.at<cv::Vec2f>(y, x) = cv::Vec2f(x, y) - 0.5f * flow(y, x);
      mapB.at<cv::Vec2f>(y, x) = cv::Vec2f(x, y) + 0.5f * flow(y, x);
    }
  cv::Mat wa, wb, halfway, plain;
  cv::remap(a, wa, mapA, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(b, wb, mapB, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::addWeighted(wa, 0.5, wb, 0.5, 0, halfway);
  cv::addWeighted(a, 0.5, b, 0.5, 0, plain);
  cv::Mat mask(H, W, CV_8U, cv::Scalar(0));
  for (int y = 0; y < H; ++y)
    if (rows[y]) mask.row(y).colRange(x0, x1).setTo(255);
  o.psnrHalfway = psnr(halfway, scene, mask);
  o.psnr0 = psnr(plain, scene, mask);
  return o;
}

// The footage's rig with each lens turned about Z by [0] degrees and its
// centre moved by [1] pixels in x.
korv::LensRig offsetRig(cv::Vec2f lens0, cv::Vec2f lens1) {
  korv::LensRig rig = kortest::rigFromOffset(footage().truth.offset);
  rig.lenses[0].rot_z += lens0[0];
  rig.lenses[0].cx += lens0[1];
  rig.lenses[1].rot_z += lens1[0];
  rig.lenses[1].cx += lens1[1];
  return rig;
}

class DynamicSticherFootage : public testing::Test {
 protected:
  void SetUp() override {
    if (footage().grey.empty()) GTEST_SKIP() << "no generated footage (KOR_FIXTURE_FOOTAGE)";
  }
};

TEST_F(DynamicSticherFootage, StaleOffsetIsCorrected) {
  const Outcome o = stitch(offsetRig({0, 0}, {0.7f, 3.f}));  // lens 1 turned 0.7 degrees, moved 3 px
  std::printf("stale offset: %d valid segments, E %.2f (template %.2f), PSNR %.2f dB (template %.2f dB)\n",
              o.validSegments, o.e, o.e0, o.psnrHalfway, o.psnr0);
  EXPECT_GE(o.validSegments, 20);
  EXPECT_LE(o.e, o.e0 * 2 / 3);
  // Lens 0 is exact here, so the scene at the belt directions is beltA
  // itself: the template blend keeps half of it in place, while the
  // half-way blend moves it by half the shift. The blend is judged below,
  // with the error split between the lenses.
}

TEST_F(DynamicSticherFootage, HalfwayBlendBeatsTheTemplateWhenBothLensesAreOff) {
  const Outcome o = stitch(offsetRig({0.35f, -1.5f}, {0.35f, 1.5f}));
  std::printf("split offset error: %d valid segments, E %.2f (template %.2f), PSNR %.2f dB (template %.2f dB)\n",
              o.validSegments, o.e, o.e0, o.psnrHalfway, o.psnr0);
  EXPECT_GE(o.validSegments, 20);
  EXPECT_LE(o.e, o.e0 * 2 / 3);
  EXPECT_GT(o.psnrHalfway, o.psnr0 + 1.0);
}

TEST_F(DynamicSticherFootage, TrueOffsetKeepsTheTemplateStitch) {
  const Outcome o = stitch(kortest::rigFromOffset(footage().truth.offset));
  std::printf("true offset: %d valid segments, E %.2f (template %.2f)\n", o.validSegments, o.e, o.e0);
  EXPECT_GE(o.validSegments, 20);
  EXPECT_LE(o.e, o.e0 * 1.05);
}

}  // namespace
