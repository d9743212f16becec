// The main window's export queue: the entry points of the export dialogs
// and batches, the scheduler tick, cancels from the task list, the overall
// progress on the corner button and the task bar, and the question at
// close while exports run.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "ui_korvani_atelier.h"
#include "app/taskbar_progress.h"
#include "models/export_task_model.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "widgets/dialogs/image_export_dialog.h"
#include "widgets/dialogs/video_export_settings.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/kit/progress_button.h"

namespace atelier {

void KorvaniAtelier::ConnectExportScheduler() {
  // The scheduler is created on the first call only, and before anything below is connected,
  // because OnTaskCanceled uses it without a null check.
  if (!export_scheduler_) export_scheduler_ = std::make_unique<ExportScheduler>(export_tasks_list_, this);
  connect(scheduler_timer_, &QTimer::timeout, this, &KorvaniAtelier::ScheduleExportTasks);
  // A queued task starts, and a finished one shows its end, on a tick
  // posted at once rather than up to half a second later on the timer's.
  QPointer<KorvaniAtelier> self(this);
  export_scheduler_->SetWake([self] {
    // The tick is posted to the application object, which can outlive this window. The guarded
    // pointer is therefore tested when the tick runs, not when it is posted, and a tick that
    // arrives late does nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self] { if (self) self->ScheduleExportTasks(); }, Qt::QueuedConnection);
  });
  connect(ui()->action_export, &QAction::triggered, this, &KorvaniAtelier::OnExportClicked, Qt::UniqueConnection);
  if (export_button_) {
    connect(export_button_, &QAbstractButton::clicked, this, &KorvaniAtelier::OnExportClicked, Qt::UniqueConnection);
  }
  connect(export_tasks_list_, &ExportTasksList::taskDeleted, this, &KorvaniAtelier::OnTaskCanceled,
          Qt::UniqueConnection);
  connect(export_tasks_list_, &ExportTasksList::exportProgressChanged, this,
          [this](int current, int total, double percentage) {
            // The cast truncates, so 99.9 is passed on as 99 and the task bar's progress stays
            // visible until a full 100 is reported.
            OnExportProgressChanged(current, total, static_cast<int>(percentage));
          });
  ConnectBatchExport();
}

// Runs a modal export dialog of the given type with the preview paused. Returns the accepted
// parameters, or null when the dialog was dismissed, so callers must test the result before
// queueing it.
template <class Dialog, class Source>
std::shared_ptr<PersistentExportParam> KorvaniAtelier::RunExportDialog(const Source& source) {
  Dialog dialog(source, this);
  PlayerCanvas* canvas = player_panel_ ? player_panel_->GetCanvas() : nullptr;
  // Must be read before PausePlayback, as the state from before the pause decides whether playback
  // resumes.
  const bool was_playing = canvas && canvas->IsPlaying();
  if (canvas) canvas->PausePlayback();
  // On acceptance the preview stays paused; only the dismissed path below resumes it.
  if (dialog.exec() == QDialog::Accepted) return dialog.GetExportParam();
  // Only a preview that was playing plays on.
  if (canvas && was_playing) canvas->ResumePlayback();
  return nullptr;
}

void KorvaniAtelier::OnExportClicked() {
  PlayerCanvas* canvas = player_panel_->GetCanvas();
  // Comes before ReadyToExport, so a playing preview is handled while tasks are active even if the
  // export is then refused.
  if (canvas && canvas->IsPlaying() && export_tasks_list_->HasActiveTasks()) {
    player_panel_->GetToolBar()->onFakePlayClicked();
  }
  if (!ReadyToExport()) return;
  if (ApplicationState::Instance().FootageListPage() != ApplicationState::kTrackedClipsPage) {
    const QStringList selected = footage_panel_->GetSelectedFiles();
    // With nothing selected the previewed file is exported, with one file selected that file, and
    // with two or more the whole selection goes to the batch path.
    if (selected.size() < 2) {
      ExportSingleFile(selected.isEmpty() ? ApplicationState::Instance().GetPreviewPathString() : selected.first());
    } else {
      OnBatchExportingTriggered(selected);
    }
    return;
  }
  // The tracked clips page has no fallback to the preview: an empty selection only brings up a
  // warning.
  const QVector<PreviewFilePath> clips = footage_panel_->GetSelectedClips();
  if (clips.isEmpty()) {
    CustomMessageBox::warning(this, tr("Please select the clips you want to export firstly!"), QMessageBox::Ok);
  } else if (clips.size() == 1) {
    ExportSingleClip(clips.first());
  } else {
    OnClipBatchExportingTriggered(clips);
  }
}

// Picks the dialog by what the path turns out to be: a video, a supported still, or the name of a
// multi-photo group. Unsuitable input is reported and returns early; a dismissed dialog leaves the
// task null and queues nothing.
void KorvaniAtelier::ExportSingleFile(const QString& path) {
  std::shared_ptr<PersistentExportParam> task;
  if (QFileInfo(path).isFile()) {
    const auto metadata = MetadataCache::Instance().TryGet(path);
    if (!metadata) {
      CustomMessageBox::critical(this, tr("The file doesn't exist in file system!"), QMessageBox::Ok);
      return;
    }
    // Checked before the file type, so in capture mode this limit applies to videos and stills
    // alike.
    if (ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture &&
        !metadata->SupportsScreenCapture()) {
      CustomMessageBox::warning(this, tr("This file doesn't support screen capture\n as its aspect ratio doesn't equal 2:1."),
                                QMessageBox::Ok);
      return;
    }
    if (metadata->IsVideo()) {
      PreviewFilePath item({path}, PreviewFilePath::kFile, 0, 0);
      item.path = path.toLocal8Bit();
      task = RunExportDialog<VideoExportSettings>(item);
    } else if (!metadata->IsSupportedFootage()) {
      CustomMessageBox::warning(this, tr("The file can't be exported\n as it doesn't contain extra metadata!"),
                                QMessageBox::Ok);
      return;
    } else {
      task = RunExportDialog<ImageExportDialog>(path);
    }
  } else {
    // A path that is no file on disk may still name a registered group, as a bracket's display
    // name such as IMG_7_00_hdr does. An empty path is not looked up and ends without a message.
    const auto groups = SourceGroupManager::ApplicationManager();
    const auto group = groups && !path.isEmpty() ? groups->Find(path) : nullptr;
    if (group && group->IsMultiPhoto()) {
      task = RunExportDialog<ImageExportDialog>(path);
    } else if (!group && !path.isEmpty()) {
      // A selected file removed since it was listed.
      CustomMessageBox::critical(this, tr("The file doesn't exist in file system!"), QMessageBox::Ok);
      return;
    }
  }
  if (task) AddExportTask(task);
}

void KorvaniAtelier::ExportSingleClip(const PreviewFilePath& clip) {
  if (const auto task = RunExportDialog<VideoExportSettings>(clip)) AddExportTask(task);
}

// Queues one task and opens the task list only if the scheduler's pending count grew. Going from 2
// to 3 opens it; staying at 2 means nothing was added to the queue, and the list is left alone.
void KorvaniAtelier::AddExportTask(const std::shared_ptr<PersistentExportParam>& task) {
  if (!task) return;
  const int pending = static_cast<int>(export_scheduler_->PendingCount());
  export_scheduler_->AddTask(task);
  if (static_cast<int>(export_scheduler_->PendingCount()) > pending) OnViewTaskLists();
}

// Hands the whole batch over in one call, copying the shared pointers into the container type the
// scheduler takes. Unlike AddExportTask, it does not open the task list.
void KorvaniAtelier::QueueBatchExportTasks(const QVector<std::shared_ptr<PersistentExportParam>>& tasks) {
  export_scheduler_->AddTasks(std::vector<std::shared_ptr<PersistentExportParam>>(tasks.begin(), tasks.end()));
}

// Reached from both the periodic timer and the scheduler's posted wake, so ticks may come closer
// together than the timer's interval.
void KorvaniAtelier::ScheduleExportTasks() {
  if (export_scheduler_) export_scheduler_->Tick();
}

void KorvaniAtelier::OnTaskCanceled(const QStringList& paths) { export_scheduler_->Cancel(paths); }

void KorvaniAtelier::OnExportProgressChanged(int current, int total, int percentage) {
  const ExportTaskModel* rows = export_tasks_list_->model();
  progress_button_->SetProgress(current, total, rows->stoppedCount(), rows->failedCount());
  if (!taskbar_progress_) return;
  // Done once, on the first report. The range has to be set before the value, because SetValue
  // clamps to the range in force.
  if (!taskbar_range_set_) {
    taskbar_progress_->SetWindow(this);
    taskbar_progress_->SetRange(0, 100);
    taskbar_range_set_ = true;
  }
  taskbar_progress_->SetValue(percentage);
  // Progress shows at 99 and is hidden at 100; a later report below 100 brings it back.
  taskbar_progress_->SetVisible(percentage < 100);
}

// Returns true when the user chose to keep the running exports, and false when none were running
// or they have been cancelled. The result thus says that exports still stand in the way, not that
// an abort was confirmed.
bool KorvaniAtelier::ConfirmAbortRunningExports() {
  if (!export_scheduler_ || !export_scheduler_->HasRunning()) return false;
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  tr("The project has incomplete running task.\nDo you want to abort?"),
                  QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setButtonText(QMessageBox::Yes, tr("Yes"));
  box.setButtonText(QMessageBox::No, tr("No"));
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(QMessageBox::Yes);
  // Escape, or closing the box by its frame, counts as No and leaves the exports running, while
  // Enter takes the default Yes.
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return true;
  export_scheduler_->CancelAndJoinAll();
  return false;
}

}  // namespace atelier
