#pragma once

// The previewer of one auto-tracking clip: the base's engine and renderer
// with a VorTraRenderDelegate that turns the view onto the tracked subject
// frame by frame, over a sphere model built from the file's lens offset and
// the project's stitching options. Preparation starts at the clip record's
// trim start.
//
//   auto previewer = std::make_shared<VortraClipPreviewer>(sequence, project, widget);
//   previewer->Prepare();
//
// Threads: as the base; every operation belongs to the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "project/rendering/previewer_base.h"
#include "vortra/model/tracks_object.h"

namespace zetrender {
class SphereRenderModel;
}

namespace atelier {

class VortraClipPreviewer : public PreviewerBase {
  Q_OBJECT

 public:
  VortraClipPreviewer(TracksObjectPtr sequence, std::shared_ptr<Project> project, Oryol::OryolWidget* widget);
  ~VortraClipPreviewer() override;

  // End minus start of the tracked sequence, in ms; 0 without one.
  int64_t GetDuration() override;

  // The clip's render model (tests), null before the renderer starts and after its clean-up.
  std::shared_ptr<zetrender::SphereRenderModel> GetRenderModel() const { return std::atomic_load(&model_); }

 protected:
  void InitRenderer() override;
  void PreparePreviewer() override;
  // The delegate and the sphere model, set as the renderer's root (before it starts).
  void CreateDelegateAndModel();
  // The clip record's trim start in ms; 0 without project settings or record.
  double StartTime() const;

 private:
  TracksObjectPtr sequence_;
  std::shared_ptr<zetrender::SphereRenderModel> model_;
  std::function<void()> frameCallbackRelay_;
};

}  // namespace atelier
