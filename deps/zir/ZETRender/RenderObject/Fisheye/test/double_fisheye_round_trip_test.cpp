// The two-lens panorama against the camera generator: a frame the
// generator films of the fixture's scene through the fixture's rig,
// stitched with the model of the rig's offset text, equals the panorama a
// perfect stitch gives; a decoded frame of the fixture file stitches within
// the codec's error of the lossless one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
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


// A processor-stitched view interpolates the lens coordinates of the
// camera's rays across its cells, 120 across (16 pixels of a 1920 x 1080
// view, 4 of the 480 x 270 one here, the same angles): against the rays of
// every other pixel (a grid of 2-pixel cells, exact at its nodes) the
// error stays far below a pixel of a 3840 x 1920 frame of the same lenses,
// also across the seam and towards the pole; it is largest at the view's
// centre (where a pixel spans the widest angle), smallest in its corners,
// and about a pixel right at a lens's axis, where the lens mapping itself
// is not smooth.
TEST_F(DoubleFisheyeRoundTripTest, ViewGridFollowsThePerPixelRays) {
  EXPECT_EQ(TwoLensCpuStitcher(*f.model, true, 1920, 1080).NodeColumns(), 121);
  constexpr int kW = 480, kH = 270, kCell = 4;
  constexpr float kDegrees = 3.1415927f / 180.0f;
  struct View {
    float yaw, pitch, fov;  // degrees; fov is the vertical one
    float most;             // px; a wider view's cells span wider angles
  };
  for (const View& view : {View{0, 0, 90, 0.15f}, View{90, 30, 100, 0.25f}, View{-60, -75, 130, 0.75f}}) {
    SCOPED_TRACE(testing::Message() << "yaw " << view.yaw << " pitch " << view.pitch << " fov " << view.fov);
    const glm::mat4 camera = glm::rotate(glm::rotate(glm::mat4(1.0f), view.yaw * kDegrees, glm::vec3(0, 1, 0)),
                                         view.pitch * kDegrees, glm::vec3(1, 0, 0));
    const glm::mat4 projection = glm::perspective(view.fov * kDegrees, float(kW) / kH, 0.01f, 100.0f);
    TwoLensCpuStitcher grid(*f.model, f.model->lensFlag, kW, kH, kCell), exact(*f.model, f.model->lensFlag, kW, kH, 2);
    for (TwoLensCpuStitcher* s : {&grid, &exact}) {
      s->SetView(camera, projection);
      s->SetTurn(glm::mat3(1.0f), {glm::mat3(1.0f)});
    }
    ASSERT_EQ(grid.NodeColumns(), kW / kCell + 1);
    ASSERT_EQ(exact.NodeColumns(), kW / 2 + 1);
    const auto at = [](int i, int cell, int size) { return float(std::min(i * cell, size)); };
    float worst = 0.0f, worstCorner = 0.0f, worstAxis = 0.0f;
    for (int r = 0; r < exact.NodeRows(); r++) {
      for (int c = 0; c < exact.NodeColumns(); c++) {
        const float x = at(c, 2, kW), y = at(r, 2, kH);
        // the grid's cell and the place in it, as the stitcher interpolates
        const int gc = std::min(int(x) / kCell, grid.NodeColumns() - 2);
        const int gr = std::min(int(y) / kCell, grid.NodeRows() - 2);
        const float fx = (x - at(gc, kCell, kW)) / (at(gc + 1, kCell, kW) - at(gc, kCell, kW));
        const float fy = (y - at(gr, kCell, kH)) / (at(gr + 1, kCell, kH) - at(gr, kCell, kH));
        const auto& n = grid.Nodes();
        const size_t k = size_t(gr) * size_t(grid.NodeColumns()) + size_t(gc);
        const auto lerp = [&](glm::vec2 TwoLensCpuStitcher::Node::*t) {
          const glm::vec2 top = n[k].*t + (n[k + 1].*t - n[k].*t) * fx;
          const glm::vec2 bottom = n[k + size_t(grid.NodeColumns())].*t +
                                   (n[k + size_t(grid.NodeColumns()) + 1].*t - n[k + size_t(grid.NodeColumns())].*t) * fx;
          return top + (bottom - top) * fy;
        };
        const TwoLensCpuStitcher::Node& want = exact.Nodes()[size_t(r) * size_t(exact.NodeColumns()) + size_t(c)];
        // in lens pixels of a 3840 x 1920 frame, in the lens (or both) the pixel samples
        const glm::vec2 scale(3840.0f, 1920.0f);
        float error = 0.0f;
        if (want.alpha > 0.0f) error = std::max(error, glm::length((lerp(&TwoLensCpuStitcher::Node::t1) - want.t1) * scale));
        if (want.alpha < 1.0f) error = std::max(error, glm::length((lerp(&TwoLensCpuStitcher::Node::t2) - want.t2) * scale));
        // the lens polynomial's even terms leave a kink at each lens's axis
        const bool axis = std::fabs(want.p.z) > std::cos(2.0f * kDegrees);
        const bool corner = (x < kW / 30 || x > kW - kW / 30) && (y < kW / 30 || y > kH - kW / 30);
        (axis ? worstAxis : worst) = std::max(axis ? worstAxis : worst, error);
        if (corner) worstCorner = std::max(worstCorner, error);
      }
    }
    std::printf("view yaw %.0f pitch %.0f fov %.0f: interpolation error at most %.3f px (%.3f px in the corners, %.3f px "
                "within 2 degrees of a lens axis)\n",
                view.yaw, view.pitch, view.fov, worst, worstCorner, worstAxis);
    EXPECT_LT(worst, view.most);
    EXPECT_LT(worstCorner, 0.05f);
    EXPECT_LT(worstAxis, 1.5f);
    EXPECT_GT(worst, 0.0f) << "the grid is interpolated";
  }
}

}  // namespace
}  // namespace zetrender

