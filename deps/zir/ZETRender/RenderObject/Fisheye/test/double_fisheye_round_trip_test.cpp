// The two-lens panorama against the camera generator: a frame the
// generator films of the fixture's scene through the fixture's rig,
// stitched with the model of the rig's offset text, equals the panorama a
// perfect stitch gives; a decoded frame of the fixture file stitches within
// the codec's error of the lossless one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"

namespace zetrender {
namespace {

using test::RenderContext;

// The lenses' own pixel density for the fixture's 240-row frames.
const int kPanoW = 432, kPanoH = 216;

cv::Mat Stitch(RenderContext& rc, const std::shared_ptr<FisheyeModel>& model, bool twoTextures,
               const std::vector<std::shared_ptr<AVFrame>>& frames) {
  FisheyeRenderParams params;
  params.fisheyeModel = model;
  params.imageLayout = twoTextures ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::HORIZONTAL_MERGED;
  auto pano = std::make_shared<DoubleFishEyeStitchObject>(params);
  pano->SetStabilizerMode(0);
  EXPECT_EQ(pano->Init(rc.context()), 0);
  test::TestFrame frame = test::MakeTestFrame(rc, frames);
  EXPECT_TRUE(pano->UpdateMediaTextures(frame.data(), 0));
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  return test::BgrOfReadBack(test::two_lens::DrawSeenBy(rc, *pano, camera, kPanoW, kPanoH), kPanoW, kPanoH);
}

class DoubleFisheyeRoundTripTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
    ASSERT_TRUE(rc.IsValid());
  }
  test::Footage f;
  RenderContext rc;
};

TEST_F(DoubleFisheyeRoundTripTest, LosslessFrameStitchesToThePerfectPanorama) {
  // The scene band-limited to the lenses' sampling (a Gaussian of about a
  // lens pixel): the stitch resamples the frame, itself a resampling of
  // the scene, and the sharp scene's one-pixel lines alias differently in
  // each (about 25 dB on the sharp scene even where every position agrees).
  cv::Mat scene;
  cv::GaussianBlur(f.scene, scene, cv::Size(0, 0), 2.5);
  const cv::Mat frame = korv::FisheyeRenderer(f.rig).Render(scene, korv::FrameOrientation(f.truth, 0));
  const cv::Mat want = korv::ExpectedAtDirections(
      f.truth, scene, 0, test::GeneratorDirectionsOfPanorama(kPanoW, kPanoH, test::GeneratorFromLensFrame()), false);
  const cv::Mat mask = test::OffTheSeam(kPanoW, kPanoH, 1.0);
  const int half = frame.cols / 2;
  for (bool twoTextures : {false, true}) {
    SCOPED_TRACE(twoTextures ? "one texture a lens" : "one frame");
    const cv::Mat drawn =
        twoTextures ? Stitch(rc, f.model, true,
                             {test::RgbaFrameOf(frame.colRange(0, half)), test::RgbaFrameOf(frame.colRange(half, frame.cols))})
                    : Stitch(rc, f.model, false, {test::RgbaFrameOf(frame)});
    EXPECT_GT(korv::PanoramaPsnr(drawn, want, mask), 35.0);
  }
}

// Where the frame shows the scene: inside either lens circle.
cv::Mat InsideTheCircles(const korv::LensRig& rig) {
  cv::Mat mask(rig.height, rig.width, CV_8U, cv::Scalar(0));
  for (const korv::Lens& lens : rig.lenses) {
    cv::circle(mask, cv::Point(int(std::lround(lens.cx)), int(std::lround(lens.cy))), int(lens.radius) - 1,
               cv::Scalar(255), cv::FILLED);
  }
  return mask;
}

TEST_F(DoubleFisheyeRoundTripTest, DecodedFrameStitchesWithinTheCodecsError) {
  const std::shared_ptr<AVFrame> decoded = test::DecodeFirstVideoFrame(f.path.c_str());
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->format, AV_PIX_FMT_YUV420P);
  // the frame the file was encoded from
  const cv::Mat lossless = korv::FisheyeRenderer(f.rig).Render(f.scene, korv::FrameOrientation(f.truth, 0));
  ASSERT_EQ(decoded->width, lossless.cols);
  std::vector<uint8_t> rgba = test::SwsToRgba(decoded.get());
  cv::Mat decodedBgr;
  cv::cvtColor(cv::Mat(lossless.rows, lossless.cols, CV_8UC4, rgba.data()), decodedBgr, cv::COLOR_RGBA2BGR);
  const double frames = korv::PanoramaPsnr(decodedBgr, lossless, InsideTheCircles(f.rig));

  const cv::Mat fromLossless = Stitch(rc, f.model, false, {test::RgbaFrameOf(lossless)});
  const cv::Mat fromDecoded = Stitch(rc, f.model, false, {decoded});
  const double stitches = korv::PanoramaPsnr(fromDecoded, fromLossless);
  EXPECT_GE(stitches, frames - 1.0) << "frames " << frames;
}

}  // namespace
}  // namespace zetrender
