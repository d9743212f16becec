/*
 * Draws a panorama from inside a sphere, with the view direction and aspect held by a camera
 * controller that may be shared with another model. A new frame or frame time only raises
 * textureUpdated_; the work waits for OnPreRender, where PrepareCamera adjusts the aspect,
 * refreshes the stabilizing orientation if needed and copies the controller's state to the camera.
 * Interaction calls pass the same controller to the dispatcher when this model is allowed to
 * register it.
 */
#include "RenderModel/SphereRenderModel.h"

#include <cmath>

#include "Engine/Control/InteractionDispatcher.h"
#include "RenderObject/SphericalRenderObject.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "llog/llog.h"

namespace zetrender {
namespace {
// Dividing by the squared length makes this right for quaternions that are not of unit length too;
// a zero quaternion has no inverse.
glm::quat Inverse(const glm::quat& q) { return glm::conjugate(q) / glm::dot(q, q); }

// Null when the controller takes no interaction, in which case the attach, detach and adjust calls
// do nothing.
Oryol::InteractionArea* AreaOf(const std::shared_ptr<BaseCameraController>& controller) {
  return dynamic_cast<Oryol::InteractionArea*>(controller.get());
}
}  // namespace

SphereRenderModel::SphereRenderModel(const RenderModelType& type)
    : SphereRenderModel(type, std::make_shared<CameraController>(SphereViewMode::MakeDefaultMode(false)), true) {}

// Pass false for interactionEnabled when someone else registers the controller, as the two-eye
// models do.
SphereRenderModel::SphereRenderModel(const RenderModelType& type, std::shared_ptr<BaseCameraController> controller,
                                     bool interactionEnabled)
    : PanoramaRenderModel(type, kSphereStickerMesh),
      camera_(1.5707964f, 1.33333f, "PerspectiveCamera", glm::vec3(0.0f, 1.0f, 0.0f)),
      cameraController_(std::move(controller)),
      interactionEnabled_(interactionEnabled) {
  LOG(INFO) << "create SphereRenderModel: " << static_cast<const void*>(this);
  CHECK(cameraController_ != nullptr);
  // During construction this call runs this class's own SupportModel, even if a subclass overrides
  // it.
  CHECK(SupportModel(type));
}

SphereRenderModel::~SphereRenderModel() {
  LOG(INFO) << "destroy SphereRenderModel: " << static_cast<const void*>(this);
}

bool SphereRenderModel::SupportModel(const RenderModelType& type) {
  const int32_t t = type.GetType();
  return t == RenderModelType::SPHERE_STITCHING || t == RenderModelType::SPHERE_EQUIRECTANGULAR ||
         t == RenderModelType::SPHERE_FISHEYE_DEWARP;
}

void SphereRenderModel::AttachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  if (Oryol::InteractionArea* area = AreaOf(cameraController_); interactionEnabled_ && area) {
    dispatcher->AddDefaultInteractionArea(area);
  }
}

void SphereRenderModel::DetachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  if (Oryol::InteractionArea* area = AreaOf(cameraController_); interactionEnabled_ && area) {
    dispatcher->RemoveInteractionArea(area);
  }
}

void SphereRenderModel::AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                              int32_t priority) {
  if (Oryol::InteractionArea* area = AreaOf(cameraController_); interactionEnabled_ && area) {
    dispatcher->AdjustInteractionArea(area, rect, priority);
  }
}

float SphereRenderModel::PreferredContentAspectRatio() { return cameraController_->GetAspect(); }

bool SphereRenderModel::ScreenToSphere(const glm::vec2& screen, glm::vec3& point) {
  return cameraController_->PickSpherePoint(screen, point);
}

bool SphereRenderModel::SphereToScreen(const glm::vec3& point, glm::vec2& screen) {
  return cameraController_->ProjectSpherePoint(point, screen);
}

bool SphereRenderModel::OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) {
  textureUpdated_ = true;
  CHECK(IsInited());
  return PanoramaRenderModel::OnUpdateMediaTexture(frame, timestamp);
}

void SphereRenderModel::OnUpdateFrameTime(double timestamp) {
  // a new frame's time: the camera correction follows it
  textureUpdated_ = true;
  PanoramaRenderModel::OnUpdateFrameTime(timestamp);
}

void SphereRenderModel::OnPreRender(const TargetRect& rect) { PrepareCamera(rect); }

void SphereRenderModel::PrepareCamera(const TargetRect& rect) {
  // Only mode 10 bends the view to the target: 1920 x 1080 sets an aspect of about 1.778. In other
  // modes the controller keeps its aspect, which GetContentRect uses to shape the viewport.
  if (ResolveViewportMode() == 10 && rect.w != 0.0f) {
    const float aspect = rect.z / rect.w;
    if (std::fabs(aspect - cameraController_->GetAspect()) > 1e-6f) cameraController_->SetAspect(aspect);
  }
  const bool stabilizerChanged = CheckStabilizerUpdated();
  // The correction depends on the frame time and the stabilizer, so redraws of the same frame skip
  // it.
  if (stabilizerChanged || textureUpdated_) ApplyCameraCorrection();
  textureUpdated_ = false;
  // Done on every draw, so the view follows a drag even when no new frame arrives.
  cameraController_->ApplyToCamera(camera_);
}

void SphereRenderModel::ApplyCameraCorrection() {
  const StabilizerState& state = stabilizer_.GetStabilizerState();
  SequenceStabilizer* sequence = state.stabilizer ? state.stabilizer->AsSequenceStabilizer() : nullptr;
  // The camera carries the correction only if all of these hold; otherwise the else branch clears
  // what an earlier frame left behind.
  const bool correct = state.enabled && sequence && modelType_.UsesCameraCorrection() &&
                       sequence->GetStabType() == kFullDirectional;
  if (correct) {
    stabilizer_.SetCameraCorrectionActive(true);
    const double frameTime = object_ ? object_->GetFrameTime() : GetTimestamp();
    const double g = sequence->VideoTimeToGyroTime(frameTime);
    const glm::quat f = modelType_.GetFacingQuaternion(lensFacing_);
    // Samples half a sweep before the frame's gyro time: g 1000 with a sweepTime of 20 reads the
    // correction at 990.
    const glm::quat c = sequence->GetCorrectionQuaternion(g - sequence->sweepTime / 2.0);
    // Conjugating by f carries the correction over into the axes of the current lens facing; with
    // f the identity this is simply the inverse of c.
    cameraController_->SetBaseOrientation(Inverse(f * c * Inverse(f)));
    if (object_) object_->SetCameraFollow(1);
  } else {
    if (object_) object_->SetCameraFollow(0);
    // The flag, the object's follow switch and the base orientation change together in both
    // branches; GetStabilizerMatrix picks its matrix by this flag.
    stabilizer_.SetCameraCorrectionActive(false);
    cameraController_->SetBaseOrientation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
}

}  // namespace zetrender
