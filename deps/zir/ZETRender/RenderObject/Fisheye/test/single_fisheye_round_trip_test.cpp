// One lens of the camera generator's frame flattened by the single-lens
// object, spans 2 pi and pi: inside the lens's polar range (2 degrees in
// from its edge) it equals the picture a perfect lens model gives of the
// generator's scene, beyond the range (2 degrees out) it is black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/generator_axes.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace zetrender {
namespace {

using test::RenderContext;

const int kPanoH = 216;

TEST(SingleFisheyeRoundTripTest, FlatLensMatchesTheGeneratorsScene) {
  const char* path = std::getenv("KOR_FIXTURE_ROUND_TRIP");
  ASSERT_NE(path, nullptr);
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) << error;
  const korv::CameraModelInfo* info = korv::FindCameraModelInfo(truth.camera_model);
  ASSERT_NE(info, nullptr);
  const korv::LensRig rig = korv::MakeRig(truth.height, info->lens_type, info->version, truth.seed);
  ASSERT_EQ(rig.OffsetText(), truth.offset);
  cv::Mat scene = cv::imread(truth.scene_path);
  ASSERT_FALSE(scene.empty());
  auto resolved = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(truth.offset);
  ASSERT_TRUE(resolved);
  auto model = resolved;
  // band-limited to the lenses' sampling, as the two-lens round trip does
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 2.5);
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(scene, korv::FrameOrientation(truth, 0));

  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  test::TestFrame textures = test::MakeTestFrame(rc, {test::RgbaFrameOf(frame)});
  struct Case {
    int lens;
    float span;
  };
  const Case cases[] = {{0, 6.2831855f}, {0, 3.1415927f}, {1, 6.2831855f}};
  for (const Case& c : cases) {
    const float span = c.span;
    SCOPED_TRACE(testing::Message() << "lens " << c.lens << " span " << span);
    const int w = span > 4.0f ? 2 * kPanoH : kPanoH;
    FisheyeRenderParams params;
    params.fisheyeModel = model;
    params.sliceCount = span > 4.0f ? 100 : 50;
    auto flat = std::make_shared<SingleFisheyeStitchObject>(params, span, c.lens, "SingleFisheyeStitchObject");
    flat->SetStabilizerMode(0);
    ASSERT_EQ(flat->Init(rc.context()), 0);
    ASSERT_TRUE(flat->UpdateMediaTextures(textures.data(), 0));
    Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
    const cv::Mat drawn = test::BgrOfReadBack(test::two_lens::DrawSeenBy(rc, *flat, camera, w, kPanoH), w, kPanoH);

    // each pixel's direction: longitude across the span centred on -z
    // the lens's polar range: lens 0 up to the -z pole, lens 1 from the +z pole
    const float lower = flat->GetFsParam().x, upper = flat->GetFsParam().y;
    const double margin = 2.0 * M_PI / 180.0;
    cv::Mat dirs(kPanoH, w, CV_32FC3);
    cv::Mat inside(kPanoH, w, CV_8U, cv::Scalar(0)), beyond(kPanoH, w, CV_8U, cv::Scalar(0));
    for (int y = 0; y < kPanoH; y++) {
      for (int x = 0; x < w; x++) {
        const double u = ((x + 0.5) / w * span + (M_PI - span / 2)) / (2 * M_PI);
        const glm::dvec3 d = test::SphereDirectionOfUv(u, (y + 0.5) / kPanoH);
        const cv::Vec3d g = test::ToGenerator(d, test::GeneratorFromLensFrame());
        dirs.at<cv::Vec3f>(y, x) = cv::Vec3f(float(g[0]), float(g[1]), float(g[2]));
        const double polar = std::acos(std::max(-1.0, std::min(1.0, d.z)));
        if (polar > lower + margin && polar < upper - margin) inside.at<uint8_t>(y, x) = 255;
        if (polar < lower - margin || polar > upper + margin) beyond.at<uint8_t>(y, x) = 255;
      }
    }
    const cv::Mat want = korv::ExpectedAtDirections(truth, scene, 0, dirs, false);
    EXPECT_GT(korv::PanoramaPsnr(drawn, want, inside), 35.0);
    EXPECT_GT(cv::countNonZero(inside), w * kPanoH / 4);
    double brightest = 0;
    cv::Mat grey;
    cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(grey, nullptr, &brightest, nullptr, nullptr, beyond);
    if (span > 4.0f) {
      EXPECT_GT(cv::countNonZero(beyond), 0);
      EXPECT_EQ(brightest, 0.0);
    }
  }
}

}  // namespace
}  // namespace zetrender
