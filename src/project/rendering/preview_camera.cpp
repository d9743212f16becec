// The preview camera: keyframes at the play time, the base keyframe's fov
// and distance, the project's stored view values, and the user's gestures
// with the drag animation that leads back to the keyframes.
#include <algorithm>

#include "key_frame/key_frame.h"
#include "models/project_settings.h"
#include "project/rendering/project_render_delegate.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Util/CameraController/CameraController.h"
#include "utilities/application_state.h"

namespace atelier {
namespace {

// Radians per degree, pi / 180: a stored angle of 90 becomes about 1.5708.
constexpr double kDegree = 0.017453292519943295;

std::shared_ptr<ProjectSettings> CurrentProject() { return ApplicationState::Instance().GetCurrentProjectSettings(); }

// Clamps before the cast, because a negative time such as -5 would otherwise wrap to a huge
// unsigned value.
uint64_t NonNegative(int64_t ms) { return uint64_t(std::max<int64_t>(0, ms)); }

}  // namespace

// Sets the whole view under one lock. Running animations are stopped first so that they don't move
// the camera away from these values, and presetEasing_ is cleared with them because no easing is
// left to wait for.
void ProjectRenderDelegate::ApplyCamera(float yaw, float pitch, float roll, float fov, float distance) {
  const auto controller = Controller();
  if (!controller) return;
  controller->Lock();
  controller->StopAnimations();
  presetEasing_ = false;
  controller->SetViewAngle(yaw, pitch, roll, distance);
  controller->SetFov(fov);
  controller->Unlock();
}

// A negative fov or distance means keep the current one. The upper limit is applied first and
// leaves such a marker intact: with a maximum of 3, a distance of 5 becomes 3, while -1 stays -1
// and is then replaced by the current distance. Yaw and pitch are kept, roll is set to 0.
void ProjectRenderDelegate::SetFovAndDistance(float fov, float distance) {
  const auto sphere = GetSphereModel();
  if (!sphere || !sphere->GetCameraController()) return;
  const auto& controller = sphere->GetCameraController();
  controller->Lock();
  if (const auto* interactive = dynamic_cast<zetrender::CameraController*>(controller.get())) {
    distance = std::min(distance, interactive->GetLimits().distance.max);
  }
  const glm::vec4 view = controller->GetViewAngle();
  if (distance < 0) distance = view.w;
  controller->SetViewAngle(view.x, view.y, 0.0f, distance);
  if (fov < 0) fov = controller->GetFov();
  controller->SetFov(fov);
  controller->Unlock();
}

void ProjectRenderDelegate::ApplyBaseKeyframe() {
  if (!GetSphereModel() || previewMode_.load()) return;
  const auto settings = CurrentProject();
  if (!settings) return;
  const KeyFrame base = settings->getTimelineModel()->recording.GetKeyframe(QStringLiteral("point0"));
  SetFovAndDistance(float(base.GetCamera().fov), float(base.GetCamera().distance));
}

void ProjectRenderDelegate::CameraFromKeyframes() {
  const auto settings = CurrentProject();
  if (!settings) return;
  const SphericalRenderInfo camera =
      settings->getTimelineModel()->recording.GetCameraTransform(NonNegative(GetCurrentFrameTime()));
  ApplyCamera(float(camera.pan), float(camera.tilt), float(camera.roll), float(camera.fov), float(camera.distance));
}

// The keyframes drive the camera unless a drag animation exists, and even then while keyframes are
// being edited.
void ProjectRenderDelegate::FollowKeyframes() {
  if (!GetSphereModel()) return;
  if (!GetDragAnimation() || keyframeEditing_.load()) {
    CameraFromKeyframes();
  } else {
    ApplyDragAnimation();
  }
}

void ProjectRenderDelegate::ApplyDragAnimation() {
  const auto drag = GetDragAnimation();
  if (!drag) return;
  DragCamera camera;
  if (drag->GetValue(camera)) {
    ApplyCamera(float(camera.pan), float(camera.tilt), 0.0f, float(camera.fov), float(camera.distance));
  } else {
    // Only the animation that ended goes; a newer one stays.
    std::shared_ptr<DragAnimation> expected = drag;
    // The exchange takes place only if dragAnimation_ still holds this drag. A failed exchange
    // overwrites expected, which is why it is a separate copy.
    std::atomic_compare_exchange_strong(&dragAnimation_, &expected, std::shared_ptr<DragAnimation>());
  }
}

// The stored angles are degrees and become radians here; the stored distance is scaled by 800, so
// 400 gives 0.5.
void ProjectRenderDelegate::ApplyProjectViewValues() {
  const auto settings = CurrentProject();
  if (!settings) return;
  const TimelineModel& t = *settings->getTimelineModel();
  ApplyCamera(float(t.view_yaw * kDegree), float(t.view_pitch * kDegree), float(t.view_roll * kDegree),
              float(t.view_vertical_fov * kDegree), float(t.view_distance / 800.0));
}

void ProjectRenderDelegate::RefreshDragTarget(const std::shared_ptr<DragAnimation>& drag) {
  // Without a project there is no keyframe camera: the target stays.
  const auto settings = CurrentProject();
  if (!settings || !drag) return;
  // The play time at which the animation will be over: its start on the timeline plus its full
  // length. At frame time 5000 with 200 ms elapsed, that is 4800 + kEndMs. Aiming there lets the
  // camera meet the keyframes where they will be by then.
  const int64_t end = GetCurrentFrameTime() - drag->Elapsed() + DragAnimation::kEndMs;
  drag->SetTarget(DragCamera::Of(settings->getTimelineModel()->recording.GetCameraTransform(NonNegative(end))));
}

// Tells the user's gestures from preset easing and turns a gesture into a drag animation, which
// FollowKeyframes then plays on later frames. The view is copied under the controller's lock, and
// the rest works on that copy.
void ProjectRenderDelegate::OnCameraControllerChanged(zetrender::BaseCameraController* controller) {
  if (!controller) return;
  // A change from any thread shows in the next frame.
  if (renderer_) renderer_->RequestRedraw();
  controller->Lock();
  currentView_.pan = controller->GetYaw();
  currentView_.tilt = controller->GetPitch();
  currentView_.distance = controller->GetDistance();
  currentView_.fov = controller->GetFov();
  const auto* interactive = dynamic_cast<zetrender::CameraController*>(controller);
  // Read before the flag may be cleared below, so the change that ends the easing still returns
  // early and starts no drag.
  const bool easing = presetEasing_;
  // The easing's last frame is no longer animating; the next change is the user's.
  if (easing && !(interactive && interactive->IsAnimatingView())) presetEasing_ = false;
  controller->Unlock();
  if (easing) return;

  // While a keyframe is selected the new view goes out as a signal, and no drag animation is
  // started or updated.
  if (!ApplicationState::Instance().GetKeyframeSelection().isEmpty()) {
    emit cameraTransformChanged(currentView_);
    return;
  }
  std::shared_ptr<DragAnimation> drag = GetDragAnimation();
  // A drag past its hold time and already running is dropped, so this gesture starts a new one. A
  // drag still within its hold is kept and only gets a new starting view at the end.
  if (drag && drag->Elapsed() > DragAnimation::kHoldMs && drag->GetState() == DragAnimation::kRunning) {
    drag.reset();
    std::atomic_store(&dragAnimation_, drag);
  }
  if (!drag) {
    const auto settings = CurrentProject();
    const bool ahead =
        settings && settings->getTimelineModel()->recording.HasKeyframeAfter(NonNegative(GetCurrentFrameTime()));
    drag = std::make_shared<DragAnimation>(GetCurrentFrameTime(), ahead, playing_.load());
    // The target is set before the drag is stored, so another thread that loads dragAnimation_
    // finds it already aimed.
    RefreshDragTarget(drag);
    std::atomic_store(&dragAnimation_, drag);
  }
  drag->SetFrom(DragCamera::Of(currentView_));
}

// The new state is stored even without a drag, because the next drag is created with it. An
// existing drag gets a fresh target when its SetPlaying returns true, and only then advances to
// the current frame time.
void ProjectRenderDelegate::SetPlaying(bool playing) {
  playing_.exchange(playing);
  const auto drag = GetDragAnimation();
  if (!drag) return;
  if (drag->SetPlaying(playing)) RefreshDragTarget(drag);
  drag->Advance(GetCurrentFrameTime());
}

// Reads the five values under one lock so that they belong to the same view. Without a sphere
// model or controller the keyframe carries a default camera, and a negative time is stored as 0.
std::shared_ptr<KeyFrame> ProjectRenderDelegate::GetCameraKeyframe(int64_t timeMs) {
  SphericalRenderInfo camera;
  const auto sphere = GetSphereModel();
  if (sphere && sphere->GetCameraController()) {
    const auto& controller = sphere->GetCameraController();
    controller->Lock();
    camera.distance = controller->GetDistance();
    camera.fov = controller->GetFov();
    camera.tilt = controller->GetPitch();
    camera.pan = controller->GetYaw();
    camera.roll = controller->GetRoll();
    controller->Unlock();
  }
  return std::make_shared<KeyFrame>(QString(), NonNegative(timeMs), camera);
}

}  // namespace atelier
