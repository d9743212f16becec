/*
 * Checks which render model the factory builds for a request. One test parses a generated photo
 * into an asset and looks at the concrete class returned for sphere, flat stitching and plane
 * requests. The other needs only the photo's offset text: it resolves a fisheye model from it,
 * then follows each stereo layout code to the screen area where the left lens is drawn. Unsuitable
 * input has to give a null pointer.
 */
#include "models/render_model_factory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "CameraModel/FisheyeModel.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "Source/ImageAsset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "generator/generator.h"

namespace atelier {
namespace {

using zetrender::ImageLayout;
using zetrender::RenderModelType;
using zetrender::TargetRect;

// A small camera photo; its offset in `offset`.
std::string MakePhoto(std::string* offset) {
  // The name is fixed, so each call writes to the same path; both tests remove the file
  // themselves.
  const std::string photo = std::filesystem::path(testing::TempDir()) / "factory_photo.korp";
  korv::GeneratorOptions o;
  o.out = photo;
  o.kind = korv::FileKind::kPhoto;
  o.height = 64;
  o.truth = false;
  korv::GenerateResult result;
  // A failure is recorded but does not stop the caller, which then goes on with whatever offset
  // the result holds.
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  *offset = result.offset;
  return photo;
}

TEST(RenderModelFactoryTest, ModelOfAnAssetByCategory) {
  std::string offset;
  const std::string photo = MakePhoto(&offset);
  auto asset = std::make_shared<zetrender::ImageAsset>(photo);
  // Fatal, since the models below are built from what parsing found.
  ASSERT_TRUE(asset->Parse(0x11d));

  auto sphere = RenderModelFactory::CreateForAsset(RenderModelType(RenderModelType::SPHERE_STITCHING), asset);
  ASSERT_TRUE(std::dynamic_pointer_cast<zetrender::SphereRenderModel>(sphere));
  EXPECT_EQ(sphere->GetModelType().GetType(), RenderModelType::SPHERE_STITCHING);
  auto flat = RenderModelFactory::CreateForAsset(RenderModelType(RenderModelType::PLANE_STITCHING), asset);
  ASSERT_TRUE(std::dynamic_pointer_cast<zetrender::PlaneStitchingRenderModel>(flat));

  // A plane request makes a fresh PLANE type whatever the request carried.
  RenderModelType plane(RenderModelType::PLANE);
  // Both options are set only to show that they are dropped: the model's own type reports image
  // fusion as off.
  plane.SetDynamicVertex(1);
  plane.SetImageFusion(true);
  auto model = RenderModelFactory::CreateForAsset(plane, asset);
  ASSERT_TRUE(std::dynamic_pointer_cast<zetrender::PlaneRenderModel>(model));
  EXPECT_EQ(model->GetModelType().GetType(), RenderModelType::PLANE);
  EXPECT_FALSE(model->GetModelType().GetImageFusion());
  EXPECT_EQ(RenderModelFactory::CreateForAsset(plane, nullptr), nullptr);
  std::filesystem::remove(photo);
}

TEST(RenderModelFactoryTest, StereoModelsByLayoutCode) {
  std::string offset;
  // Just the offset is wanted here, so the photo can go before the model is resolved from the
  // text.
  std::filesystem::remove(MakePhoto(&offset));
  const auto fisheye = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
  ASSERT_NE(fisheye, nullptr);
  const TargetRect viewport(0, 0, 1000, 500);
  // The viewport is cut in half both ways: 500 by 500 side by side, or 1000 by 250 stacked.
  const TargetRect left(0, 0, 500, 500), right(500, 0, 500, 500), top(0, 0, 1000, 250), bottom(0, 250, 1000, 250);
  struct Case {
    int code;
    TargetRect left_eye;  // where the left lens ("plane_l") is drawn
    int equi_type;        // 1 VR180, 0 VR360
  };
  // Codes 2, 8 and 32 put the left lens in the second half. Only 16 and 32 expect equi type 0,
  // while 64 and 0 behave like code 1.
  const Case cases[] = {{1, left, 1},  {2, right, 1},  {4, top, 1},  {8, bottom, 1},
                        {16, top, 0},  {32, bottom, 0}, {64, left, 1}, {0, left, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto model = RenderModelFactory::CreateStereoModel("/d/x.korv", fisheye, 0, c.code, true);
    ASSERT_NE(model, nullptr);
    zetrender::CompositeRenderModel* composite = model->AsComposite();
    ASSERT_NE(composite, nullptr);
    const auto& setup = composite->GetSetup();
    ASSERT_EQ(setup.subModels.size(), 2u);
    EXPECT_EQ(setup.subModels[0].name, "plane_l");
    // The layout is turned into pixels against the viewport, so code 8 must give the rectangle
    // starting at y 250.
    EXPECT_EQ(setup.subModels[0].layout.ComputeRect(viewport, 1.0f), c.left_eye);
    EXPECT_EQ(setup.subModels[0].model->GetModelType().GetOutputEquiType(), c.equi_type);
  }
  // The third argument selects the input form; with 2 the composite expects two inputs.
  auto two = RenderModelFactory::CreateStereoModel("/d/x.korv", fisheye, 2, 1, false);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->AsComposite()->GetSetup().inputCount, 2);

  EXPECT_EQ(RenderModelFactory::CreateStereoModel("", fisheye, 0, 1, false), nullptr);
  EXPECT_EQ(RenderModelFactory::CreateStereoModel("/d/x.korv", nullptr, 0, 1, false), nullptr);
  // The two-eye builder takes merged or two-image input only: refused
  // here, where it would end the process there.
  EXPECT_EQ(RenderModelFactory::CreateStereoModel("/d/x.korv", fisheye, 1, 1, false), nullptr);
  EXPECT_EQ(RenderModelFactory::CreateStereoModel("/d/x.korv", fisheye, 8, 1, false), nullptr);
}

}  // namespace
}  // namespace atelier
