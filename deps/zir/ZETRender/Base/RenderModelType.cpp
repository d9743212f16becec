/*
 * Describes how a picture is to be drawn: the projection type, the lens model it may need, and the
 * layout and stitching settings. The static factories build a value for each concrete type, mostly
 * by calling a simpler factory and then overwriting the type, so fields they are not given keep
 * their defaults. The lens model can also be replaced from an offset string, and GetOffset turns
 * it back into one. Further methods derive a drawing category and a facing rotation from these
 * fields, and the equality operator compares only those that matter for the type.
 */
#include "Base/RenderModelType.h"

#include <cmath>
#include <stdexcept>

#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// The tolerance is absolute. Neighbouring floats near 100 are already about 7.6e-6 apart, so for
// pixel-sized values this amounts to exact equality, and it only gives slack to small numbers. A
// NaN on either side compares as different.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

bool SameLens(const FisheyeImageModel& a, const FisheyeImageModel& b) {
  return Near(a.radius, b.radius) && Near(a.centerX, b.centerX) && Near(a.centerY, b.centerY) &&
         Near(a.yaw, b.yaw) && Near(a.pitch, b.pitch) && Near(a.roll, b.roll) &&
         Near(static_cast<float>(a.width), static_cast<float>(b.width)) &&
         Near(static_cast<float>(a.height), static_cast<float>(b.height)) && a.lensType == b.lensType;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// The cheap scalar fields and the lens count are tested first; equal counts also make it valid to
// index both lists together below. Lenses are compared by position, so the same lenses in another
// order count as a different model.
bool SameFisheyeModel(const FisheyeModel& a, const FisheyeModel& b) {
  if (a.lensType != b.lensType || a.version != b.version || a.lensValue != b.lensValue ||
      a.lensFlag != b.lensFlag || a.lensFlag2 != b.lensFlag2 || a.imageModels.size() != b.imageModels.size()) {
    return false;
  }
  for (size_t i = 0; i < a.imageModels.size(); ++i) {
    if (!SameLens(a.imageModels[i], b.imageModels[i])) return false;
  }
  return true;
}

// Base of the stitching and dewarp factories. The model is shared, not copied, so a later change
// to it through another holder shows here too.
RenderModelType RenderModelType::SphereStitching(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                                 ImageLayout layout, int32_t viewportMode) {
  RenderModelType t(SPHERE_STITCHING);
  t.fisheyeModel_ = std::move(model);
  t.dynamicVertex_ = dynamicVertex;
  t.imageLayout_ = layout;
  t.viewportMode_ = viewportMode;
  return t;
}

RenderModelType RenderModelType::PlaneStitching(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                                ImageLayout layout, int32_t viewportMode) {
  // Reuses the sphere factory and replaces only the type; a field added to SphereStitching
  // therefore reaches the plane and dewarp variants as well.
  RenderModelType t = SphereStitching(std::move(model), dynamicVertex, layout, viewportMode);
  t.type_ = PLANE_STITCHING;
  return t;
}

// fisheyeIndex picks the lens, and for the dewarp types it also decides the facing rotation in
// GetFacingQuaternion.
RenderModelType RenderModelType::SphereFisheyeDewarp(std::shared_ptr<FisheyeModel> model, int32_t fisheyeIndex,
                                                     bool dynamicVertex, ImageLayout layout, int32_t viewportMode) {
  RenderModelType t = SphereStitching(std::move(model), dynamicVertex, layout, viewportMode);
  t.type_ = SPHERE_FISHEYE_DEWARP;
  t.fisheyeIndex_ = fisheyeIndex;
  return t;
}

RenderModelType RenderModelType::PlaneFisheyeDewarp(std::shared_ptr<FisheyeModel> model, int32_t fisheyeIndex,
                                                    bool dynamicVertex, int32_t outputEquiType, ImageLayout layout,
                                                    int32_t viewportMode) {
  // Goes through two factories: SphereStitching sets the shared fields, SphereFisheyeDewarp adds
  // the index, and the final type is written last because each step sets its own.
  RenderModelType t = SphereFisheyeDewarp(std::move(model), fisheyeIndex, dynamicVertex, layout, viewportMode);
  t.type_ = PLANE_FISHEYE_DEWARP;
  t.outputEquiType_ = outputEquiType;
  return t;
}

// Base of the equirectangular and Mercator factories. No fisheye model is set, so GetOffset gives
// an empty string and GetLensFacing gives 0 until SetOffset supplies one.
RenderModelType RenderModelType::SphereEquirectangular(int32_t inputEquiType, ImageLayout layout,
                                                       int32_t viewportMode) {
  RenderModelType t(SPHERE_EQUIRECTANGULAR);
  t.inputEquiType_ = inputEquiType;
  t.imageLayout_ = layout;
  t.viewportMode_ = viewportMode;
  return t;
}

RenderModelType RenderModelType::PlaneEquirectangular(int32_t inputEquiType, ImageLayout layout,
                                                      int32_t viewportMode) {
  RenderModelType t = SphereEquirectangular(inputEquiType, layout, viewportMode);
  t.type_ = PLANE_EQUIRECTANGULAR;
  return t;
}

RenderModelType RenderModelType::PlaneMercator(float maxVerticalAngle, int32_t inputEquiType, ImageLayout layout,
                                               int32_t viewportMode) {
  RenderModelType t = SphereEquirectangular(inputEquiType, layout, viewportMode);
  t.type_ = PLANE_MERCATOR;
  t.maxVerticalAngle_ = maxVerticalAngle;
  return t;
}

// An empty string removes the model on purpose and logs nothing. A string that can't be resolved
// also leaves no model, with an error logged, so the previous one is lost in both cases.
void RenderModelType::SetOffset(const std::string& offset) {
  if (offset.empty()) {
    fisheyeModel_.reset();
    return;
  }
  fisheyeModel_ = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
  if (!fisheyeModel_) LOG(ERROR) << "offset is invalid!";
}

// A missing model and a model without lenses both give an empty string, so the result alone does
// not tell them apart.
std::string RenderModelType::GetOffset() const {
  if (!fisheyeModel_ || fisheyeModel_->imageModels.empty()) return {};
  return fisheyeModel_->ToOffsetString();
}

// Groups the types into 1 for sphere, 2 for projected plane and 3 for the plain plane. The AUTO
// types have no category and reach the CHECK, so they must be resolved to a concrete type first.
int RenderModelType::GetCategory() const {
  switch (type_) {
    case SPHERE_STITCHING:
    case SPHERE_EQUIRECTANGULAR:
    case SPHERE_FISHEYE_DEWARP:
      return 1;
    case PLANE_STITCHING:
    case PLANE_EQUIRECTANGULAR:
    case PLANE_FISHEYE_DEWARP:
    case PLANE_MERCATOR:  // drawn by the plane-stitching model, which asks every frame
      return 2;
    case PLANE:
      return 3;
    default:
      break;
  }
  CHECK(false) << "RenderModelType::GetCategory with an unsupport type orwith an auto type: " << GetDescription();
  return 0;
}

// Looks the facing up from the first lens's type and the model's version. No model means 0, but a
// model with an empty lens list throws std::out_of_range, so the two cases need different handling
// by callers.
int32_t RenderModelType::GetLensFacing() const {
  if (!fisheyeModel_) return 0;
  if (fisheyeModel_->imageModels.empty()) throw std::out_of_range("invalid vector<T> subscript");
  ZidaDuzuvuvaViv::PredefineLensParamater params;
  ZidaDuzuvuvaViv::ResolveLensPredefineParamater(params, fisheyeModel_->imageModels[0].lensType,
                                                 fisheyeModel_->version);
  return params.logoParam;
}

glm::quat RenderModelType::GetFacingQuaternion(int32_t facing) const {
  const bool dewarp = type_ == SPHERE_FISHEYE_DEWARP || type_ == PLANE_FISHEYE_DEWARP;
  // The dewarp types ignore the `facing` argument and turn for lens index 1; all other types turn
  // when `facing` is 1.
  const bool turned = dewarp ? fisheyeIndex_ == 1 : facing == 1;
  if (!turned) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  const float half = static_cast<float>(M_PI / 2);
  // glm::quat takes w first. A quaternion stores half the angle, so pi/2 here means a half turn: w
  // is about 0 and y is 1, a rotation of 180 degrees about the Y axis.
  return glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f);
}

// Without an argument the facing comes from GetLensFacing, which is evaluated even for dewarp
// types that then ignore it, so its exception can surface here. Passing a value avoids the lookup.
glm::mat4 RenderModelType::GetFacingRotationMatrix(std::optional<int32_t> facing) const {
  return glm::mat4_cast(GetFacingQuaternion(facing ? *facing : GetLensFacing()));
}

void RenderModelType::SetStitchDebugOptions(const std::string& directory, bool performanceTrace, int32_t level) {
  stitchDebugDirectory_ = directory;
  stitchPerformanceTrace_ = performanceTrace ? 1 : 0;
  stitchDebugLevel_ = level;
  stitchDebugEnabled_ = true;
}

// Null output pointers are skipped, so a caller can ask for just some values. The outputs are
// written even when the options were never set; the return value tells whether
// SetStitchDebugOptions has been called.
bool RenderModelType::GetStitchDebugOptions(std::string* directory, bool* performanceTrace, int32_t* level) const {
  if (directory) *directory = stitchDebugDirectory_;
  if (performanceTrace) *performanceTrace = stitchPerformanceTrace_ != 0;
  if (level) *level = stitchDebugLevel_;
  return stitchDebugEnabled_;
}

std::string RenderModelType::RenderModelTypeName(int32_t type) {
  switch (type) {
    case AUTO: return "AUTO";
    case SPHERE_AUTO: return "SPHERE_AUTO";
    case SPHERE_STITCHING: return "SPHERE_STITCHING";
    case SPHERE_EQUIRECTANGULAR: return "SPHERE_EQUIRECTANGULAR";
    case SPHERE_FISHEYE_DEWARP: return "SPHERE_FISHEYE_DEWARP";
    case PLANE_AUTO: return "PLANE_AUTO";
    case PLANE_STITCHING: return "PLANE_STITCHING";
    case PLANE_EQUIRECTANGULAR: return "PLANE_EQUIRECTANGULAR";
    case PLANE_FISHEYE_DEWARP: return "PLANE_FISHEYE_DEWARP";
    case PLANE: return "PLANE";
    default: return "Unknown: " + std::to_string(type);
  }
}

// The word "empty" stands for a missing model only; a model without lenses prints nothing after
// "offset:". GetCategory uses this text in its failure message.
std::string RenderModelType::GetDescription() const {
  std::string text = RenderModelTypeName(type_);
  if (NeedsFisheyeModel()) text += "(offset: " + (fisheyeModel_ ? GetOffset() : std::string("empty")) + " )";
  return text;
}

void RenderModelType::PrintInfo() const {
  LOG(INFO) << "\n";
  LOG(INFO) << "----- RenderModelType Begin -----";
  LOG(INFO) << "RenderModel type:" << static_cast<int>(type_);
  LOG(INFO) << "imageLayout:" << static_cast<int>(imageLayout_.value());
  LOG(INFO) << "dynamicVertex:" << dynamicVertex_;
  LOG(INFO) << "dynamicStitch Type:" << dynamicStitchType_;
  LOG(INFO) << "outputEquiType:" << outputEquiType_;
  LOG(INFO) << "inputEquiType:" << inputEquiType_;
  LOG(INFO) << "use Ico Sphere:" << useIcoSphere;
  LOG(INFO) << "Slice count:" << sliceCount_;
  LOG(INFO) << "Stack count:" << static_cast<int>(stackCount_);
  LOG(INFO) << "icoSphereDivideLevel:" << icoSphereDivideLevel;
  LOG(INFO) << "planeRotationDegree:" << planeRotationDegree;
  LOG(INFO) << "maxVerticalAngle:" << maxVerticalAngle_;
  LOG(INFO) << "fisheye index:" << fisheyeIndex_;
  const std::string offset = GetOffset();
  if (!offset.empty()) LOG(INFO) << "offset: " << offset;
  // The stitching settings are logged only when a dynamic stitch type is chosen.
  if (dynamicStitchType_ != 0) {
    // Multiplying by 57.29578, which is 180 / pi, turns the stored radians into degrees: 0.1745 is
    // printed as about 10.
    LOG(INFO) << "dynamic stitch blend angle: " << dynamicStitchBlendAngle_ * 57.29578f << " degree";
    LOG(INFO) << "image fusion: " << OnOff(imageFusion_);
    LOG(INFO) << "color adjust: " << OnOff(colorAdjust_);
    LOG(INFO) << "dynamicStitchAccuracyLevel: " << dynamicStitchAccuracyLevel_;
    LOG(INFO) << "map size: " << dynamicStitchMapWidth << "x" << dynamicStitchMapHeight;
  }
  LOG(INFO) << "----- RenderModelType End -----";
  LOG(INFO) << "\n";
}

// A field without a test here never makes two values differ, so a new field that has to tell
// models apart needs its own comparison. The lens model and dynamicVertex_ count only for types
// that need a fisheye model.
bool operator==(const RenderModelType& a, const RenderModelType& b) {
  if (a.type_ != b.type_ || a.imageLayout_ != b.imageLayout_ || a.viewportMode_ != b.viewportMode_) return false;
  if (a.NeedsFisheyeModel()) {
    // The pointer comparison settles a shared model without a deep compare and also makes two
    // missing models equal. If just one is missing, neither side of the test holds and the values
    // differ.
    const bool sameModel = a.fisheyeModel_ == b.fisheyeModel_ ||
                           (a.fisheyeModel_ && b.fisheyeModel_ && SameFisheyeModel(*a.fisheyeModel_, *b.fisheyeModel_));
    if (!sameModel || a.dynamicVertex_ != b.dynamicVertex_) return false;
    if (a.type_ == RenderModelType::PLANE_STITCHING && a.outputEquiType_ != b.outputEquiType_) return false;
  }
  if (a.type_ == RenderModelType::SPHERE_EQUIRECTANGULAR && a.inputEquiType_ != b.inputEquiType_) return false;
  return true;
}

}  // namespace zetrender
