/*
 * Shows a sphere as a flat projection that can be turned, and separately a plain picture on a
 * plane. In the panorama model every turn, whether from a drag or from RotateFromTo, ends in
 * SetModelRotation, which passes the combined orientation to the projection object and the logo
 * without rebuilding the mesh. ScreenToSphere and SphereToScreen are inverses of each other and
 * ignore that rotation. The picture model needs Init before it accepts frames, and derives its
 * preferred aspect ratio from the stored frame.
 */
#include "RenderModel/PlaneStitchingRenderModel.h"

#include <cmath>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "RenderObject/PlaneRenderObject.h"
#include "RenderObject/SphericalRenderObject.h"
#include "llog/llog.h"

namespace zetrender {
namespace {
constexpr double kPi = 3.14159265358979323846;
}

PlaneStitchingRenderModel::PlaneStitchingRenderModel(const RenderModelType& type)
    : PanoramaRenderModel(type, kPlaneStickerMesh), rotateController_(new SphereRotateController(this)) {
  CHECK(SupportModel(type));
  // Dragging starts switched off; EnableDragRotation turns it on.
  rotateController_->DeActivate();
}

PlaneStitchingRenderModel::~PlaneStitchingRenderModel() = default;

bool PlaneStitchingRenderModel::SupportModel(const RenderModelType& type) {
  const int32_t t = type.GetType();
  // A range test, so it relies on the flat panorama types being numbered without a gap.
  return t >= RenderModelType::PLANE_STITCHING && t <= RenderModelType::PLANE_MERCATOR;
}

void PlaneStitchingRenderModel::AttachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  // The dispatcher is used unchecked here and in the next two methods, so it must not be null.
  dispatcher->AddDefaultInteractionArea(rotateController_.get());
}

void PlaneStitchingRenderModel::DetachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  dispatcher->RemoveInteractionArea(rotateController_.get());
}

void PlaneStitchingRenderModel::AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher,
                                                      const glm::vec4& rect, int32_t priority) {
  rotateController_->SetArea(rect.x, rect.y, rect.z, rect.w);
  dispatcher->AdjustInteractionArea(rotateController_.get(), rect, priority);
}

float PlaneStitchingRenderModel::PreferredContentAspectRatio() {
  switch (modelType_.GetType()) {
    case RenderModelType::PLANE_EQUIRECTANGULAR:
      return modelType_.GetInputEquiType() == 1 ? 1.0f : 2.0f;
    case RenderModelType::PLANE_MERCATOR: {
      const double w = modelType_.GetInputEquiType() == 1 ? kPi : 2.0 * kPi;
      const double m = modelType_.GetMaxVerticalAngle();
      // Width over height of a Mercator map, whose half height at latitude m is ln(1 / cos m + tan
      // m). For the full 2 pi width and m = pi / 3 this is 6.283 / (2 * 1.317), about 2.39. The
      // angle is in radians and must lie above 0 and below pi / 2, or the divisor is zero or
      // meaningless.
      return float(w / (2.0 * std::log(1.0 / std::cos(m) + std::tan(m))));
    }
    default:
      return modelType_.GetOutputEquiType() == 1 ? 1.0f : 2.0f;
  }
}

glm::mat4 PlaneStitchingRenderModel::ObjectOrientation() {
  // The lens facing is applied first and the model rotation after it.
  return modelRotation_ * modelType_.GetFacingRotationMatrix(lensFacing_);
}

void PlaneStitchingRenderModel::SetModelRotation(const glm::mat4& rotation) {
  // Before Init the rotation is only stored; OnInit applies it when it binds the new object.
  modelRotation_ = rotation;
  if (object_) object_->SetOrientationMatrix(ObjectOrientation());
  RefreshLogoTransform();
}

void PlaneStitchingRenderModel::RotateFromTo(const glm::vec3& a, const glm::vec3& b) {
  // Lengths don't matter, but neither vector may be zero, since normalizing it would divide by
  // zero.
  const glm::quat q = glm::rotation(glm::normalize(a), glm::normalize(b));
  // Multiplied on the right, so the new turn acts before the existing rotation; a and b are
  // therefore directions in the unrotated model's space.
  SetModelRotation(modelRotation_ * glm::mat4_cast(q));
}

bool PlaneStitchingRenderModel::ScreenToSphere(const glm::vec2& s, glm::vec3& point) {
  // x runs once around the vertical axis and y goes from the +y pole at 0 to the -y pole at 1. The
  // screen point (0.25, 0.5) gives t = p = pi / 2 and so the direction (-1, 0, 0).
  const float t = 2.0f * float(kPi) * s.x, p = float(kPi) * s.y;
  point = glm::vec3(-std::sin(t) * std::sin(p), std::cos(p), std::cos(t) * std::sin(p));
  return true;
}

bool PlaneStitchingRenderModel::SphereToScreen(const glm::vec3& q, glm::vec2& screen) {
  float a = std::atan2(-q.x, q.z);
  // atan2 returns negative angles for half of the circle; adding a full turn keeps x within 0 to
  // 1. The direction (1, 0, 0) gives -pi / 2, which becomes 3 pi / 2 and x = 0.75.
  if (a < 0.0f) a += 2.0f * float(kPi);
  // Both angles come from ratios of coordinates, so the point needn't have unit length.
  screen = glm::vec2(a / (2.0f * float(kPi)), std::atan2(std::sqrt(q.x * q.x + q.z * q.z), q.y) / float(kPi));
  return true;
}

// -- plain picture -------------------------------------------------------------

PlaneRenderModel::PlaneRenderModel(const RenderModelType& type) : RenderModel(type) {
  LOG(INFO) << "create PlaneRenderModel: " << static_cast<const void*>(this);
}

PlaneRenderModel::~PlaneRenderModel() {
  LOG(INFO) << "destroy PlaneRenderModel: " << static_cast<const void*>(this);
}

void PlaneRenderModel::OnInit() {
  object_ = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, "PlaneRenderObject");
  // The factor converts degrees to radians.
  object_->SetPlaneRotation(float(modelType_.planeRotationDegree) * 0.017453292f);
  scene_->AddChild(object_);
}

void PlaneRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(SupportModel(type));
  if (type != modelType_) modelType_ = type;
}

int32_t PlaneRenderModel::RequiredTextureCount() { return object_ ? object_->RequiredTextureCount() : 1; }

bool PlaneRenderModel::OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) {
  if (!object_) {
    LOG(ERROR) << "frame textures before Init are ignored";
    return false;
  }
  return object_->UpdateMediaTextures(frame, timestamp);
}

float PlaneRenderModel::PreferredContentAspectRatio() {
  const std::shared_ptr<FrameTextureData>& data = GetFrameTextureData();
  if (!data) return 0.0f;
  const std::shared_ptr<ImageTextureData> frame = data->GetTextureByIndex(0);
  // a frame without pictures is drawn like none (no preference)
  if (nullptr == frame) return 0.0f;
  const MediaTexture* t = frame->mediaTexture_.get();
  if (!t || t->GetWidth() == 0 || t->GetHeight() == 0) return 0.0f;
  const float r = t->GetRotation();
  // The tolerance absorbs float rounding; other angles count as upright.
  const bool turned = std::fabs(r - 90.0f) < 1e-4f || std::fabs(r - 270.0f) < 1e-4f;
  float a = turned ? float(t->GetHeight()) / float(t->GetWidth()) : float(t->GetWidth()) / float(t->GetHeight());
  const int32_t d = modelType_.planeRotationDegree;
  // The plane's own turn comes on top of the picture's. A 1920 by 1080 texture rotated by 90 gives
  // 0.5625, and a plane turned by 90 as well brings it back to about 1.78.
  if (d == 90 || d == 270) a = 1.0f / a;
  return a;
}

}  // namespace zetrender
