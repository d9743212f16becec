// The flat two-lens panorama model with a still stabilizer resolved from a
// generated clip that turns in steps: the stabilized view is the scene in
// the world frame (the panorama of the camera's first orientation), and
// while the camera rests level it is the unstabilized view, unrolled.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "RenderModel/test/plane_stitching_generator.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StabilizerResolver.h"

namespace zetrender {
namespace {

using test::Directions;
using test::DirectionsOf;
using test::Draw;
using test::PlaneStitchingGeneratorTest;
using test::SmoothPsnr;

class StabilizedTruthTest : public PlaneStitchingGeneratorTest {
 protected:
  void SetUp() override {
    PlaneStitchingGeneratorTest::SetUp();
    if (HasFatalFailure()) return;
    ExtraInfoAsset asset(f.path);
    ASSERT_TRUE(asset.Parse(kAssetTrailer));
    ResolveGyroOptions options;
    options.autoStabType = false;
    options.stabType = kStill;
    still = ResolveSequenceStabilizer(&asset, options);
    ASSERT_TRUE(still);
  }

  double TimeMs(int frame) const { return 1000.0 * frame * f.truth.fps_den / f.truth.fps_num; }

  // Frame `frame` rendered losslessly from the scene at the truth's
  // orientation, drawn with stabilization on or off.
  cv::Mat DrawFrame(int frame, bool stabilized) {
    auto model = MakeModel();
    model->SetStabilizer(still);
    model->SetStabilizationEnabled(stabilized);
    const cv::Mat lens = korv::FisheyeRenderer(f.rig).Render(f.scene, korv::FrameOrientation(f.truth, frame));
    test::TestFrame uploaded = test::MakeTestFrame(rc, {test::RgbaFrameOf(lens)});
    EXPECT_TRUE(model->UpdateMediaTexture(uploaded.data(), TimeMs(frame)));
    lookUp = LookUp(*model);
    return Draw(rc, *model);
  }

  // Off the seam and the poles both in the drawn panorama and in the
  // camera's lenses: the panorama's look-up turned by the truth's turn.
  cv::Mat Mask(int frame) const {
    const cv::Matx33d a = test::GeneratorFromLensFrame();
    const cv::Matx33d back = a.t() * korv::FrameOrientation(f.truth, frame).t() * a;
    glm::dmat3 turn;
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) turn[c][r] = back(r, c);
    cv::Mat mask;
    cv::bitwise_and(DirectionsOf(lookUp).mask, DirectionsOf(turn * lookUp).mask, mask);
    return mask;
  }

  // The world-frame panorama the generator's truth gives at the drawn
  // panorama's directions.
  cv::Mat World(int frame) const {
    return korv::ExpectedAtDirections(f.truth, f.scene, frame, DirectionsOf(lookUp).generator, true);
  }

  std::shared_ptr<SequenceStabilizer> still;
  glm::dmat3 lookUp{1.0};
};

TEST_F(StabilizedTruthTest, TurnedFrameShowsTheWorldFrame) {
  const int last = f.truth.frames - 1;
  const cv::Matx33d turn = korv::FrameOrientation(f.truth, last);
  ASSERT_GT(std::acos(std::min(1.0, (cv::trace(turn) - 1) / 2)), 0.3) << "the clip does not turn";
  const cv::Mat stabilized = DrawFrame(last, true);
  const cv::Mat mask = Mask(last);
  const double psnr = SmoothPsnr(stabilized, World(last), mask);
  EXPECT_GE(psnr, 28.0);
  // Without the stabilizer the same frame is the turned camera's view.
  const cv::Mat plain = DrawFrame(last, false);
  EXPECT_LT(SmoothPsnr(plain, World(last), mask), 20.0);
  RecordProperty("stabilized_psnr_db", std::to_string(psnr));
}

TEST_F(StabilizedTruthTest, ResolvedStabilizerLeavesACameraAtRestUnrolled) {
  // The clip holds still for its first second.
  const int rest = 10;
  ASSERT_LT(TimeMs(rest), 1000.0);
  const glm::quat q = still->GetStabilizerQuaternion(still->VideoTimeToGyroTime(TimeMs(rest)));
  EXPECT_GT(std::fabs(q.w), std::cos(0.5 * 0.5 * test::kPi / 180)) << q.x << " " << q.y << " " << q.z << " " << q.w;
  const cv::Mat stabilized = DrawFrame(rest, true);
  const cv::Mat mask = Mask(rest);
  EXPECT_GE(SmoothPsnr(stabilized, DrawFrame(rest, false), mask), 40.0);
  EXPECT_GE(SmoothPsnr(stabilized, World(rest), mask), 28.0);
}

}  // namespace
}  // namespace zetrender
