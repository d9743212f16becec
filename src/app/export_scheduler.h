#pragma once
// The export queue of the main window: tasks the task list accepted wait
// in a pending queue; every tick starts the front one while fewer threads
// run than the settings allow, and reaps one finished thread, handing its
// end state to the task list. Cancels come from the task list.
//
//   ExportScheduler scheduler(list, window);
//   scheduler.AddTask(dialog.GetExportParam());   // may ask "export again?"
//   connect(timer, &QTimer::timeout, [&] { scheduler.Tick(); });
//   scheduler.SetWake([&] { /* post a Tick to the GUI thread */ });
//
// GUI thread, except the end of a task, which its export thread reports.
// A path whose thread has not been reaped yet is never started again
// before that: the front task waits, and the old end state is not given to
// the new row.

#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class PersistentExportParam;
class QWidget;

namespace atelier {

class ExportTasksList;

// One export on a thread of its own.
class ExportThread {
 public:
  virtual ~ExportThread() = default;
  virtual void Start() = 0;
  // Ends the export early; it still reports its end.
  virtual void Cancel() = 0;
  // Waits at most `ms` for the thread body to return; true once it has.
  virtual bool Wait(int ms) = 0;
};

// What an export thread reports: progress (0..1) from any thread, and its
// end exactly once, from its own thread.
struct ExportThreadReports {
  std::function<void(const QString& path, double progress)> progress;
  std::function<void(const QString& path, int state, int code, const QString& message)> finished;
};

using ExportThreadFactory =
    std::function<std::shared_ptr<ExportThread>(const std::shared_ptr<PersistentExportParam>&, ExportThreadReports)>;

class ExportScheduler {
 public:
  // The factory of the program: RunnableExporter threads.
  static ExportThreadFactory RunnableExporterFactory();

  // Deletes what video exports killed midway left in `folders`: the
  // writer's own hidden temporaries, last written before this call and
  // held by no running export (of this program or another); nothing else.
  // The paths removed. Any thread.
  static QStringList RemoveStaleTemporaries(const QStringList& folders);

  ExportScheduler(ExportTasksList* list, QWidget* dialog_parent,
                  ExportThreadFactory factory = RunnableExporterFactory());
  // Cancels and joins what still runs.
  ~ExportScheduler();

  // A dialog's task: the project snapshot is taken, the list shows a row.
  // A listed output path asks whether to export again under a new name.
  void AddTask(const std::shared_ptr<PersistentExportParam>& task);
  // A batch: a listed output path gets the next free "(1)" name unasked.
  void AddTasks(const std::vector<std::shared_ptr<PersistentExportParam>>& tasks);
  // One start, one reap.
  void Tick();
  // Running threads of the paths are cancelled; pending tasks of them are
  // marked, to be dropped when they come to the front.
  void Cancel(const QStringList& paths);

  // Threads not yet reaped.
  bool HasRunning() const { return !running_.empty(); }
  // At close: cancels every unreaped thread in path order and waits for
  // each to end.
  void CancelAndJoinAll();

  // Where the threads of tasks started from now on come from.
  void SetThreadFactory(ExportThreadFactory factory) { factory_ = std::move(factory); }
  // Called when a tick has work: on the GUI thread when a task is queued
  // or a reap freed a slot for a pending one, on the export thread when one
  // reports its end. The owner posts a Tick
  // to the GUI thread, so that a task starts and its row shows its end at
  // once rather than on the timer's next tick (the timer still ticks).
  void SetWake(std::function<void()> wake) { wake_ = std::make_shared<std::function<void()>>(std::move(wake)); }
  // Threads allowed at once; by default the settings' value, read every tick.
  void SetMaximumProvider(std::function<int()> maximum) { maximum_ = std::move(maximum); }

  size_t PendingCount() const { return pending_.size(); }
  size_t RunningCount() const { return running_.size(); }

 private:
  struct Finish {
    QString path;
    int state;
    int code;
    QString message;
  };
  void Enqueue(const std::shared_ptr<PersistentExportParam>& task);
  // Replaces a listed output path by the next "(1)" name until the list
  // takes the task; a folder output is made.
  void Rename(const std::shared_ptr<PersistentExportParam>& task);
  void StartNext();
  // Whether a finished task was taken.
  bool ReapOne();
  bool HasPendingPath(const QString& path) const;

  ExportTasksList* list_;
  QWidget* dialog_parent_;
  ExportThreadFactory factory_;
  std::function<int()> maximum_;
  // Shared with the finish reports of the threads started under it.
  std::shared_ptr<std::function<void()>> wake_;
  std::deque<std::shared_ptr<PersistentExportParam>> pending_;
  struct Running {
    std::shared_ptr<ExportThread> thread;
    // Cleared when the row no longer belongs to this thread: its late
    // progress is then dropped.
    std::shared_ptr<std::atomic<bool>> reporting;
  };
  std::map<QString, Running> running_;
  std::mutex finished_mutex_;
  std::deque<Finish> finished_;
};

}  // namespace atelier
