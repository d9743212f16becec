#pragma once

// The flat two-lens panorama model against the camera generator's truth:
// the fixture (the generated clip, its lens model), drawing the model into
// a panorama-sized pass and scoring it off the seam and the poles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Engine/Render/RenderPassPool.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderObject/SphericalRenderObject.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/ExtraInfoAsset.h"

namespace zetrender {
namespace test {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPanoW = 432, kPanoH = 216;

// The model drawn into a cleared pano-sized pass, as a BGR picture.
inline cv::Mat Draw(RenderContext& rc, RenderModel& model) {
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

// The camera directions the model samples for its panorama pixels (the
// object's look-up `lookup` applied to each pixel's sphere direction), in
// the generator's frame; and the mask of the pixels more than 2 degrees
// from the seam and off the pole rows.
using Directions = PanoramaDirections;
inline Directions DirectionsOf(const glm::dmat3& lookup) { return OffSeamDirections(kPanoW, kPanoH, lookup, kPanoH / 20); }

// PSNR of two panoramas both low-passed by a Gaussian of about a lens
// pixel, off the mask's blurred edges.
inline double SmoothPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  return korv::SmoothPanoramaPsnr(a, b, mask, 2.0);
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
    lensModel = model;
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

}  // namespace test
}  // namespace zetrender
