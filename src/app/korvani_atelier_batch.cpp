// The main window's batch exports: a selection of footage through the batch
// export dialog into one task per entry, and several tracked clips of the
// previewed video into one task per clip.
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>

#include "app/batch_export_tasks.h"
#include "app/export_trigger_types.h"
#include "app/korvani_atelier.h"
#include "models/persistent_export_param.h"
#include "utilities/application_state.h"
#include "widgets/dialogs/batch_export_dialog.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"

namespace atelier {

namespace {

// Runs the batch dialog for `mask`, naming what it exports (`names`, with
// `paths` as their tips), with the player paused (it stays paused after a
// cancel); its settings when accepted.
std::shared_ptr<HybridBatchExportParams> RunBatchDialog(int mask, QWidget* parent, PlayerWidget* player,
                                                        const QStringList& names, const QStringList& paths) {
  BatchExportDialog dialog(mask, parent);
  dialog.ShowExportedItems(names, paths);
  if (PlayerCanvas* canvas = player ? player->GetCanvas() : nullptr) canvas->PausePlayback();
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return dialog.GetExportParams();
}

}  // namespace

void KorvaniAtelier::ConnectBatchExport() {
  connect(this, &KorvaniAtelier::batchExportRequested, this, &KorvaniAtelier::OnBatchExportingTriggered,
          Qt::UniqueConnection);
  connect(footage_panel_, &FootageListPanel::startBatchExportClicked, this,
          &KorvaniAtelier::OnBatchExportingTriggered, Qt::UniqueConnection);
}

void KorvaniAtelier::OnBatchExportingTriggered(const QStringList& file_paths) {
  if (file_paths.isEmpty()) return;
  if (isWindowModified() &&
      file_paths.contains(ApplicationState::Instance().GetPreviewPathString(), Qt::CaseSensitive) &&
      !PromptSaveBeforeExport()) {
    return;
  }
  const int trigger = ResolveTriggerType(file_paths);
  // An entry whose settings page the dialog would not show has no settings
  // to export with: it is left out with the entries that cannot be exported.
  QStringList entries;
  for (const QString& path : GetFiles2Export(file_paths)) {
    if (BatchCategoryOf(path) & trigger) entries << path;
  }
  if (entries.size() < file_paths.size()) {
    CustomMessageBox::warning(this, QObject::tr("Some files can't be exported and they will be ignored!"),
                              QMessageBox::Ok);
  }
  if (entries.isEmpty()) return;
  QStringList names;
  for (const QString& path : entries) names << QFileInfo(path).fileName();
  const auto params = RunBatchDialog(trigger, this, player_panel_, names, entries);
  if (!params) return;
  CollectBatchExportParams(entries, params);
  OnViewTaskLists();
}

void KorvaniAtelier::CollectBatchExportParams(const QStringList& paths,
                                              const std::shared_ptr<HybridBatchExportParams>& params) {
  ShowBusyOverlay();
  const ExportTaskList tasks = CollectBatchExportTasks(paths, params);
  HideBusyOverlay();
  QueueBatchExportTasks(tasks);
}

void KorvaniAtelier::OnClipBatchExportingTriggered(const QVector<PreviewFilePath>& selected_clips) {
  if (selected_clips.isEmpty()) return;
  if (isWindowModified() && !PromptSaveBeforeExport()) return;
  const QString video = ApplicationState::Instance().GetPreviewPathString();
  QStringList names;
  for (const PreviewFilePath& clip : selected_clips)
    names << tr("%1, clip %2").arg(QFileInfo(video).fileName()).arg(clip.clip_id);
  const auto params = RunBatchDialog(kTriggerTrackedClips, this, player_panel_, names, {});
  if (!params) return;
  QueueBatchExportTasks(MakeClipBatchTasks(video, selected_clips, *params->GetVortraClipParams()));
  OnViewTaskLists();
}

}  // namespace atelier
