#pragma once

// The frame renderer of a footage-project export: its model is built by
// the exporter render delegate; every sample group is tagged with the render
// asset of the project item its frames come from, and time-lapse footage
// skips the frames outside the task's range.

#include <memory>
#include <optional>

#include "project/rendering/export_render_base.h"

namespace zetrender {
class Asset;
}

namespace atelier {

class Project;

class ProjectExportRender : public ExportRenderBase {
 public:
  ProjectExportRender(std::shared_ptr<Project> project, std::shared_ptr<PersistentExportParam> task,
                      std::shared_ptr<CudaContext> cuda);
  ~ProjectExportRender() override;

  void Init() override;
  // The clip's offscreen context, model and stabilizer, and where the
  // processor stitches its frames its stitch set-up, made on the render
  // thread ahead of the first unit (while it is decoded), for the frames of
  // the project item of the clip's place; UpdateUnit finds them made, or,
  // should the first unit's frames be others, makes them anew for those.
  void Prepare() override;
  // False when the unit's item has no render asset.
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override;

  // Whether a unit at `t` ms lies outside a time-lapse task's range
  // [start, end + one frame at `fps`].
  static bool OutsideTimeLapseRange(double t, float fps, double startSeconds, double endSeconds);

 private:
  // The delegate of the clip, listening to the sequence source.
  void MakeDelegate();

  std::shared_ptr<Project> project_;
  std::optional<float> timeLapseFps_;  // set once; 0: not a time-lapse
  int preparedClips_ = 0;  // Prepare calls so far: the next one's clip
  // what the model was made for ahead of the first group, until that group
  std::shared_ptr<zetrender::Asset> preparedAsset_;
  bool preparedTwoFrames_ = false;
};

}  // namespace atelier
