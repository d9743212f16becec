#pragma once

// The frame renderer of an auto-tracking clip export (task type 9): the
// footage's sphere model, stitched from its lens offset with the task's
// stitching switches and stabilized, whose camera the tracked-view delegate
// turns onto the tracked subject at every new frame group.
//
//   auto render = std::make_shared<atelier::VortraExportRender>(sequence, task, cuda);
//   exporter->SetFrameRender(render);

#include <memory>

#include "project/rendering/export_render_base.h"
#include "vortra/model/tracks_object.h"

namespace zetrender {
class SphereRenderModel;
}

namespace atelier {

class VortraExportRender : public ExportRenderBase {
 public:
  // `sequence` (the clip's analysis result) may be empty: the view then
  // stays at the controller's answer for untracked times.
  VortraExportRender(TracksObjectPtr sequence, std::shared_ptr<PersistentExportParam> task,
                     std::shared_ptr<CudaContext> cuda);
  ~VortraExportRender() override;

  void Init() override;
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override;
  void ReleaseClip() override;

  // The clip's model (tests); null before Init and after ReleaseClip.
  const std::shared_ptr<zetrender::SphereRenderModel>& GetRenderModel() const { return model_; }

 private:
  std::shared_ptr<zetrender::SphereRenderModel> model_;
  TracksObjectPtr sequence_;
};

}  // namespace atelier
