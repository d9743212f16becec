#pragma once

// The render delegate of the footage preview. It decides what the on-screen
// renderer shows besides the decoded pictures: the render model for the
// file and the pano mode, the stabilizer, the logo, and the camera (the
// keyframe path, the user's gestures and the way back from them, the base
// keyframe's fov and distance). The GUI changes these through the setters,
// which only queue a command; the render thread applies the queue once per
// frame, before drawing.
//
//   auto delegate = ProjectRenderDelegate::Create(project, renderer);
//   source->SetListener(delegate.get());
//   delegate->SetPanoMode(0);                 // GUI thread; applied next frame
//   delegate->TakeScreenShot("/tmp/view.png"); // written by the render thread
//
// Threads: the setters, SetPlaying, RequestClearRenderModel,
// StopDragAnimation, GetCameraKeyframe and TakeScreenShot belong to the GUI
// thread; OnFrameGroupUpdated, OnRenderFrame and everything that builds
// models or moves the camera to the render thread. The render-thread steps
// are public so that tests can run them on a renderer that has not started.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QObject>

#include "key_frame/spherical_render_info.h"
#include "project/rendering/drag_animation.h"
#include "project/rendering/render_command_queue.h"
#include "project/rendering/render_delegate_base.h"

struct AVFrame;

namespace zetrender {
class Asset;
class BaseCameraController;
class CameraController;
class HybridRender;
class RenderModel;
class SphereRenderModel;
class SphereViewMode;
class Stabilizer;
}  // namespace zetrender

namespace atelier {

class KeyFrame;
class KorvaMetadata;
class Project;
class ProjectSettings;

class ProjectRenderDelegate : public RenderDelegateBase,
                              public std::enable_shared_from_this<ProjectRenderDelegate> {
  Q_OBJECT

 public:
  // Command numbers, applied from the highest down within one frame.
  enum Command : int32_t {
    kLogoPath = 1,
    kLogoEnabled = 2,
    kLogoSize = 3,
    kStabilization = 4,
    kLockDirection = 5,
    kAspectRatio = 6,
    kKeyframes = 7,
    kFov = 8,
    kDistance = 9,
    kReloadOffset = 10,
    kProjection = 11,
    kRebuild = 12,
    kPanoMode = 13,
    kViewValues = 14,
  };

  // The delegate, with the renderer's render-loop callback set to its
  // OnRenderFrame (through a weak reference: a gone delegate is skipped).
  static std::shared_ptr<ProjectRenderDelegate> Create(std::shared_ptr<Project> project,
                                                       std::shared_ptr<zetrender::HybridRender> renderer);
  ~ProjectRenderDelegate() override;

  // --- setters (GUI thread): each queues one command
  void SetLogoPath(const std::string& path);
  void SetLogoEnabled(bool enabled);
  void UpdateLogoSize();
  void SetStabilizationEnabled(bool enabled);
  void SetLockDirection(bool lock);
  void UpdateAspectRatio();
  void OnKeyframesChanged();
  // True drops a running drag animation; only false re-applies the keyframes.
  void SetKeyframeEditing(bool editing);
  // A keyframe selected on the timeline: any running drag animation goes and
  // the keyframes are applied again, so the view shows the selected camera.
  // A cleared selection queues nothing.
  void SetKeyframeSelected(bool selected);
  void SetFov(float fov);
  void SetDistance(float distance);
  void ReloadOffset();
  void UpdateProjection();
  // Nothing when unchanged; otherwise drops the drag animation and rebuilds.
  void SetPreviewModeEnabled(bool enabled);
  void RebuildRenderModel();
  void SetPanoMode(int32_t mode);
  // Re-applies the project's stored view values (yaw, pitch, roll, fov, distance).
  void ApplyViewValues() override;

  void SetPlaying(bool playing);
  void RequestClearRenderModel();
  void StopDragAnimation();
  // Saves what the preview shows at the resolution of the matching export.
  void TakeScreenShot(const std::string& path) override;
  // A keyframe at `timeMs` holding the controller's camera (the default
  // camera without a sphere model).
  std::shared_ptr<KeyFrame> GetCameraKeyframe(int64_t timeMs);

  // --- render thread
  void OnFrameGroupUpdated(zetrender::SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                           const std::shared_ptr<kor::VideoSampleGroup>& current) override;
  void OnRenderFrame();
  void ProcessCommands();
  void SetAsset(const std::shared_ptr<zetrender::Asset>& asset, const std::string& url);
  void UpdateRenderModel();
  void UpdateSphereParam();
  void ApplyPanoModePreset(int32_t mode, bool animated);
  // The controller's change callback: the user moved the camera.
  void OnCameraControllerChanged(zetrender::BaseCameraController* controller);

  // --- state, for the previewer and tests
  int32_t GetPanoMode() const { return panoMode_.load(); }
  bool IsPreviewMode() const { return previewMode_.load(); }
  bool IsLogoEnabled() const { return logoEnabled_; }
  bool IsStabilizationEnabled() const { return stabilizationEnabled_; }
  bool IsLockDirection() const { return lockDirection_; }
  std::string GetLogoPath() const { return logoPath_; }
  std::shared_ptr<zetrender::Asset> GetAsset() const { return asset_; }
  std::shared_ptr<zetrender::Stabilizer> GetStabilizer() const { return stabilizer_; }
  std::shared_ptr<zetrender::RenderModel> GetRootModel() const;
  std::shared_ptr<zetrender::SphereRenderModel> GetSphereModel() const;
  std::shared_ptr<DragAnimation> GetDragAnimation() const { return std::atomic_load(&dragAnimation_); }
  SphericalRenderInfo GetCurrentView() const { return currentView_; }
  size_t PendingCommands() const { return queue_.Size(); }
  // Frame groups the source has made current so far (any thread).
  uint64_t FrameGroupsShown() const { return framesShown_.load(); }
  // The command numbers ProcessCommands applied, in order (tests).
  void SetCommandObserver(std::function<void(int32_t)> observer) { commandObserver_ = std::move(observer); }

  // The camera operations: under the controller's lock, running animations
  // stopped. A negative fov or distance keeps the controller's own; the
  // distance is capped at the controller's maximum.
  void ApplyCamera(float yaw, float pitch, float roll, float fov, float distance);
  void SetFovAndDistance(float fov, float distance);

  // The metadata of an existing file, else of the first file of the group
  // the path names; null when there is neither.
  static std::shared_ptr<KorvaMetadata> FindMetadata(const std::string& path);
  // The screenshot's size for the file's metadata (null: 1920 x 1080).
  static std::pair<int, int> ScreenshotSize(const std::shared_ptr<KorvaMetadata>& metadata,
                                            const std::shared_ptr<zetrender::Asset>& asset,
                                            const std::shared_ptr<ProjectSettings>& settings, int previewerMode);
  // The logo's direction on the sphere: beside the camera for a Kestra
  // triggered by the remote (trigger_source 3), else the nadir.
  static void LogoPlacement(const std::shared_ptr<zetrender::Asset>& asset, float out[3]);

 signals:
  void cameraTransformChanged(atelier::SphericalRenderInfo camera);

 private:
  ProjectRenderDelegate(std::shared_ptr<Project> project, std::shared_ptr<zetrender::HybridRender> renderer);

  // Queued for the render thread, which draws the next frame with it.
  void Push(const RenderCommand& command);
  void Apply(const RenderCommand& command);
  std::shared_ptr<zetrender::CameraController> Controller() const;
  void ApplyViewMode(const zetrender::SphereViewMode& mode);
  // The sphere model follows the root unless `takeSphere` is false.
  void SetRoot(const std::shared_ptr<zetrender::RenderModel>& model, bool takeSphere = true);

  // camera
  void ApplyBaseKeyframe();
  void CameraFromKeyframes();
  void FollowKeyframes();
  void ApplyDragAnimation();
  void ApplyProjectViewValues();
  void RefreshDragTarget(const std::shared_ptr<DragAnimation>& drag);

  // models
  void FetchStabilizer();
  void AttachStabilizer();
  void UpdateStabilizationType();
  void BuildPlainPlane(const std::shared_ptr<KorvaMetadata>& metadata);
  void BuildDewarp(const std::shared_ptr<KorvaMetadata>& metadata);
  void BuildStereo();
  void BuildStitched(const std::shared_ptr<KorvaMetadata>& metadata);
  bool UsePlainPlane(const std::shared_ptr<KorvaMetadata>& metadata) const;
  void ApplyLogo();
  void ApplyLogoImage();
  void ApplyLogoSize();
  void RegisterListeners();

  void OnSnapshot(const std::shared_ptr<AVFrame>& frame);

  std::shared_ptr<zetrender::HybridRender> renderer_;
  // Both written on the render thread; the GUI thread reads the sphere
  // model for a keyframe's camera.
  mutable std::mutex modelMutex_;
  std::weak_ptr<zetrender::SphereRenderModel> sphereModel_;
  std::weak_ptr<zetrender::RenderModel> rootModel_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  std::shared_ptr<zetrender::Asset> asset_;
  std::string filePath_;
  std::shared_ptr<Project> project_;
  // Replaced and read by both threads: std::atomic_load / atomic_store only.
  std::shared_ptr<DragAnimation> dragAnimation_;
  std::atomic<int32_t> panoMode_{4};
  std::atomic<bool> previewMode_{false};
  std::string logoPath_;
  std::mutex screenshotMutex_;
  std::string screenshotPath_;
  bool logoEnabled_ = false;
  bool stabilizationEnabled_ = false;
  std::atomic<bool> clearRequested_{false};
  bool lockDirection_ = false;
  std::atomic<bool> keyframeEditing_{false};
  SphericalRenderInfo currentView_;
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> framesShown_{0};
  // A view preset easing in: its frames are not the user's gestures.
  bool presetEasing_ = false;
  RenderCommandQueue queue_;
  // Registered with the project's stitching preferences and the file's
  // metadata; removed again by the destructor.
  std::shared_ptr<std::function<void(const int&)>> stitchingListener_;
  std::weak_ptr<ProjectSettings> listenedSettings_;
  std::weak_ptr<KorvaMetadata> listenedMetadata_;
  int metadataListenerToken_ = -1;
  std::function<void(int32_t)> commandObserver_;
};

}  // namespace atelier
