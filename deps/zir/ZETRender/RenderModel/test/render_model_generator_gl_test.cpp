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

#include "Engine/Render/RenderPassPool.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderObject/SphericalRenderObject.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/ExtraInfoAsset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StabilizerResolver.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

constexpr double kPi = 3.14159265358979323846;
const int kPanoW = 432, kPanoH = 216;

// The model drawn into a cleared pano-sized pass, as a BGR picture.
cv::Mat Draw(RenderContext& rc, RenderModel& model) {
  Oryol::RenderPassPool pool(rc.context(), 2);
  const Oryol::PooledPass pass = pool.Obtain(kPanoW, kPanoH, false, false, Oryol::TextureWrapMode::ClampToEdge);
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
  EXPECT_EQ(model.RenderScene(TargetRect(0, 0, kPanoW, kPanoH)), 0);
  rc.gfx()->EndPass();
  const std::vector<uint8_t> rgba = test::ReadPass(rc.gfx(), pass.pass, kPanoW, kPanoH);
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return test::BgrOfReadBack(rgba, kPanoW, kPanoH);
}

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

// The camera directions the model samples for its panorama pixels (the
// object's look-up `lookup` applied to each pixel's sphere direction), in
// the generator's frame; and the mask of the pixels more than 2 degrees
// from the seam and off the pole rows.
struct Directions {
  cv::Mat generator;
  cv::Mat mask;
};
Directions DirectionsOf(const glm::dmat3& lookup) {
  Directions out{cv::Mat(kPanoH, kPanoW, CV_32FC3), cv::Mat(kPanoH, kPanoW, CV_8U, cv::Scalar(0))};
  const cv::Matx33d axes = test::GeneratorFromLensFrame();
  for (int y = 0; y < kPanoH; y++) {
    for (int x = 0; x < kPanoW; x++) {
      const glm::dvec3 d = lookup * test::SphereDirectionOfUv((x + 0.5) / kPanoW, (y + 0.5) / kPanoH);
      out.generator.at<cv::Vec3f>(y, x) = cv::Vec3f(axes * cv::Vec3d(d.x, d.y, d.z));
      const double fromSeam = std::fabs(std::acos(std::max(-1.0, std::min(1.0, -d.z))) * 180 / kPi - 90);
      const bool poleRow = y < kPanoH / 20 || y >= kPanoH - kPanoH / 20;
      if (fromSeam > 2.0 && !poleRow) out.mask.at<uint8_t>(y, x) = 255;
    }
  }
  return out;
}

// PSNR of two panoramas both low-passed by a Gaussian of about a lens
// pixel: the file's frames sample the sharp scene once and the stitch
// resamples them, so its one-pixel lines alias apart from a direct
// sampling of the scene even where every position agrees.
double SmoothPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat sa, sb;
  cv::GaussianBlur(a, sa, cv::Size(0, 0), 2.0);
  cv::GaussianBlur(b, sb, cv::Size(0, 0), 2.0);
  cv::Mat inner;
  cv::erode(mask, inner, cv::Mat(), cv::Point(-1, -1), 3);  // off the blurred mask edges
  return korv::PanoramaPsnr(sa, sb, inner);
}

class PlaneStitchingGeneratorTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
    ASSERT_TRUE(rc.IsValid());
    // the lens model of the offset the file itself carries
    ExtraInfoAsset asset(f.path);
    ASSERT_TRUE(asset.Parse(kAssetTrailer));
    offset = asset.GetOffset();
    ASSERT_EQ(offset, f.truth.offset);
    auto model = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(offset);
    ASSERT_TRUE(model);
    lensModel = std::make_shared<FisheyeModel>(test::WithGlTexelCentres(*model));
  }

  std::shared_ptr<PlaneStitchingRenderModel> MakeModel() {
    auto m = std::make_shared<PlaneStitchingRenderModel>(RenderModelType::PlaneStitching(lensModel, false));
    m->Init(rc.context());
    return m;
  }

  // The object's look-up: the inverse of its orientation.
  glm::dmat3 LookUp(PlaneStitchingRenderModel& m) {
    return glm::dmat3(glm::inverse(m.GetProjectionObject()->GetOrientationMatrix()));
  }

  test::Footage f;
  RenderContext rc;
  std::string offset;
  std::shared_ptr<FisheyeModel> lensModel;
};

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
