#include "widgets/player/private/clip_previewer.h"

#include "llog/llog.h"
#include "project/rendering/previewer_base.h"
#include "vortra/tracker/analysis_task_manager.h"

namespace atelier {

std::shared_ptr<PreviewerBase> MakeClipPreviewer(const PreviewFilePath& record, const std::shared_ptr<Project>& project,
                                                 Oryol::OryolWidget* widget) {
  const QString file = record.GetFirstFile();
  const auto sequence = AnalysisTaskManager::instance().GetAnalysisResult(file, static_cast<int>(record.clip_id));
  if (!sequence) {
    LOG(WARNING) << "no analysis result for clip " << record.clip_id << " of " << file.toStdString();
    return nullptr;
  }
  // The clip previewer is not part of this build yet.
  (void)project;
  (void)widget;
  LOG(WARNING) << "tracked clips cannot be previewed in this build";
  return nullptr;
}

}  // namespace atelier
