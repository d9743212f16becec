// The main window's export queue: the entry points of the export dialogs
// and batches, the scheduler tick, cancels from the task list, the overall
// progress on the corner button and the task bar, and the question at
// close while exports run.
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "app/taskbar_progress.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/kit/progress_button.h"

namespace atelier {

void KorvaniAtelier::ConnectExportScheduler() {
  if (!export_scheduler_) export_scheduler_ = std::make_unique<ExportScheduler>(export_tasks_list_, this);
  connect(scheduler_timer_, &QTimer::timeout, this, &KorvaniAtelier::ScheduleExportTasks);
  connect(export_tasks_list_, &ExportTasksList::taskDeleted, this, &KorvaniAtelier::OnTaskCanceled,
          Qt::UniqueConnection);
  connect(export_tasks_list_, &ExportTasksList::exportProgressChanged, this,
          [this](int current, int total, double percentage) {
            OnExportProgressChanged(current, total, static_cast<int>(percentage));
          });
}

void KorvaniAtelier::AddExportTask(const std::shared_ptr<PersistentExportParam>& task) {
  if (!task) return;
  const int pending = static_cast<int>(export_scheduler_->PendingCount());
  export_scheduler_->AddTask(task);
  if (static_cast<int>(export_scheduler_->PendingCount()) > pending) OnViewTaskLists();
}

void KorvaniAtelier::QueueBatchExportTasks(const QVector<std::shared_ptr<PersistentExportParam>>& tasks) {
  export_scheduler_->AddTasks(std::vector<std::shared_ptr<PersistentExportParam>>(tasks.begin(), tasks.end()));
}

void KorvaniAtelier::ScheduleExportTasks() { export_scheduler_->Tick(); }

void KorvaniAtelier::OnTaskCanceled(const QStringList& paths) { export_scheduler_->Cancel(paths); }

void KorvaniAtelier::OnExportProgressChanged(int current, int total, int percentage) {
  progress_button_->SetProgress(current, total);
  if (!taskbar_progress_) return;
  if (!taskbar_range_set_) {
    taskbar_progress_->SetWindow(this);
    taskbar_progress_->SetRange(0, 100);
    taskbar_range_set_ = true;
  }
  taskbar_progress_->SetValue(percentage);
  taskbar_progress_->SetVisible(percentage < 100);
}

bool KorvaniAtelier::ConfirmAbortRunningExports() {
  if (!export_scheduler_ || !export_scheduler_->HasRunning()) return false;
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  tr("The project has incomplete running task.\nDo you want to abort?"),
                  QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setButtonText(QMessageBox::Yes, tr("Yes"));
  box.setButtonText(QMessageBox::No, tr("No"));
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return true;
  export_scheduler_->CancelAndJoinAll();
  return false;
}

}  // namespace atelier
