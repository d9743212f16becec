// The flat two-lens panorama model against the camera generator: the
// first frame of a generated clip, decoded and uploaded as NV12 and as
// RGBA, stitched with the lens model of the file's own offset, equals the
// panorama a perfect stitch gives; with a still stabilizer a turned frame
// of the clip shows the scene along the look-up the stabilizer turned at
// the frame's time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <opencv2/imgproc.hpp>

#include "RenderModel/test/plane_stitching_generator.h"
#include "Source/ExtraInfoAsset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StabilizerResolver.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::Directions;
using test::DirectionsOf;
using test::Draw;
using test::PlaneStitchingGeneratorTest;
using test::RenderContext;
using test::SmoothPsnr;

// NV12 with the planes of a decoded 4:2:0 frame.
std::shared_ptr<AVFrame> Nv12Of(const AVFrame* yuv) {
  auto f = kor::NewVideoAVFrame(yuv->width, yuv->height, AV_PIX_FMT_NV12, 32);
  for (int y = 0; y < yuv->height; y++) {
    std::memcpy(f->data[0] + y * f->linesize[0], yuv->data[0] + y * yuv->linesize[0], size_t(yuv->width));
  }
  for (int y = 0; y < yuv->height / 2; y++) {
    uint8_t* uv = f->data[1] + y * f->linesize[1];
    for (int x = 0; x < yuv->width / 2; x++) {
      uv[2 * x] = yuv->data[1][y * yuv->linesize[1] + x];
      uv[2 * x + 1] = yuv->data[2][y * yuv->linesize[2] + x];
    }
  }
  f->color_range = yuv->color_range;
  f->colorspace = yuv->colorspace;
  return f;
}

std::shared_ptr<AVFrame> RgbaOf(const AVFrame* yuv) {
  const std::vector<uint8_t> rgba = test::SwsToRgba(yuv);
  auto f = kor::NewVideoAVFrame(yuv->width, yuv->height, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < yuv->height; y++) {
    std::memcpy(f->data[0] + y * f->linesize[0], &rgba[size_t(y) * yuv->width * 4], size_t(yuv->width) * 4);
  }
  return f;
}

TEST_F(PlaneStitchingGeneratorTest, DecodedFrameMatchesThePerfectStitch) {
  const std::shared_ptr<AVFrame> decoded = test::DecodeFirstVideoFrame(f.path.c_str());
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->format, AV_PIX_FMT_YUV420P);
  auto model = MakeModel();
  const Directions dirs = DirectionsOf(LookUp(*model));
  const cv::Mat want = korv::ExpectedAtDirections(f.truth, f.scene, 0, dirs.generator, false);
  for (const auto& frame : {Nv12Of(decoded.get()), RgbaOf(decoded.get())}) {
    SCOPED_TRACE(frame->format == AV_PIX_FMT_NV12 ? "NV12" : "RGBA");
    test::TestFrame uploaded = test::MakeTestFrame(rc, {frame});
    ASSERT_TRUE(model->UpdateMediaTexture(uploaded.data(), 0));
    EXPECT_GE(SmoothPsnr(Draw(rc, *model), want, dirs.mask), 28.0);
  }
}

TEST_F(PlaneStitchingGeneratorTest, StillStabilizerTurnsTheLookUpAtTheFramesTime) {
  ExtraInfoAsset asset(f.path);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  ResolveGyroOptions options;
  options.autoStabType = false;
  options.stabType = kStill;
  auto still = ResolveSequenceStabilizer(&asset, options);
  ASSERT_TRUE(still);
  auto model = MakeModel();
  model->SetStabilizer(still);
  model->SetStabilizationEnabled(true);
  // a frame after the first 20-degree step of the turn
  const int last = f.truth.frames - 1;
  const cv::Matx33d turn = korv::FrameOrientation(f.truth, last);
  ASSERT_GT(std::acos(std::min(1.0, (cv::trace(turn) - 1) / 2)), 0.3) << "the clip does not turn";
  const cv::Mat lossless = korv::FisheyeRenderer(f.rig).Render(f.scene, turn);
  test::TestFrame uploaded = test::MakeTestFrame(rc, {test::RgbaFrameOf(lossless)});
  const double timeMs = 1000.0 * last * f.truth.fps_den / f.truth.fps_num;
  ASSERT_TRUE(model->UpdateMediaTexture(uploaded.data(), timeMs));
  const cv::Mat drawn = Draw(rc, *model);

  // every pixel shows the camera's view along its direction turned back by
  // the stabilizer's rotation at the frame's gyro time
  const glm::dmat3 s = glm::dmat3(still->GetStabilizerMatrix(still->VideoTimeToGyroTime(timeMs)));
  const Directions stabilized = DirectionsOf(glm::transpose(s) * LookUp(*model));
  const Directions plain = DirectionsOf(LookUp(*model));
  cv::Mat mask;
  cv::bitwise_and(stabilized.mask, plain.mask, mask);
  EXPECT_GE(SmoothPsnr(drawn, korv::ExpectedAtDirections(f.truth, f.scene, last, stabilized.generator, false), mask),
            28.0);
  EXPECT_LT(SmoothPsnr(drawn, korv::ExpectedAtDirections(f.truth, f.scene, last, plain.generator, false), mask),
            20.0);
}

}  // namespace
}  // namespace zetrender
