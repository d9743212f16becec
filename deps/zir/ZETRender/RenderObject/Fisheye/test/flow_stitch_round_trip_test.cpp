// The optical-flow objects on the stitcher's lens-model maps: the flat
// panorama of a frame the camera generator films equals the panorama a
// perfect stitch gives; the sphere seen by a perspective camera matches a
// per-pixel ray reference through the lens model.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"

namespace zetrender {
namespace {

using test::RenderContext;

// The generator films a known scene through the lens rig, the object stitches that frame, and the
// result is compared with the same scene sampled directly along the panorama's directions.
TEST(FlowStitchRoundTripTest, FlatPanoramaOfAGeneratedFrameIsThePerfectOne) {
  test::Footage f;
  std::string error;
  ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 432, h = 216;  // the lenses' own pixel density
  cv::Mat scene;
  cv::GaussianBlur(f.scene, scene, cv::Size(0, 0), 2.5);  // band-limited to the lenses' sampling
  const cv::Mat frame = korv::FisheyeRenderer(f.rig).Render(scene, korv::FrameOrientation(f.truth, 0));
  // Samples the same blurred scene with the same truth and time 0 as the rendered frame. Using the
  // sharp scene here would count the blur as stitching error.
  const cv::Mat want = korv::ExpectedAtDirections(
      f.truth, scene, 0, test::GeneratorDirectionsOfPanorama(w, h, test::GeneratorFromLensFrame()), false);

  FisheyeRenderParams params;
  params.fisheyeModel = f.model;
  params.stabilizerMode = 0;
  auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(params);
  pano->SetDynamicStitchType(2);
  ASSERT_EQ(pano->Init(rc.context()), 0);
  test::TestFrame input = test::MakeTestFrame(rc, {test::RgbaFrameOf(frame)});
  ASSERT_TRUE(pano->UpdateMediaTextures(input.data(), 0));
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  const cv::Mat drawn = test::BgrOfReadBack(test::two_lens::DrawSeenBy(rc, *pano, camera, w, h), w, h);
  // Only pixels off the seam are scored. 35 dB corresponds to a root mean square error of about
  // 4.5 levels out of 255.
  EXPECT_GT(korv::PanoramaPsnr(drawn, want, test::OffTheSeam(w, h, 1.0)), 35.0);
}

TEST(FlowStitchRoundTripTest, SphereMatchesTheRayReference) {
  using namespace test::two_lens;
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int size = 80;
  FisheyeRenderParams params;
  params.fisheyeModel = Model(10, false);
  params.stabilizerMode = 0;
  // blendAngle is in radians, whereas SeamWeight is called with degrees for both the angle and the
  // band.
  const float band = params.blendAngle * 180.0f / 3.14159265f;
  auto sphere = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(params);
  sphere->SetDynamicStitchType(1);
  ASSERT_EQ(sphere->Init(rc.context()), 0);
  // The views face one way, the opposite way, sideways, and tilted by 60 degrees about x, so that
  // single lenses and the blend between them all come into view.
  const struct {
    glm::vec3 axis;
    float angle;
  } views[] = {{{0, 1, 0}, 0.0f}, {{0, 1, 0}, 180.0f}, {{0, 1, 0}, 90.0f}, {{1, 0, 0}, -60.0f}};
  for (const auto& view : views) {
    SCOPED_TRACE(view.angle);
    test::TestFrame frame = test::MakeTestFrame(rc, {LensFrame(0, 2)});
    ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 0));
    Oryol::PerspectiveCamera camera(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
    camera.ResetTransform(glm::rotate(glm::mat4(1.0f), glm::radians(view.angle), view.axis));
    camera.UpdateMatrix();
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *sphere, camera, size, size);

    // each pixel's ray through the lens model, mixed by the seam weight
    const glm::mat4 inverse = glm::inverse(camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix()));
    // Prefilled with 255 so that alpha is already opaque; the loop writes only the three colours.
    std::vector<uint8_t> reference(size_t(size) * size * 4, 255);
    std::vector<bool> rim(size_t(size) * size, false);
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        // Unprojects the pixel centre on the far plane; px 0 of 80 becomes -0.9875. The camera
        // only rotates about the origin, so the unprojected point is itself the ray's direction
        // once divided by w.
        const glm::vec4 far = inverse * glm::vec4((px + 0.5f) / size * 2 - 1, (py + 0.5f) / size * 2 - 1, 1, 1);
        const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w);
        // The angle is measured from -z: 0 degrees along -z, 90 on the plane between the lenses
        // and 180 along +z. The weight returned belongs to lens 0.
        const float alpha = SeamWeight(std::atan2(std::hypot(d.x, d.y), -d.z) * 180.0f / 3.14159265f, band);
        const size_t n = size_t(py) * size + px;
        const glm::vec2 uv0 = LensTextureCoordinate(0, d), uv1 = LensTextureCoordinate(1, d);
        // A lens near its rim disqualifies the pixel only if it contributes more than 1 percent,
        // so a pixel seen wholly by one lens is kept even where the other has run out.
        rim[n] = (alpha > 0.01f && NearRim(uv0)) || (alpha < 0.99f && NearRim(uv1));
        for (int c = 0; c < 3; c++) {
          reference[4 * n + size_t(c)] = uint8_t(std::lround(Sample(0, uv0, c) * alpha + Sample(1, uv1, c) * (1 - alpha)));
        }
      }
    }
    // 32 dB is a root mean square error of about 6.4 levels, over the pixels not marked as rim.
    EXPECT_GT(MaskedPsnr(drawn, reference, rim), 32.0);
  }
}

}  // namespace
}  // namespace zetrender
