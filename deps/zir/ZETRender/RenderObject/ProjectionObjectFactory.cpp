// The factories that turn a render model type into its projection object
// (declared with the classes in SphericalRenderObject.h; library
// zetrender_projection_factory, above the fisheye objects).
#include <memory>

#include "Base/RenderModelType.h"
#include "RenderObject/EquiRenderObjects.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/SingleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Angles are in radians. The half turn is used twice: to rotate a lens, and as the narrower span
// of a plane.
const float kHalfTurn = 3.1415927f;
const float kFullTurn = 6.2831855f;

// Copies what the type decides into the parameter record. Fields not set here keep the record's
// defaults, such as radius 1 and an identity lensMatrix, which CreateObject may replace
// afterwards.
FisheyeRenderParams FisheyeParamsOf(const RenderModelType& type, uint8_t stabilizerMode) {
  FisheyeRenderParams params;
  params.useIcoSphere = type.useIcoSphere ? 1 : 0;
  params.sliceCount = type.GetSliceCount();
  // The record stores this count in eight bits, so 255 is the largest value it can hold.
  params.stackCount = type.GetStackCount();
  params.icoSphereDivideLevel = int32_t(type.icoSphereDivideLevel);
  params.imageLayout = type.GetImageLayout();
  params.fisheyeModel = type.GetFisheyeModel();
  params.mapWidth = type.dynamicStitchMapWidth;
  params.mapHeight = type.dynamicStitchMapHeight;
  params.stabilizerMode = stabilizerMode;
  params.blendAngle = type.GetDynamicStitchBlendAngle();
  return params;
}

// The optical-flow object with the type's stitch options.
template <class Object>
std::unique_ptr<FisheyeRenderObject> WithStitchOptions(std::unique_ptr<Object> object, const RenderModelType& type) {
  // The concrete class is a template parameter so that these setters run before the pointer is
  // converted to the base class on return.
  object->SetDynamicStitchType(type.GetDynamicStitchType());
  object->SetImageFusionEnable(type.GetImageFusion());
  object->SetColorAdjustEnable(type.GetColorAdjust());
  object->SetDynamicStitchAccuracyLevel(type.GetDynamicStitchAccuracyLevel());
  object->SetBlenderFlag(type.GetBlenderFlag());
  return object;
}

}  // namespace

// Builds the parameters first, then picks the class from the type's kind, the stabilizer mode and
// the stitch options. The single-lens kinds do not look at the dynamic stitch type, while the
// two-lens kinds give it priority over per-vertex stabilization.
std::unique_ptr<FisheyeRenderObject> FisheyeRenderObject::CreateObject(const RenderModelType& type,
                                                                       uint8_t stabilizerMode) {
  // Checked before anything else because GetLensImageModel and GetLensPolarRange throw when the
  // record has no model.
  CHECK(type.GetFisheyeModel() != nullptr) << "Fisheye model not set!!!";
  type.PrintInfo();
  FisheyeRenderParams params = FisheyeParamsOf(type, stabilizerMode);
  const int32_t kind = type.GetType();
  if (RenderModelType::SPHERE_FISHEYE_DEWARP == kind || RenderModelType::PLANE_FISHEYE_DEWARP == kind) {
    const int32_t f = type.GetFisheyeIndex(), s = type.GetFirstLensSide();
    // The lens is turned only when its index and the first lens side are 0 and 1 in either order.
    // Index 1 with side 0 gets the half turn, which negates x and z, while index 1 with side 1
    // keeps the identity.
    if ((0 == f && 1 == s) || (1 == f && 0 == s)) params.lensMatrix = YRotationMatrix(kHalfTurn);
  }
  // The choice is fixed at creation: calling SetStabilizerMode on the finished object does not
  // change its class.
  const bool dynamicVertex = 0 != stabilizerMode && type.GetDynamicVertex();
  const bool dynamicStitch = 0 != type.GetDynamicStitchType();
  switch (kind) {
    case RenderModelType::SPHERE_FISHEYE_DEWARP:
      if (dynamicVertex) {
        return std::make_unique<DynamicVertexSingleFisheyeRenderObject>(params, type.GetFisheyeIndex(),
                                                                        "DynamicVertexSingleFisheyeRenderObject");
      }
      return std::make_unique<SingleFisheyeRenderObject>(params, type.GetFisheyeIndex(), "SingleFisheyeRenderObject");
    case RenderModelType::PLANE_FISHEYE_DEWARP: {
      float span = kFullTurn;
      // Halving the slices together with the span keeps the grid equally dense: 100 slices over a
      // full turn and 50 over a half turn are both about 0.063 radians a slice. The division is
      // integral, so 101 slices also become 50.
      if (1 == type.GetOutputEquiType()) {
        span = kHalfTurn;
        params.sliceCount /= 2;
      }
      if (dynamicVertex) {
        return std::make_unique<DynamicVertexSingleFisheyeStitchObject>(params, span, type.GetFisheyeIndex(),
                                                                        "DynamicVertexSingleFisheyeStitchObject");
      }
      return std::make_unique<SingleFisheyeStitchObject>(params, span, type.GetFisheyeIndex(), "SingleFisheyeStitchObject");
    }
    case RenderModelType::SPHERE_STITCHING:
      // Tested before dynamicVertex, so a type that asks for both gets the stitching object.
      if (dynamicStitch) {
        return WithStitchOptions(
            std::make_unique<DynamicStatichDoubleFisheyeRenderObject>(params, "DynamicStatichDoubleFisheyeRenderObject"),
            type);
      }
      if (dynamicVertex) return std::make_unique<DynamicVertexDoubleFisheyeRenderObject>(params);
      return std::make_unique<DoubleFisheyeRenderObject>(params);
    case RenderModelType::PLANE_STITCHING:
      // The order of the tests matches the sphere case, so both outputs of one configuration use
      // the same kind of stitching.
      if (dynamicStitch) {
        return WithStitchOptions(std::make_unique<DynamicStitchDoubleFisheyeStitchObject>(
                                     params, "DynamicStitchDoubleFisheyeStitchObject", false),
                                 type);
      }
      if (dynamicVertex) return std::make_unique<DynamicVertexDoubleFisheyeStitchObject>(params);
      return std::make_unique<DoubleFishEyeStitchObject>(params);
    default:
      break;
  }
  // The other cases return, so only an unlisted kind gets here, for instance an equirectangular
  // type that happens to carry a lens model.
  CHECK(false) << "RenderModelType is Not fisheye object !!!";
  return nullptr;
}

// Works like the fisheye factory but needs neither a lens model nor a stabilizer mode. The three
// kinds share one parameter record and differ only in the class built from it; the radius stays at
// its default of 1.
std::unique_ptr<EquiRenderObject> EquiRenderObject::CreateObject(const RenderModelType& type) {
  type.PrintInfo();
  EquiRenderParams params;
  params.sliceCount = type.GetSliceCount();
  params.stackCount = type.GetStackCount();
  params.imageLayout = type.GetImageLayout();
  params.inputEquiType = type.GetInputEquiType();
  params.maxVerticalAngle = type.GetMaxVerticalAngle();
  switch (type.GetType()) {
    case RenderModelType::SPHERE_EQUIRECTANGULAR:
      return std::make_unique<EquiSphereRenderObject>(params, "EquiSphereRenderObject");
    case RenderModelType::PLANE_EQUIRECTANGULAR:
      return std::make_unique<EquiPlaneRenderObject>(params, "EquiPlaneRenderObject");
    case RenderModelType::PLANE_MERCATOR:
      return std::make_unique<MercatorPlaneRenderObject>(params, "MercatorPlaneRenderObject");
    default:
      break;
  }
  CHECK(false) << "RenderModelType is not EquiRenderObject";
  return nullptr;
}

}  // namespace zetrender
