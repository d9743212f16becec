// The export queue with fake export threads: how many run at once, one
// start and one reap per tick, cancels of pending and running tasks, the
// "export again" names, a path never exported by two threads at once, and
// the joins at close. The fakes end from threads of their own, so the
// finish queue is exercised across threads (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/export_scheduler.h"
#include "models/export_task_model.h"
#include "models/persistent_export_param.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// What every fake of one test shares: which may end, what they did.
struct Bench {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<QString> released;  // paths allowed to end
  bool release_all = false;
  bool cancel_lingers = false;  // a cancelled fake still waits for its release
  int end_state = ExportTasksList::kComplete;
  // progress reports each fake makes, 2 ms apart, before it waits for its
  // release (k / burst for k = 1 .. burst); 0: none
  int burst = 0;
  double burst_seconds = 0;  // how long the last burst took
  bool burst_done = false;
  int made = 0;
  int live = 0;
  int max_live = 0;
  std::map<QString, int> live_per_path;
  int max_live_per_path = 0;
  QStringList cancel_order;

  void Release(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex);
    released.insert(path);
    changed.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mutex);
    release_all = true;
    changed.notify_all();
  }
  int Live() {
    std::lock_guard<std::mutex> lock(mutex);
    return live;
  }
  int Made() {
    std::lock_guard<std::mutex> lock(mutex);
    return made;
  }
};

class FakeExport : public ExportThread {
 public:
  FakeExport(Bench* bench, QString path, ExportThreadReports reports)
      : bench_(bench), path_(std::move(path)), reports_(std::move(reports)) {}
  ~FakeExport() override {
    Cancel();
    if (thread_.joinable()) thread_.join();
  }

  void Start() override {
    {
      std::lock_guard<std::mutex> lock(bench_->mutex);
      ++bench_->made;
      bench_->max_live = std::max(bench_->max_live, ++bench_->live);
      bench_->max_live_per_path = std::max(bench_->max_live_per_path, ++bench_->live_per_path[path_]);
    }
    thread_ = std::thread([this] {
      const int burst = bench_->burst;
      if (burst > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= burst; ++k) {
          reports_.progress(path_, double(k) / burst);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard<std::mutex> lock(bench_->mutex);
        bench_->burst_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bench_->burst_done = true;
        bench_->changed.notify_all();
      }
      int state;
      {
        std::unique_lock<std::mutex> lock(bench_->mutex);
        bench_->changed.wait(lock, [&] { return (canceled_ && !bench_->cancel_lingers) || bench_->release_all || bench_->released.count(path_); });
        state = canceled_ ? ExportTasksList::kCanceled : bench_->end_state;
      }
      reports_.progress(path_, 0.5);
      reports_.finished(path_, state, 0, state == ExportTasksList::kFailed ? "disk full" : "");
      std::lock_guard<std::mutex> lock(bench_->mutex);
      --bench_->live;
      --bench_->live_per_path[path_];
      done_ = true;
      bench_->changed.notify_all();
    });
  }
  void Cancel() override {
    std::lock_guard<std::mutex> lock(bench_->mutex);
    if (!canceled_ && thread_.joinable()) bench_->cancel_order << path_;
    canceled_ = true;
    bench_->changed.notify_all();
  }
  bool Wait(int ms) override {
    std::unique_lock<std::mutex> lock(bench_->mutex);
    return bench_->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_; });
  }

 private:
  Bench* bench_;
  QString path_;
  ExportThreadReports reports_;
  std::thread thread_;
  bool canceled_ = false;
  bool done_ = false;
};

class ExportSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out_.isValid());
    ExportTasksList::SetSoundPlayer([](const QString&) {});
  }

  std::shared_ptr<PersistentExportParam> Task(const QString& name, int type = PersistentExportParam::kProjectVideo) {
    auto task = std::make_shared<PersistentExportParam>();
    task->task_type = type;
    task->output_folder = out_.path();
    task->output_path = out_.path() + "/" + name;
    task->output_file_name = name;
    return task;
  }

  QString Status(const QString& name) {
    const int row = list_.FindTaskRow(out_.path() + "/" + name);
    return row < 0 ? QString("(none)") : list_.model()->item(row, ExportTaskModel::kStatus)->text();
  }

  // Ticks until `done` holds (the fakes end on threads of their own); a
  // minute at most, however slowly a loaded machine ticks.
  void TickUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000) {
      scheduler_.Tick();
      QTest::qWait(5);
    }
    ASSERT_TRUE(done());
  }

  QTemporaryDir out_{QDir::tempPath() + "/schedXXXXXX"};
  Bench bench_;
  wt::RecordingMainWindow window_;
  ExportTasksList list_;
  // What a wake posts its ticks to, and how many there were; they outlive
  // the scheduler's threads.
  QObject gui_;
  std::atomic<int> wakes_{0};
  // Destroyed first: it joins the fakes still running.
  ExportScheduler scheduler_{&list_, &window_,
                             [this](const std::shared_ptr<PersistentExportParam>& task, ExportThreadReports reports) {
                               return std::make_shared<FakeExport>(&bench_, task->output_path, std::move(reports));
                             }};
};

TEST_F(ExportSchedulerTest, MaximumThreadsOneStartAndOneReapPerTick) {
  for (int maximum : {1, 2}) {
    SCOPED_TRACE(maximum);
    scheduler_.SetMaximumProvider([maximum] { return maximum; });
    const QString a = QString("a%1.mp4").arg(maximum), b = QString("b%1.mp4").arg(maximum);
    scheduler_.AddTask(Task(a));
    scheduler_.AddTask(Task(b));
    const int made = bench_.Made();
    scheduler_.Tick();
    EXPECT_EQ(bench_.Made(), made + 1);  // one start per tick
    scheduler_.Tick();
    EXPECT_EQ(bench_.Made(), made + (maximum == 2 ? 2 : 1));
    EXPECT_EQ(scheduler_.PendingCount(), maximum == 2 ? 0u : 1u);

    bench_.Release(out_.path() + "/" + a);
    bench_.Release(out_.path() + "/" + b);
    TickUntil([&] { return Status(a) == "Done" && Status(b) == "Done"; });
    EXPECT_EQ(bench_.Live(), 0);
    EXPECT_FALSE(scheduler_.HasRunning());
  }
  EXPECT_EQ(bench_.max_live, 2);
}

// With a wake that posts a tick, as the window's does, and no timer: a
// queued task starts at once, and its end reaches the row as soon as the
// thread reports it.
TEST_F(ExportSchedulerTest, WakeTicksOnQueueingAndOnEachEnd) {
  scheduler_.SetMaximumProvider([] { return 1; });
  scheduler_.SetWake([this] {
    ++wakes_;
    QMetaObject::invokeMethod(&gui_, [this] { scheduler_.Tick(); }, Qt::QueuedConnection);
  });
  scheduler_.AddTask(Task("a.mp4"));
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(bench_.Made(), 0);  // the tick is posted, not run inside AddTask
  ASSERT_TRUE(QTest::qWaitFor([&] { return bench_.Made() == 1; }, 10000));
  scheduler_.AddTask(Task("b.mp4"));
  QCoreApplication::sendPostedEvents(&gui_, QEvent::MetaCall);  // its tick: a still holds the slot
  EXPECT_EQ(scheduler_.PendingCount(), 1u);
  bench_.ReleaseAll();
  // a's end wakes the tick that reaps it, that reap the one that starts b,
  // and b's end the one that reaps b.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Status("a.mp4") == "Done"; }, 10000)) << Status("a.mp4").toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Status("b.mp4") == "Done"; }, 10000)) << Status("b.mp4").toStdString();
  EXPECT_FALSE(scheduler_.HasRunning());
  EXPECT_EQ(bench_.Made(), 2);
}

// A thread reports its progress every frame; the row takes the newest at
// most ten times a second (each repaint of the window costs the export
// processor time on a software renderer), and the last report still lands.
TEST_F(ExportSchedulerTest, ProgressReachesTheRowTenTimesASecondAtMostAndTheNewestLands) {
  bench_.burst = 200;
  std::set<QString> shown;
  QObject::connect(list_.model(), &QStandardItemModel::itemChanged, &gui_, [&](QStandardItem* item) {
    if (item->column() == ExportTaskModel::kStatus && item->text().endsWith('%')) shown.insert(item->text());
  });
  scheduler_.AddTask(Task("a.mp4"));
  TickUntil([&] {
    std::lock_guard<std::mutex> lock(bench_.mutex);
    return bench_.burst_done;
  });
  // the newest report within a tenth of a second and a bit
  TickUntil([&] { return Status("a.mp4") == "100.00%"; });
  const double seconds = bench_.burst_seconds;
  EXPECT_LE(shown.size(), size_t(seconds * 10 + 3)) << "of 200 reports in " << seconds << " s";
  EXPECT_GE(shown.size(), 2u);
  bench_.Release(out_.path() + "/a.mp4");
  TickUntil([&] { return Status("a.mp4") == "Done"; });
}

TEST_F(ExportSchedulerTest, MaximumZeroStartsNothing) {
  scheduler_.SetMaximumProvider([] { return 0; });
  scheduler_.AddTask(Task("a.mp4"));
  scheduler_.AddTask(Task("b.mp4"));
  for (int i = 0; i < 5; ++i) scheduler_.Tick();
  EXPECT_EQ(bench_.Made(), 0);
  EXPECT_EQ(scheduler_.PendingCount(), 2u);
  EXPECT_EQ(Status("a.mp4"), "Pending");
}

TEST_F(ExportSchedulerTest, SecondTaskStartsOnlyAfterTheFirstIsReaped) {
  scheduler_.SetMaximumProvider([] { return 1; });
  scheduler_.AddTask(Task("a.mp4"));
  scheduler_.AddTask(Task("b.mp4"));
  scheduler_.Tick();
  bench_.Release(out_.path() + "/a.mp4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bench_.Live() == 0; }, 10000));
  // The tick that reaps the first starts nothing: its slot was still held.
  scheduler_.Tick();
  EXPECT_EQ(Status("a.mp4"), "Done");
  EXPECT_EQ(bench_.Made(), 1);
  scheduler_.Tick();
  EXPECT_EQ(bench_.Made(), 2);
  bench_.ReleaseAll();
  TickUntil([&] { return Status("b.mp4") == "Done"; });
}

TEST_F(ExportSchedulerTest, CancelledPendingNeverStartsAndRunningEndsCanceled) {
  scheduler_.SetMaximumProvider([] { return 1; });
  scheduler_.AddTask(Task("run.mp4"));
  scheduler_.AddTask(Task("wait.mp4"));
  scheduler_.Tick();
  scheduler_.Cancel({out_.path() + "/wait.mp4", out_.path() + "/run.mp4"});
  TickUntil([&] { return Status("run.mp4") == "Canceled" && scheduler_.PendingCount() == 0; });
  EXPECT_EQ(bench_.Made(), 1);
  // No finish record for the dropped task: its row stays as it was.
  for (int i = 0; i < 4; ++i) scheduler_.Tick();
  EXPECT_EQ(Status("wait.mp4"), "Pending");
  EXPECT_EQ(bench_.Made(), 1);
}

TEST_F(ExportSchedulerTest, FailureShowsTheMessage) {
  scheduler_.SetMaximumProvider([] { return 1; });
  bench_.end_state = ExportTasksList::kFailed;
  scheduler_.AddTask(Task("bad.mp4"));
  bench_.ReleaseAll();
  TickUntil([&] { return Status("bad.mp4") != "Pending" && Status("bad.mp4") != "0.00%" && !scheduler_.HasRunning(); });
  EXPECT_TRUE(wt::WaitFor([&] { return Status("bad.mp4") == "Error: disk full"; })) << Status("bad.mp4").toStdString();
}

TEST_F(ExportSchedulerTest, ExportingAgainAsksAndRenames) {
  scheduler_.SetMaximumProvider([] { return 0; });
  const QString path = out_.path() + "/name.mp4";
  scheduler_.AddTask(Task("name.mp4"));
  auto again = Task("name.mp4");
  {
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    scheduler_.AddTask(again);
    EXPECT_EQ(responder.Texts(), QStringList{"The task already exists! Do you want to export again?"});
  }
  EXPECT_EQ(again->output_path, out_.path() + "/name(1).mp4");
  auto third = Task("name.mp4");
  {
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    scheduler_.AddTask(third);
  }
  EXPECT_EQ(third->output_path, out_.path() + "/name(1)(1).mp4");
  auto dropped = Task("name.mp4");
  {
    wt::ModalResponder responder(5000);
    responder.ClickButton("Cancel");
    scheduler_.AddTask(dropped);
  }
  EXPECT_EQ(scheduler_.PendingCount(), 3u);
  EXPECT_EQ(list_.model()->rowCount(), 3);

  // Folder outputs get a folder of the new name at once.
  scheduler_.AddTask(Task("shots", PersistentExportParam::kBurstPhotos));
  auto shots = Task("shots", PersistentExportParam::kBurstPhotos);
  {
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    scheduler_.AddTask(shots);
  }
  EXPECT_EQ(shots->output_path, out_.path() + "/shots(1)");
  EXPECT_EQ(shots->output_folder, shots->output_path);
  EXPECT_TRUE(QDir(out_.path() + "/shots(1)").exists());

  // A batch renames unasked.
  auto batch = Task("name.mp4");
  scheduler_.AddTasks({batch});
  EXPECT_EQ(batch->output_path, out_.path() + "/name(1)(1)(1).mp4");
}

TEST_F(ExportSchedulerTest, CancelClearAndExportAgainNeverRunsTwoThreadsForAPath) {
  scheduler_.SetMaximumProvider([] { return 2; });
  bench_.cancel_lingers = true;
  scheduler_.AddTask(Task("clip.mp4"));
  scheduler_.Tick();
  ASSERT_EQ(bench_.Made(), 1);
  // The user stops the running row and clears the list: the path is free
  // in the list while its thread still runs.
  const QModelIndex row = list_.proxyModel()->index(0, ExportTaskModel::kOperation);
  {
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    QObject::connect(&list_, &ExportTasksList::taskDeleted, [&](QStringList paths) { scheduler_.Cancel(paths); });
    list_.OnDeleteTaskClicked(row);
  }
  list_.OnClearFinishedTasks();
  ASSERT_EQ(Status("clip.mp4"), "(none)");
  auto again = Task("clip.mp4");
  scheduler_.AddTask(again);
  EXPECT_EQ(again->output_path, out_.path() + "/clip.mp4");
  // While the old thread lingers the new task waits.
  for (int i = 0; i < 6; ++i) scheduler_.Tick();
  EXPECT_EQ(bench_.Made(), 1);
  EXPECT_EQ(scheduler_.PendingCount(), 1u);
  bench_.Release(out_.path() + "/clip.mp4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bench_.Live() == 0; }, 10000));
  scheduler_.Tick();  // reaps the old thread
  // The old thread's "Canceled" did not land on the new row: it waits, or
  // (the scheduler woke for the old thread's end while the test waited)
  // has started.
  const QString status = Status("clip.mp4");
  EXPECT_TRUE(status == "Pending" || status.endsWith("%")) << status.toStdString();
  TickUntil([&] { return Status("clip.mp4") == "Done"; });
  EXPECT_EQ(bench_.Made(), 2);
  EXPECT_EQ(bench_.max_live_per_path, 1);
}

TEST_F(ExportSchedulerTest, EightEndingAtOnceAreAllReaped) {
  scheduler_.SetMaximumProvider([] { return 8; });
  for (int i = 0; i < 8; ++i) scheduler_.AddTask(Task(QString("t%1.mp4").arg(i)));
  for (int i = 0; i < 8; ++i) scheduler_.Tick();
  ASSERT_EQ(bench_.Live(), 8);
  bench_.ReleaseAll();
  const auto all_done = [&] {
    for (int i = 0; i < 8; ++i)
      if (Status(QString("t%1.mp4").arg(i)) != "Done") return false;
    return true;
  };
  TickUntil([&] { return !scheduler_.HasRunning(); });
  EXPECT_TRUE(wt::WaitFor(all_done));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Status(QString("t%1.mp4").arg(i)), "Done") << i;
  EXPECT_EQ(bench_.Live(), 0);
}

TEST_F(ExportSchedulerTest, CloseCancelsAndJoinsInPathOrder) {
  scheduler_.SetMaximumProvider([] { return 3; });
  for (const char* name : {"c.mp4", "a.mp4", "b.mp4"}) scheduler_.AddTask(Task(name));
  for (int i = 0; i < 3; ++i) scheduler_.Tick();
  ASSERT_EQ(bench_.Live(), 3);
  scheduler_.CancelAndJoinAll();
  EXPECT_EQ(bench_.Live(), 0);
  EXPECT_EQ(bench_.cancel_order,
            (QStringList{out_.path() + "/a.mp4", out_.path() + "/b.mp4", out_.path() + "/c.mp4"}));
  EXPECT_FALSE(scheduler_.HasRunning());
}

}  // namespace
}  // namespace atelier
