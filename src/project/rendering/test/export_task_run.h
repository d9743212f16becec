#pragma once

// For the photo and raw export task tests: the output folder of this test
// process, a task record and one task run to its end on its own thread.

#include <unistd.h>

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

inline std::shared_ptr<PersistentExportParam> MakeTask(const std::string& source, const std::string& output, int type,
                                                       int width, int height) {
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(source);
  task->output_path = QString::fromStdString(output);
  task->output_folder = QString::fromStdString(std::filesystem::path(output).parent_path().string());
  task->task_type = type;
  task->output_width = width;
  task->output_height = height;
  return task;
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
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!thread->isFinished() && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread->wait();
  return run;
}

}  // namespace atelier_export_test
