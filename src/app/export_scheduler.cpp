#include "app/export_scheduler.h"

#include <chrono>
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "exporter/video_writer.h"
#include "glog/logging.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {

constexpr int kReapWaitMs = 100;
constexpr int kCloseWaitMs = 500;
// A task's progress reaches its row at most this often: the thread reports
// every frame, and each repaint of the window is a whole composition on a
// software renderer, which would take processor time from the export.
constexpr std::chrono::milliseconds kProgressInterval{100};

// A task thread's newest progress, waiting for the GUI thread; one delivery
// is under way at a time and takes whatever is newest when it runs.
struct ProgressMailbox {
  std::mutex mutex;
  double latest = 0;
  bool underWay = false;
  // the GUI thread's last delivery (its own, read there only)
  std::chrono::steady_clock::time_point delivered{};
  bool deliveredOnce = false;
};

bool IsFolderOutput(int type) {
  return type == PersistentExportParam::kIntervalPhotos || type == PersistentExportParam::kBurstPhotos ||
         type == PersistentExportParam::kEachExposure;
}

// The tasks the video writer writes, through a hidden temporary.
bool IsVideoOutput(int type) {
  return type == PersistentExportParam::kProjectVideo || type == PersistentExportParam::kPhotoSequenceVideo ||
         type == PersistentExportParam::kTrackedClipVideo;
}

class RunnableExportThread : public ExportThread {
 public:
  RunnableExportThread(const std::shared_ptr<PersistentExportParam>& task, ExportThreadReports reports)
      : thread_(std::make_shared<RunnableExporter>(task)) {
    QObject::connect(thread_.get(), &RunnableExporter::progressChanged, thread_.get(),
                     [report = reports.progress](QString path, double progress) { report(path, progress); },
                     Qt::DirectConnection);
    QObject::connect(thread_.get(), &RunnableExporter::exportFinished, thread_.get(),
                     [report = reports.finished](QString path, kor::Exporter::State state, int code,
                                                 QString message) { report(path, state, code, message); },
                     Qt::DirectConnection);
  }
  void Start() override { thread_->start(QThread::InheritPriority); }
  void Cancel() override { thread_->cancel(); }
  bool Wait(int ms) override { return thread_->wait(static_cast<unsigned long>(ms)) && thread_->isFinished(); }

 private:
  std::shared_ptr<RunnableExporter> thread_;
};

}  // namespace

ExportThreadFactory ExportScheduler::RunnableExporterFactory() {
  return [](const std::shared_ptr<PersistentExportParam>& task, ExportThreadReports reports) {
    return std::make_shared<RunnableExportThread>(task, std::move(reports));
  };
}

ExportScheduler::ExportScheduler(ExportTasksList* list, QWidget* dialog_parent, ExportThreadFactory factory)
    : list_(list),
      dialog_parent_(dialog_parent),
      factory_(std::move(factory)),
      maximum_([] { return WorkspaceSettings::Instance().GetMaxExporterThread(); }) {}

ExportScheduler::~ExportScheduler() { CancelAndJoinAll(); }

QStringList ExportScheduler::RemoveStaleTemporaries(const QStringList& folders) {
  const auto before = std::filesystem::file_time_type::clock::now();
  QStringList removed;
  QStringList seen;
  for (const QString& folder : folders) {
    const QString clean = QDir::cleanPath(folder);
    if (folder.isEmpty() || seen.contains(clean)) continue;
    seen << clean;
    for (const std::string& path : kor::VideoWriter::RemoveStaleTemporaries(clean.toLocal8Bit().toStdString(), before))
      removed << QString::fromLocal8Bit(path.c_str());
  }
  return removed;
}

void ExportScheduler::AddTask(const std::shared_ptr<PersistentExportParam>& task) {
  if (!task) return;
  // The queued task keeps the project as it is now.
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(task->GetSourcePath()) : nullptr;
  const auto settings = group ? group->GetProjectSettings() : nullptr;
  if (settings) {
    task->project_settings = ProjectSettings::CopyOf(*settings);
  } else {
    LOG(WARNING) << "No project for the export of " << task->GetSourcePath().toStdString()
                 << ": the task keeps its own settings";
  }
  if (list_->AddTask(task)) {
    Enqueue(task);
    return;
  }
  const int answer = CustomMessageBox::warning(dialog_parent_,
                                               QObject::tr("The task already exists! Do you want to export again?"),
                                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  if (answer != QMessageBox::Ok) return;
  Rename(task);
  Enqueue(task);
}

void ExportScheduler::AddTasks(const std::vector<std::shared_ptr<PersistentExportParam>>& tasks) {
  for (const auto& task : tasks) {
    if (!task) continue;
    if (!list_->AddTask(task)) Rename(task);
    Enqueue(task);
  }
}

void ExportScheduler::Rename(const std::shared_ptr<PersistentExportParam>& task) {
  const bool folder = IsFolderOutput(task->task_type);
  do {
    task->output_path = util::PathResolver::GetNonConflictingPath(task->output_path, !folder);
  } while (!list_->AddTask(task));
  if (folder) {
    task->output_folder = task->output_path;
    QDir().mkpath(task->output_path);
  }
}

void ExportScheduler::Enqueue(const std::shared_ptr<PersistentExportParam>& task) {
  pending_.push_back(task);
  if (wake_ && *wake_) (*wake_)();
}

void ExportScheduler::Tick() {
  StartNext();
  // A reap frees a slot the next pending task need not wait for the timer
  // to take.
  if (ReapOne() && !pending_.empty() && wake_ && *wake_) (*wake_)();
}

void ExportScheduler::StartNext() {
  if (pending_.empty() || static_cast<int>(running_.size()) >= maximum_()) return;
  const auto task = pending_.front();
  if (!task->canceled) {
    // An earlier thread of the same output is still to be reaped: the
    // task waits at the front, so there is never a second writer.
    if (running_.count(task->output_path)) return;
    ExportThreadReports reports;
    QPointer<ExportTasksList> list(list_);
    auto reporting = std::make_shared<std::atomic<bool>>(true);
    auto mailbox = std::make_shared<ProgressMailbox>();
    reports.progress = [list, reporting, mailbox](const QString& path, double progress) {
      if (!list) return;
      {
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        mailbox->latest = progress;
        if (mailbox->underWay) return;
        mailbox->underWay = true;
      }
      QMetaObject::invokeMethod(
          list.data(),
          [list, reporting, path, mailbox] {
            if (!list) return;
            const auto deliver = [list, reporting, path, mailbox] {
              double newest = 0;
              {
                std::lock_guard<std::mutex> lock(mailbox->mutex);
                newest = mailbox->latest;
                mailbox->underWay = false;
              }
              mailbox->delivered = std::chrono::steady_clock::now();
              mailbox->deliveredOnce = true;
              if (list && *reporting) list->OnSingleTaskProgressChanged(path, newest);
            };
            const auto since = std::chrono::steady_clock::now() - mailbox->delivered;
            if (!mailbox->deliveredOnce || since >= kProgressInterval) {
              deliver();
            } else {
              const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kProgressInterval - since);
              QTimer::singleShot(static_cast<int>(wait.count()) + 1, list.data(), deliver);
            }
          },
          Qt::QueuedConnection);
    };
    reports.finished = [this, wake = wake_](const QString& path, int state, int code, const QString& message) {
      {
        std::lock_guard<std::mutex> lock(finished_mutex_);
        finished_.push_back({path, state, code, message});
      }
      if (wake && *wake) (*wake)();
    };
    // Where a video's temporary will be: the next start looks there for
    // what a killed export left.
    if (IsVideoOutput(task->task_type)) {
      WorkspaceSettings::Instance().AddExportFolder(QFileInfo(task->GetOutputPath()).path());
    }
    auto thread = factory_(task, std::move(reports));
    running_.emplace(task->output_path, Running{thread, reporting});
    thread->Start();
  }
  pending_.pop_front();
}

bool ExportScheduler::ReapOne() {
  Finish finish;
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    if (finished_.empty()) return false;
    finish = finished_.front();
    finished_.pop_front();
  }
  // A new task of the same path owns the row now: the old thread's
  // progress and end state are not its.
  const bool row_is_new = HasPendingPath(finish.path);
  const auto found = running_.find(finish.path);
  if (found != running_.end()) {
    while (!found->second.thread->Wait(kReapWaitMs)) {
    }
    // Progress the thread posted before its end must not land after it.
    if (!row_is_new) QCoreApplication::sendPostedEvents(list_, QEvent::MetaCall);
    *found->second.reporting = false;
    running_.erase(found);
  }
  if (!row_is_new) list_->SetTaskFinished(finish.path, finish.state, finish.code, finish.message);
  return true;
}

bool ExportScheduler::HasPendingPath(const QString& path) const {
  for (const auto& task : pending_) {
    if (!task->canceled && task->output_path == path) return true;
  }
  return false;
}

void ExportScheduler::Cancel(const QStringList& paths) {
  if (paths.isEmpty()) return;
  for (const QString& path : paths) {
    const auto found = running_.find(path);
    if (found != running_.end()) found->second.thread->Cancel();
  }
  for (const auto& task : pending_) {
    if (paths.contains(task->output_path, Qt::CaseSensitive)) task->canceled = true;
  }
}

void ExportScheduler::CancelAndJoinAll() {
  for (auto& entry : running_) {
    *entry.second.reporting = false;
    entry.second.thread->Cancel();
    while (!entry.second.thread->Wait(kCloseWaitMs)) {
    }
  }
  running_.clear();
  std::lock_guard<std::mutex> lock(finished_mutex_);
  finished_.clear();
}

}  // namespace atelier
