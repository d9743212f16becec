#include "vortra/playback/vortra_playback.h"

#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"
#include "thumbnail/thumbnail_service.h"
#include "vortra/playback/vortra_export_render.h"
#include "vortra/rendering/vortra_render_delegate.h"
#include "vortra/tracker/analysis_task_manager.h"

namespace atelier {

bool TrackedViewAt(const QString& path, int32_t clipId, int64_t timeMs, glm::mat4* view) {
  const auto sequence = AnalysisTaskManager::instance().GetAnalysisResult(path, clipId);
  if (!sequence || !view) return false;
  // A delegate without renderer only answers views.
  *view = VorTraRenderDelegate(std::shared_ptr<zetrender::HybridRender>(), sequence).viewMatrixAt(timeMs);
  return true;
}

void InstallVortraPlayback() {
  RunnableExporter::setTrackedClipRenderMaker(
      [](const std::shared_ptr<PersistentExportParam>& task, const std::shared_ptr<CudaContext>& cuda) {
        // The task's clip id is the track id of the clip's sequence; an
        // analysis without it gives an empty result, rendered as it is.
        auto sequence =
            AnalysisTaskManager::instance().GetAnalysisResult(task->GetSourcePath(), static_cast<int>(task->clip_id));
        return std::make_shared<VortraExportRender>(std::move(sequence), task, cuda);
      });
  AsyncThumbnailService::instance().setTrackedViewSource(TrackedViewAt);
}

}  // namespace atelier
