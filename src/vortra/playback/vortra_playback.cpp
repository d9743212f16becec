#include "vortra/playback/vortra_playback.h"

#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"
#include "vortra/playback/vortra_export_render.h"
#include "vortra/tracker/analysis_task_manager.h"

namespace atelier {

void InstallVortraPlayback() {
  RunnableExporter::setTrackedClipRenderMaker(
      [](const std::shared_ptr<PersistentExportParam>& task, const std::shared_ptr<CudaContext>& cuda) {
        // The task's clip id is the track id of the clip's sequence; an
        // analysis without it gives an empty result, rendered as it is.
        auto sequence =
            AnalysisTaskManager::instance().GetAnalysisResult(task->GetSourcePath(), static_cast<int>(task->clip_id));
        return std::make_shared<VortraExportRender>(std::move(sequence), task, cuda);
      });
}

}  // namespace atelier
