#pragma once

// The render delegate of an auto-tracking clip: it turns the clip's track
// sequence into the camera of the sphere render model at each frame, so
// that the view follows the tracked subject.
//
// On screen (the clip previewer): the view is applied by the renderer's
// loop callback, on the render thread, every loop. For export: each new
// frame group (the source's notification) turns the camera before the
// exporter draws the frame. Without a renderer (thumbnails) it only
// answers viewMatrixAt.
//
//   auto delegate = std::make_shared<VorTraRenderDelegate>(offscreen, sequence, item);
//   source->SetListener(delegate.get());

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <glm/glm.hpp>

#include "project/rendering/render_delegate_base.h"
#include "vortra/model/tracks_object.h"

struct AVFrame;

namespace zetrender {
class HybridRender;
class OffscreenRender;
class RenderModel;
}  // namespace zetrender

namespace atelier {

class ProjectItem;
class ProjectSettings;
class QuatTrackerController;

class VorTraRenderDelegate : public RenderDelegateBase {
  Q_OBJECT

 public:
  // The project settings of the previewed footage (the application sets
  // it); the screenshot size follows their auto-tracking aspect type.
  using ProjectSettingsSource = std::function<std::shared_ptr<ProjectSettings>()>;
  static void SetProjectSettingsSource(ProjectSettingsSource source);

  // On screen; a null renderer gives a delegate that only answers viewMatrixAt.
  VorTraRenderDelegate(std::shared_ptr<zetrender::HybridRender> render, TracksObjectPtr sequence);
  // For export: looks up the clip record of the sequence's id in the
  // footage's project (logged when there is none).
  VorTraRenderDelegate(std::shared_ptr<zetrender::OffscreenRender> render, TracksObjectPtr sequence,
                       const std::shared_ptr<ProjectItem>& item);
  ~VorTraRenderDelegate() override;

  void OnFrameGroupUpdated(zetrender::SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                           const std::shared_ptr<kor::VideoSampleGroup>& current) override;

  // The tracked view at `time` (ms); identity where the sequence does not
  // cover it.
  glm::mat4 viewMatrixAt(int64_t time) const;

  // Saves the next frame shown, at the auto-tracking aspect's export size
  // (1920 x 1080 without project settings), to `path`; only on screen.
  void TakeScreenShot(const std::string& path) override;
  QString screenShotPath() const { return screenShotPath_; }

  // Turns the sphere model's camera to the view at the current frame time.
  void applyTrackedView();

  // Saves an RGBA frame to `path` (format by the file name, quality 100);
  // false (logged) when it cannot be written.
  static bool SaveFrame(const std::shared_ptr<AVFrame>& frame, const QString& path);

 private:
  std::shared_ptr<zetrender::RenderModel> rootModel() const;

  std::shared_ptr<zetrender::HybridRender> hybridRender_;
  std::shared_ptr<zetrender::OffscreenRender> offscreenRender_;
  TracksObjectPtr sequence_;
  QString screenShotPath_;
  std::shared_ptr<QuatTrackerController> controller_;
  int64_t frameTime_ = 0;
};

}  // namespace atelier
