#pragma once

// For the export benchmarks: wall-clock seconds and one export task run to
// its end on its own thread, this thread serving events meanwhile.

#include <chrono>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QString>

#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"

namespace atelier_bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct TaskEnd {
  int state = -1;  // the exporter's end state; -1 when none was reported
  QString desc;
  double seconds = 0;  // from the start to the thread's end
};

inline TaskEnd RunTaskToEnd(const std::shared_ptr<PersistentExportParam>& task) {
  auto thread = std::make_shared<atelier::RunnableExporter>(task);
  TaskEnd end;
  QObject::connect(
      thread.get(), &atelier::RunnableExporter::exportFinished, thread.get(),
      [&end](QString, kor::Exporter::State s, int, QString desc) {
        end.state = s;
        end.desc = desc;
      },
      Qt::DirectConnection);
  const auto start = std::chrono::steady_clock::now();
  thread->start();
  while (!thread->isFinished()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread->wait();
  end.seconds = Seconds(start);
  return end;
}

}  // namespace atelier_bench
