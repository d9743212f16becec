/*
 * Assembles two-eye models by describing them in a CompositeSetup: two sub-models, each with its
 * share of the target, a name and the indices of the input textures it reads. The sphere builders
 * all end in VRSphere, which adds one shared camera controller; the panorama builder fills its
 * setup itself and has no controller. What differs between builders is mainly how the source
 * picture is divided between the eyes: by texture index when there are two textures, by half-image
 * layout when there is one.
 */
#include "RenderModel/RenderModelFactory.h"

#include "Base/RenderModelType.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "Util/CameraController/CameraController.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const SubModelLayout kLeftHalf(0, 0, 0.5f, 1.0f);
const SubModelLayout kRightHalf(0.5f, 0.0f, 0.5f, 1.0f);
const SubModelLayout kTopHalf(0, 0, 1.0f, 0.5f);
const SubModelLayout kBottomHalf(0.0f, 0.5f, 1.0f, 0.5f);

void CheckFisheyeLayout(ImageLayout fisheyeLayout) {
  CHECK(fisheyeLayout == ImageLayout::HORIZONTAL_MERGED || fisheyeLayout == ImageLayout::RESPECTIVE_2_IMAGES)
      << "fisheyeLayout == ImageLayout::HORIZONTAL_MERGED || fisheyeLayout == ImageLayout::RESPECTIVE_2_IMAGES";
}

// The common start of each setup: interaction covers the whole target, and sub-models and
// controller are left for the caller to add.
CompositeSetup BaseSetup(int32_t inputCount) {
  CompositeSetup setup;
  setup.kind = CompositeSetup::kPlanes;
  setup.inputCount = inputCount;
  setup.interactionLayout = SubModelLayout(0, 0, 1.0f, 1.0f);
  return setup;
}

// Two sphere models of the eyes' types sharing one controller, left half
// and right half.
std::shared_ptr<RenderModel> VRSphere(const RenderModelType& left, const RenderModelType& right,
                                      std::vector<uint64_t> leftInputs, std::vector<uint64_t> rightInputs,
                                      int32_t inputCount, bool swapEyes) {
  CompositeSetup setup = BaseSetup(inputCount);
  // Both eyes hold this same object and the setup holds it too, so whatever turns or reshapes the
  // view does so for both eyes.
  auto controller = std::make_shared<CameraController>(SphereViewMode::OfType(0, false));
  setup.controller = controller;
  // The false turns off the sub-model's own interaction: neither eye registers the shared
  // controller with a dispatcher, which would otherwise see it twice.
  auto leftModel = std::make_shared<SphereRenderModel>(left, controller, false);
  auto rightModel = std::make_shared<SphereRenderModel>(right, controller, false);
  // Swapping exchanges only the places on the target. The left model stays first and keeps its
  // name and inputs, so code that relies on the sub-model order is not affected.
  setup.subModels.emplace_back(leftModel, swapEyes ? kRightHalf : kLeftHalf, "sphere_left", std::move(leftInputs));
  setup.subModels.emplace_back(rightModel, swapEyes ? kLeftHalf : kRightHalf, "sphere_right", std::move(rightInputs));
  return std::make_shared<CompositeRenderModel>(setup);
}

}  // namespace

std::shared_ptr<RenderModel> RenderModelFactory::CreateFisheye2DVRSphere(const std::shared_ptr<FisheyeModel>& model,
                                                                         ImageLayout fisheyeLayout,
                                                                         bool dynamicVertex) {
  CheckFisheyeLayout(fisheyeLayout);
  const RenderModelType type = RenderModelType::SphereStitching(model, dynamicVertex, fisheyeLayout, 0);
  const int32_t inputs = fisheyeLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 2 : 1;
  // Both eyes draw the same type, so neither is given input indices of its own; only the total
  // count depends on the layout.
  return VRSphere(type, type, {}, {}, inputs, false);
}

std::shared_ptr<RenderModel> RenderModelFactory::CreateFisheye3DVRSphere(const std::shared_ptr<FisheyeModel>& model,
                                                                         ImageLayout fisheyeLayout,
                                                                         bool dynamicVertex, bool swapEyes) {
  CheckFisheyeLayout(fisheyeLayout);
  const bool two = fisheyeLayout == ImageLayout::RESPECTIVE_2_IMAGES;
  // With two textures each eye takes a whole picture and the input index tells them apart. With
  // one merged texture both read input 0, and the layout picks the left or right half.
  const RenderModelType left = RenderModelType::SphereFisheyeDewarp(
      model, 0, dynamicVertex, two ? ImageLayout::HORIZONTAL_MERGED : ImageLayout::LEFT_HALF, 0);
  const RenderModelType right = RenderModelType::SphereFisheyeDewarp(
      model, 1, dynamicVertex, two ? ImageLayout::HORIZONTAL_MERGED : ImageLayout::RIGHT_HALF, 0);
  // For two separate images the inputs are {0} and {1} with a count of 2; for a merged image they
  // are {0} and {0} with a count of 1.
  return VRSphere(left, right, {0}, {two ? 1u : 0u}, two ? 2 : 1, swapEyes);
}

std::shared_ptr<RenderModel> RenderModelFactory::CreateFisheye3DVRPanorama(
    const std::shared_ptr<FisheyeModel>& model, ImageLayout fisheyeLayout, bool dynamicVertex, int32_t outputEquiType,
    ImageLayout outputLayout, bool swapEyes) {
  CheckFisheyeLayout(fisheyeLayout);
  CHECK(outputLayout == ImageLayout::LEFT_RIGHT || outputLayout == ImageLayout::TOP_BOTTOM)
      << "outputLayout == ImageLayout::LEFT_RIGHT || outputLayout == ImageLayout::TOP_BOTTOM";
  const bool two = fisheyeLayout == ImageLayout::RESPECTIVE_2_IMAGES;
  const RenderModelType left = RenderModelType::PlaneFisheyeDewarp(
      model, 0, dynamicVertex, outputEquiType, two ? ImageLayout::HORIZONTAL_MERGED : ImageLayout::LEFT_HALF, 0);
  const RenderModelType right = RenderModelType::PlaneFisheyeDewarp(
      model, 1, dynamicVertex, outputEquiType, two ? ImageLayout::HORIZONTAL_MERGED : ImageLayout::RIGHT_HALF, 0);
  // The source layout decides the number of inputs, while the output layout decides only where the
  // eyes are placed; the two are independent.
  CompositeSetup setup = BaseSetup(two ? 2 : 1);
  SubModelLayout first = outputLayout == ImageLayout::LEFT_RIGHT ? kLeftHalf : kTopHalf;
  SubModelLayout second = outputLayout == ImageLayout::LEFT_RIGHT ? kRightHalf : kBottomHalf;
  // first and second are copies, so exchanging them leaves the shared constants alone. With
  // TOP_BOTTOM and swapEyes set, the left eye goes to the bottom half while still reading input 0.
  if (swapEyes) {
    std::swap(first, second);
  }
  setup.subModels.emplace_back(std::make_shared<PlaneStitchingRenderModel>(left), first, "plane_l",
                               std::vector<uint64_t>{0});
  setup.subModels.emplace_back(std::make_shared<PlaneStitchingRenderModel>(right), second, "plane_r",
                               std::vector<uint64_t>{two ? 1u : 0u});
  return std::make_shared<CompositeRenderModel>(setup);
}

std::shared_ptr<RenderModel> RenderModelFactory::CreateEqui2DVRSphere(int32_t inputEquiType) {
  const RenderModelType type = RenderModelType::SphereEquirectangular(inputEquiType, ImageLayout::HORIZONTAL_MERGED, 0);
  return VRSphere(type, type, {}, {}, 1, false);
}

std::shared_ptr<RenderModel> RenderModelFactory::CreateEqui3DVRSphere(int32_t inputEquiType, ImageLayout inputLayout) {
  CHECK(inputLayout == ImageLayout::LEFT_RIGHT || inputLayout == ImageLayout::TOP_BOTTOM ||
        inputLayout == ImageLayout::RESPECTIVE_2_IMAGES)
      << "inputLayout == ImageLayout::LEFT_RIGHT || inputLayout == ImageLayout::TOP_BOTTOM || inputLayout == "
         "ImageLayout::RESPECTIVE_2_IMAGES";
  // The whole-picture layout stays in force for two separate images, where each eye has a texture
  // to itself; the branches below narrow it to a half when both eyes share one.
  ImageLayout leftLayout = ImageLayout::HORIZONTAL_MERGED, rightLayout = ImageLayout::HORIZONTAL_MERGED;
  if (inputLayout == ImageLayout::LEFT_RIGHT) {
    leftLayout = ImageLayout::LEFT_HALF;
    rightLayout = ImageLayout::RIGHT_HALF;
  } else if (inputLayout == ImageLayout::TOP_BOTTOM) {
    leftLayout = ImageLayout::TOP_HALF;
    rightLayout = ImageLayout::BOTTOM_HALF;
  }
  const bool two = inputLayout == ImageLayout::RESPECTIVE_2_IMAGES;
  // LEFT_RIGHT gives both eyes input 0 with LEFT_HALF and RIGHT_HALF; two images give inputs 0 and
  // 1, each with the whole picture.
  return VRSphere(RenderModelType::SphereEquirectangular(inputEquiType, leftLayout, 0),
                  RenderModelType::SphereEquirectangular(inputEquiType, rightLayout, 0), {0}, {two ? 1u : 0u},
                  two ? 2 : 1, false);
}

}  // namespace zetrender
