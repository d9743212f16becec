#pragma once

// The export task list: every export task queued since the program started,
// one row each with its output path, size, state and the buttons "open in
// folder" and "stop"/"remove", above the overall progress of the counted
// tasks. The main window makes one without a parent, adds a row per queued
// task, forwards progress and end states, and shows it from its progress
// button; the list slides out of that button and shrinks back into it.
//
//   auto* list = new atelier::ExportTasksList;
//   list->AddTask(task);                              // "Pending"
//   list->OnSingleTaskProgressChanged(path, 0.425);  // "42.50%"
//   list->SetTaskFinished(path, 2, 0, QString());   // "Done", the size, a sound
//
// GUI thread only.

#include <functional>
#include <memory>

#include <QDialog>
#include <QModelIndex>
#include <QPoint>
#include <QPropertyAnimation>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "utilities/progress_manager.h"

class PersistentExportParam;
class QSortFilterProxyModel;
class QThread;
class ExportTaskTableDelegate;

namespace Ui {
class exportTask;
}

namespace atelier {

class ExportTaskModel;

class ExportTasksList : public QDialog {
  Q_OBJECT

 public:
  // Row states, under Qt::UserRole of the status cell.
  enum State { kExporting = 0, kDone = 1, kPending = 2, kStopped = 3 };
  // End states of an export.
  enum EndState { kFailed = 0, kCanceled = 1, kComplete = 2 };
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 424;
  static constexpr int kAnimationMs = 300;

  explicit ExportTasksList(QWidget* parent = nullptr);
  ~ExportTasksList() override;

  // A pending row for the task; false (and nothing changes) when its output
  // path is listed already.
  bool AddTask(const std::shared_ptr<PersistentExportParam>& task);
  // Ends the row of `path` with an export end state; the message shows,
  // the code does not.
  void SetTaskFinished(const QString& path, int state, int code, const QString& message);
  // Whether a row is exporting (pending rows do not count).
  bool HasActiveTasks() const;
  // Shows the list sliding out of the main window's anchor to `target`, the
  // global position of its final top-left corner.
  void SlideIn(const QPoint& target);

  // A total size in MiB: "%.1fGB" above 1024, "0.0KB" below 0.1, "%.1fKB"
  // below 1, else "%.1fMB".
  static QString FormatSize(double sizeMb);
  // The row of an output path (exact match), -1 when it is not listed.
  int FindTaskRow(const QString& path) const;

  // Plays the sound of a completed task; by default `path` through
  // QSoundEffect on a thread of its own, without waiting. Tests put a
  // recorder in its place.
  using SoundPlayer = std::function<void(const QString& path)>;
  static void SetSoundPlayer(SoundPlayer player);
  // <program folder>/complete.wav
  static QString CompletionSoundPath();

  ExportTaskModel* model() const { return model_; }
  QSortFilterProxyModel* proxyModel() const { return proxy_; }
  ExportTaskTableDelegate* delegate() const { return delegate_; }
  Ui::exportTask* ui() const { return ui_.get(); }
  QPropertyAnimation* animation() const { return animation_; }

 public slots:
  void OnSingleTaskProgressChanged(const QString& destFile, double progress);
  void OnOpenInFolderClicked(const QModelIndex& index);
  void OnDeleteTaskClicked(const QModelIndex& index);
  void OnClearFinishedTasks();
  void OnTasksChanged();
  void AnimationFinished();

 signals:
  // Done rows, all rows, the overall progress in percent.
  void exportProgressChanged(int current_task, int total_count, double percentage);
  void taskDeleted(QStringList path);
  void dlgClosed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  int RowState(int row) const;
  QString RowPath(int row) const;
  void SetStatus(int row, const QString& text, const QString& tip, int state);
  // Stops and deletes a running animation, then runs a new one over the
  // window's geometry.
  void Animate(const QRect& start, const QRect& middle, const QRect& end);
  void PlayCompletionSound();

  std::unique_ptr<Ui::exportTask> ui_;
  ExportTaskModel* model_;
  QSortFilterProxyModel* proxy_;
  ExportTaskTableDelegate* delegate_;
  ProgressManager progress_;
  QPointer<QPropertyAnimation> animation_;
  // the completion sound's thread, and the object there that holds the effect
  QThread* soundThread_ = nullptr;
  QObject* soundHost_ = nullptr;
  bool showing_ = false;
};

}  // namespace atelier
