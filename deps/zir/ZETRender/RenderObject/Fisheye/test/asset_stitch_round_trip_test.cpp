// Generated KESTRA footage through the asset path: the file opened as a
// video asset, its render type and lens model resolved as the application
// does (predefined lens parameters included), and a frame stitched by the
// two-lens object with that model equals the generator's perfect panorama.
// The generator draws both lens images unmirrored, as the CPU blenders
// read an offset of this version.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"

namespace zetrender {
namespace {

const int kPanoW = 432, kPanoH = 216;

TEST(AssetStitchRoundTripTest, KestraFileStitchesToThePerfectPanorama) {
  test::Footage f;
  std::string error;
  ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
  ASSERT_EQ("Korvani KESTRA", f.truth.camera_model);
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());

  VideoAsset asset(f.path);
  ASSERT_TRUE(asset.Parse(kAssetTrailer | kAssetMedia));
  const RenderModelType type = Source::ResolveRenderModelType(asset, RenderModelType(RenderModelType::PLANE_AUTO));
  ASSERT_EQ(RenderModelType::PLANE_STITCHING, type.GetType());
  const std::shared_ptr<FisheyeModel> resolved = type.GetFisheyeModel();
  ASSERT_NE(nullptr, resolved);
  EXPECT_EQ(13, resolved->lensType);
  EXPECT_TRUE(resolved->lensFlag);  // the lower seam still narrows for this lens

  // The scene band-limited to the lenses' sampling, as in the plain round trip.
  cv::Mat scene;
  cv::GaussianBlur(f.scene, scene, cv::Size(0, 0), 2.5);
  const cv::Mat frame = korv::FisheyeRenderer(f.rig).Render(scene, korv::FrameOrientation(f.truth, 0));
  const cv::Mat want = korv::ExpectedAtDirections(
      f.truth, scene, 0, test::GeneratorDirectionsOfPanorama(kPanoW, kPanoH, test::GeneratorFromLensFrame()), false);

  FisheyeRenderParams params;
  params.fisheyeModel = resolved;
  params.imageLayout = ImageLayout::HORIZONTAL_MERGED;
  DoubleFishEyeStitchObject pano(params);
  pano.SetStabilizerMode(0);
  ASSERT_EQ(0, pano.Init(rc.context()));
  test::TestFrame textures = test::MakeTestFrame(rc, {test::RgbaFrameOf(frame)});
  ASSERT_TRUE(pano.UpdateMediaTextures(textures.data(), 0));
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  const cv::Mat drawn =
      test::BgrOfReadBack(test::two_lens::DrawSeenBy(rc, pano, camera, kPanoW, kPanoH), kPanoW, kPanoH);
  // A mirrored or turned first lens scores about 10 dB here.
  EXPECT_GT(korv::PanoramaPsnr(drawn, want, test::OffTheSeam(kPanoW, kPanoH, 1.0)), 35.0);
}

}  // namespace
}  // namespace zetrender
