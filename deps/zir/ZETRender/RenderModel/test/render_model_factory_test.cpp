// The two-eye builders: eye types and layouts, inputs, the shared camera
// controller and the refused layouts.
#include <gtest/gtest.h>

#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/RenderModelFactory.h"
#include "RenderModel/SphereRenderModel.h"
#include "Util/CameraController/CameraController.h"

namespace zetrender {
namespace {

using IL = ImageLayout;
using T = RenderModelType;

// Reads the setup back through the composite, so the tests can check what a builder assembled
// without a render context or a draw.
const CompositeSetup& SetupOf(const std::shared_ptr<RenderModel>& model) {
  CompositeRenderModel* composite = model->AsComposite();
  EXPECT_NE(nullptr, composite);
  return composite->GetSetup();
}

// Twice as wide as high, so side-by-side halves are 500 x 500 and stacked halves 1000 x 250; a
// mix-up of the two arrangements shows in the size as well as in the position.
const TargetRect kViewport(0, 0, 1000, 500);

// The four sphere builders must agree on names, placement and controller. A shared controller
// means that both eyes are steered by the same view.
TEST(RenderModelFactoryTest, VRSpheresShareOneControllerBetweenTheEyes) {
  for (const auto& model :
       {RenderModelFactory::CreateFisheye2DVRSphere(nullptr, IL::HORIZONTAL_MERGED, false),
        RenderModelFactory::CreateFisheye3DVRSphere(nullptr, IL::HORIZONTAL_MERGED, false, false),
        RenderModelFactory::CreateEqui2DVRSphere(0), RenderModelFactory::CreateEqui3DVRSphere(0, IL::LEFT_RIGHT)}) {
    const CompositeSetup& setup = SetupOf(model);
    ASSERT_EQ(2u, setup.subModels.size());
    // Checked before the spheres are compared with it, since a missing controller on both sides
    // would also compare equal.
    ASSERT_NE(nullptr, setup.controller);
    EXPECT_EQ("sphere_left", setup.subModels[0].name);
    EXPECT_EQ("sphere_right", setup.subModels[1].name);
    for (const auto& entry : setup.subModels) {
      auto sphere = std::dynamic_pointer_cast<SphereRenderModel>(entry.model);
      ASSERT_NE(nullptr, sphere);
      // The setup may hold the controller under a derived type, so both sides are brought to base
      // class pointers and compared as addresses.
      EXPECT_EQ(static_cast<BaseCameraController*>(setup.controller.get()), sphere->GetCameraController().get());
    }
    EXPECT_EQ(TargetRect(0, 0, 500, 500), setup.subModels[0].layout.ComputeRect(kViewport, 1.0f));
    EXPECT_EQ(TargetRect(500, 0, 500, 500), setup.subModels[1].layout.ComputeRect(kViewport, 1.0f));
    // Interaction covers the whole viewport rather than one eye's half.
    EXPECT_EQ(kViewport, setup.interactionLayout.ComputeRect(kViewport, 1.0f));
  }
}

// Two rules are checked side by side. One merged picture is split: both eyes read input 0 and each
// takes its half. Two separate pictures are used whole: the right eye reads input 1 and the input
// count becomes 2. Where the eyes land on the output is a separate choice, as in the top-bottom
// equirectangular case, whose eyes still stand left and right.
TEST(RenderModelFactoryTest, EyeTypesInputsAndLayouts) {
  struct Case {
    std::shared_ptr<RenderModel> model;
    T::Type type;
    IL left, right;
    // The left eye reads input 0 in all cases, so the table carries the right eye's index alone.
    uint64_t rightInput;
    int32_t inputCount;
    TargetRect leftRect, rightRect;
  };
  // The stacked rectangles count y from the top: "top" starts at 0 and "bottom" at 250. A swapped
  // case lists the same pair in reverse order, while image layouts and inputs stay with their eye.
  const TargetRect l(0, 0, 500, 500), r(500, 0, 500, 500), top(0, 0, 1000, 250), bottom(0, 250, 1000, 250);
  const std::vector<Case> cases = {
      {RenderModelFactory::CreateFisheye3DVRSphere(nullptr, IL::HORIZONTAL_MERGED, false, false),
       T::SPHERE_FISHEYE_DEWARP, IL::LEFT_HALF, IL::RIGHT_HALF, 0, 1, l, r},
      {RenderModelFactory::CreateFisheye3DVRSphere(nullptr, IL::RESPECTIVE_2_IMAGES, false, true),
       T::SPHERE_FISHEYE_DEWARP, IL::HORIZONTAL_MERGED, IL::HORIZONTAL_MERGED, 1, 2, r, l},
      {RenderModelFactory::CreateEqui3DVRSphere(1, IL::TOP_BOTTOM), T::SPHERE_EQUIRECTANGULAR, IL::TOP_HALF,
       IL::BOTTOM_HALF, 0, 1, l, r},
      {RenderModelFactory::CreateEqui3DVRSphere(1, IL::RESPECTIVE_2_IMAGES), T::SPHERE_EQUIRECTANGULAR,
       IL::HORIZONTAL_MERGED, IL::HORIZONTAL_MERGED, 1, 2, l, r},
      {RenderModelFactory::CreateFisheye3DVRPanorama(nullptr, IL::HORIZONTAL_MERGED, false, 1, IL::LEFT_RIGHT, false),
       T::PLANE_FISHEYE_DEWARP, IL::LEFT_HALF, IL::RIGHT_HALF, 0, 1, l, r},
      // Swapped top-bottom: "plane_l" in the lower half.
      {RenderModelFactory::CreateFisheye3DVRPanorama(nullptr, IL::HORIZONTAL_MERGED, false, 0, IL::TOP_BOTTOM, true),
       T::PLANE_FISHEYE_DEWARP, IL::LEFT_HALF, IL::RIGHT_HALF, 0, 1, bottom, top},
      {RenderModelFactory::CreateFisheye3DVRPanorama(nullptr, IL::RESPECTIVE_2_IMAGES, false, 0, IL::TOP_BOTTOM,
                                                     false),
       T::PLANE_FISHEYE_DEWARP, IL::HORIZONTAL_MERGED, IL::HORIZONTAL_MERGED, 1, 2, top, bottom},
  };
  // The index is added to the failure messages because the cases share these checks.
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    const CompositeSetup& setup = SetupOf(c.model);
    ASSERT_EQ(2u, setup.subModels.size()) << i;
    const auto& left = setup.subModels[0];
    const auto& right = setup.subModels[1];
    EXPECT_EQ(c.type, left.model->GetModelType().GetType()) << i;
    EXPECT_EQ(c.left, left.model->GetModelType().GetImageLayout()) << i;
    EXPECT_EQ(c.right, right.model->GetModelType().GetImageLayout()) << i;
    EXPECT_EQ(std::vector<uint64_t>{0}, left.inputs) << i;
    // Braces build a list with this one value; parentheses would take the number as a size, and an
    // expected {1} would become one element of value 0.
    EXPECT_EQ(std::vector<uint64_t>{c.rightInput}, right.inputs) << i;
    EXPECT_EQ(c.inputCount, setup.inputCount) << i;
    EXPECT_EQ(c.leftRect, left.layout.ComputeRect(kViewport, 1.0f)) << i;
    EXPECT_EQ(c.rightRect, right.layout.ComputeRect(kViewport, 1.0f)) << i;
    // The flat panoramas have no camera to steer, so their setup carries no controller, unlike the
    // spheres.
    if (T::PLANE_FISHEYE_DEWARP == c.type) {
      EXPECT_EQ("plane_l", left.name);
      EXPECT_EQ("plane_r", right.name);
      EXPECT_EQ(nullptr, setup.controller);
    }
  }
  // The 2-D sphere takes the group's frame unchanged in both eyes.
  const CompositeSetup& mono = SetupOf(RenderModelFactory::CreateFisheye2DVRSphere(nullptr, IL::RESPECTIVE_2_IMAGES, true));
  EXPECT_TRUE(mono.subModels[0].inputs.empty());
  EXPECT_TRUE(mono.subModels[1].inputs.empty());
  EXPECT_EQ(2, mono.inputCount);
  EXPECT_EQ(T::SPHERE_STITCHING, mono.subModels[1].model->GetModelType().GetType());
}

// Each call must end the process with a message that matches the given pattern, here the start of
// the failed condition. HORIZONTAL_MERGED is refused as an equirectangular input although the
// fisheye builders take it; LEFT_RIGHT is the side-by-side form there. The DeathTest suffix makes
// the test framework run this suite ahead of the ordinary ones.
TEST(RenderModelFactoryDeathTest, RefusesLayoutsItCannotSplit) {
  EXPECT_DEATH(RenderModelFactory::CreateFisheye2DVRSphere(nullptr, IL::TOP_BOTTOM, false), "fisheyeLayout ==");
  EXPECT_DEATH(RenderModelFactory::CreateFisheye3DVRPanorama(nullptr, IL::HORIZONTAL_MERGED, false, 0, IL::LEFT_HALF,
                                                             false),
               "outputLayout ==");
  EXPECT_DEATH(RenderModelFactory::CreateEqui3DVRSphere(0, IL::HORIZONTAL_MERGED), "inputLayout ==");
}

}  // namespace
}  // namespace zetrender
