#pragma once

// The previewer of one footage file with its project: the base's engine and
// renderer with a ProjectRenderDelegate, which applies the project's
// stitching settings, logo, keyframes and the user's camera gestures.
//
//   auto previewer = std::make_shared<ProjectPreviewer>(project, widget);
//   previewer->Prepare();
//   previewer->OnPreviewerModeChanged();   // after the player's mode switch
//   auto keyframe = previewer->GetCameraKeyframe(positionMs);
//
// Threads: as the base; every operation and slot belongs to the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "key_frame/spherical_render_info.h"
#include "project/rendering/previewer_base.h"

namespace atelier {

class KeyFrame;
class ProjectRenderDelegate;

class ProjectPreviewer : public PreviewerBase {
  Q_OBJECT

 public:
  ProjectPreviewer(std::shared_ptr<Project> project, Oryol::OryolWidget* widget);
  ~ProjectPreviewer() override;

  void Pause() override;
  void Play() override;
  // The project's length at its play rate, in ms.
  int64_t GetDuration() override;
  void Stop() override;

  std::shared_ptr<KeyFrame> GetCameraKeyframe(int64_t timeMs);
  void StopDragAnimation();
  std::shared_ptr<ProjectRenderDelegate> GetProjectRenderDelegate() const;

  // The engine's start time: 0 for a photo, else the media time of the
  // project's trim start in clip 0.
  double StartTime(kor::Previewer2& engine);

 public slots:
  void OnPreviewerModeChanged();
  void OnKeyframesChanged();
  void OnCameraTransformChanged(atelier::SphericalRenderInfo keyframe);

 signals:
  void cameraTransformChanged(atelier::SphericalRenderInfo keyframe);
  void previewerRecreated();
  void previewPrepared();

 protected:
  void InitRenderer() override;
  void PreparePreviewer() override;

 private:
  void CreateRenderDelegate();
  void FeedGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);

  std::function<void()> frameCallbackRelay_;
};

}  // namespace atelier
