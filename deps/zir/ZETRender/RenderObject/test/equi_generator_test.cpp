// The equirectangular plane against the camera generator: the fixture's
// scene drawn turned by orientation and stabilizer equals the generator's
// panorama of the same scene turned the same way.
#include <gtest/gtest.h>

#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>

#include "RenderObject/EquiRenderObjects.h"
#include "RenderObject/test/generator_axes.h"
#include "RenderObject/test/render_test_support.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace zetrender {
namespace {

using test::RenderContext;

cv::Mat FixtureScene() {
  const char* path = std::getenv("KOR_FIXTURE_FOOTAGE");
  if (!path) return {};
  korv::Truth truth;
  std::string error;
  if (!korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  return cv::imread(truth.scene_path);
}

glm::mat4 Turn(float degrees, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis));
}

// The generator's picture of the scene turned by `q`, sampled where the
// object samples: at the object's w x h pixel centres, read from the
// scene's texel centres as GL reads a texture.
cv::Mat GeneratorPanorama(const cv::Mat& scene, const cv::Matx33d& q, int w, int h) {
  cv::Mat dirs = test::GeneratorDirectionsOfPanorama(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const cv::Vec3f d = dirs.at<cv::Vec3f>(y, x);
      dirs.at<cv::Vec3f>(y, x) = test::ToGlTexelCentre(cv::Vec3f(q * cv::Vec3d(d[0], d[1], d[2])), scene.cols, scene.rows);
    }
  }
  return korv::RenderDirections(scene, cv::Matx33d::eye(), dirs);
}

TEST(EquiPlaneGeneratorTest, TurnedPlaneEqualsTheGeneratorsTurnedPanorama) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const cv::Mat scene = FixtureScene();
  ASSERT_FALSE(scene.empty());
  const std::shared_ptr<AVFrame> in = test::RgbaFrameOf(scene);
  const int w = scene.cols / 2, h = scene.rows / 2;
  // rows within 9 degrees of the poles are left out: GL clamps the
  // texture there where the generator wraps across the pole
  cv::Mat mask(h, w, CV_8U, cv::Scalar(255));
  mask.rowRange(0, h / 20).setTo(0);
  mask.rowRange(h - h / 20, h).setTo(0);
  struct Case {
    const char* name;
    glm::mat4 orientation, stabilizer;
  };
  const Case cases[] = {
      {"unturned", glm::mat4(1.0f), glm::mat4(1.0f)},
      {"orientation", Turn(30, {1, 0, 0.2f}), glm::mat4(1.0f)},
      {"stabilizer", glm::mat4(1.0f), Turn(-25, {0.2f, 1, 0.6f})},
      {"both", Turn(35, {0.3f, 1, 0.2f}), Turn(-20, {1, 0, 0.5f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquiRenderParams params;
    params.sliceCount = 100;
    params.stackCount = 50;
    auto plane = std::make_shared<EquiPlaneRenderObject>(params, "EquiPlaneRenderObject");
    ASSERT_EQ(plane->Init(rc.context()), 0);
    plane->SetOrientationMatrix(c.orientation);
    plane->SetStabilizer(std::make_shared<test::FixedStabilizer>(c.stabilizer));
    plane->SetStabilizerMode(1);
    auto frame = test::MakeTestFrame(rc, {in});
    frame.group->GetTextureList()[0]->SetImageSourceFlag(false);
    ASSERT_TRUE(plane->UpdateMediaTextures(frame.data(), 0));
    const cv::Mat drawn = test::BgrOfReadBack(test::DrawAndRead(rc, *plane, w, h), w, h);
    // the plane samples O^-1 S d for its direction d: the generator's
    // camera turned the same way
    const glm::dmat3 lookup = glm::dmat3(glm::inverse(c.orientation)) * glm::dmat3(c.stabilizer);
    EXPECT_GT(korv::PanoramaPsnr(drawn, GeneratorPanorama(scene, test::GeneratorTurn(lookup), w, h), mask), 35.0);
  }
}

}  // namespace
}  // namespace zetrender
