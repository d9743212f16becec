#pragma once

// For the export task tests: the output folder of this test process, task
// records and one task run to its end on its own thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"

namespace atelier_export_test {

// Made once per process in the working folder; the tests' main removes it.
inline std::filesystem::path OutDir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d =
        std::filesystem::current_path() / ("video_export_out_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A task of `type` from `source` to `output` at width x height.
inline std::shared_ptr<PersistentExportParam> TaskRecord(const std::string& source, const std::string& output,
                                                         int type, int width, int height) {
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(source);
  task->output_path = QString::fromStdString(output);
  task->task_type = type;
  task->output_width = width;
  task->output_height = height;
  return task;
}

// The same with the output's folder as the task's (where photo and group
// tasks name their files).
inline std::shared_ptr<PersistentExportParam> MakeTask(const std::string& source, const std::string& output, int type,
                                                       int width, int height) {
  auto task = TaskRecord(source, output, type, width, height);
  task->output_folder = QString::fromStdString(std::filesystem::path(output).parent_path().string());
  return task;
}

// Serves this thread's events until `thread` has finished or `limit` has
// passed, calling `each` (when given) after every round.
inline void ServeUntilFinished(atelier::RunnableExporter& thread, std::chrono::minutes limit,
                               const std::function<void()>& each = nullptr) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!thread.isFinished() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (each) each();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct TaskRun {
  std::mutex mutex;
  std::vector<std::string> ends;  // "state code desc"
  std::vector<double> progress;
};

// Runs one task to its end (five minutes at most), serving this thread's
// events meanwhile; `onProgress` is called on the task's thread with each
// progress report.
inline std::shared_ptr<TaskRun> RunTask(
    const std::shared_ptr<PersistentExportParam>& task,
    const std::function<void(atelier::RunnableExporter&, double)>& onProgress = nullptr) {
  using atelier::RunnableExporter;
  auto run = std::make_shared<TaskRun>();
  auto thread = std::make_shared<RunnableExporter>(task);
  RunnableExporter* raw = thread.get();
  QObject::connect(
      raw, &RunnableExporter::exportFinished, raw,
      [run](QString, kor::Exporter::State state, int code, QString desc) {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->ends.push_back(std::to_string(state) + " " + std::to_string(code) + " " + desc.toStdString());
      },
      Qt::DirectConnection);
  QObject::connect(
      raw, &RunnableExporter::progressChanged, raw,
      [run, raw, onProgress](QString, double value) {
        {
          std::lock_guard<std::mutex> lock(run->mutex);
          run->progress.push_back(value);
        }
        if (onProgress) onProgress(*raw, value);
      },
      Qt::DirectConnection);
  thread->start();
  ServeUntilFinished(*thread, std::chrono::minutes(5));
  thread->wait();
  return run;
}

// The end reports of a task, the last one kept.
struct TaskEnds {
  std::mutex mutex;
  int count = 0;
  kor::Exporter::State state = kor::Exporter::kStateError;
  int code = 99;
  std::string desc;
  std::string destFile;
  std::atomic<int> progressEvents{0};
};

// Runs the task's thread as the scheduler does: the end delivered directly,
// the progress queued to this thread. `beforeStart` is called before the
// start, `during` once (on this thread) after the first progress report.
// Returns once the thread has ended (a failure after eight minutes), with a
// little time after the end for a stray second report to arrive.
inline std::shared_ptr<TaskEnds> RunTaskEnds(
    const std::shared_ptr<PersistentExportParam>& task,
    const std::function<void(atelier::RunnableExporter&)>& beforeStart = nullptr,
    const std::function<void(atelier::RunnableExporter&)>& during = nullptr) {
  using atelier::RunnableExporter;
  auto ends = std::make_shared<TaskEnds>();
  auto thread = std::make_shared<RunnableExporter>(task);
  QObject::connect(
      thread.get(), &RunnableExporter::exportFinished, thread.get(),
      [ends](QString dest, kor::Exporter::State state, int code, QString desc) {
        std::lock_guard<std::mutex> lock(ends->mutex);
        ++ends->count;
        ends->state = state;
        ends->code = code;
        ends->desc = desc.toStdString();
        ends->destFile = dest.toStdString();
      },
      Qt::DirectConnection);
  QObject::connect(thread.get(), &RunnableExporter::progressChanged, thread.get(),
                   [ends](QString, double) { ++ends->progressEvents; }, Qt::QueuedConnection);
  if (beforeStart) beforeStart(*thread);
  thread->start();
  bool duringDone = false;
  ServeUntilFinished(*thread, std::chrono::minutes(8), [&] {
    if (during && !duringDone && ends->progressEvents > 0) {
      during(*thread);
      duringDone = true;
    }
  });
  EXPECT_TRUE(thread->isFinished()) << "the export thread did not end";
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread->wait();
  return ends;
}

}  // namespace atelier_export_test
