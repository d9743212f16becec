#pragma once

// The progress of every export task by name, and the mean over the tasks
// that count. A task is never removed, only made inactive.
//
//   progress.SetProgress(name, 0.4);
//   label->setText(QString::asprintf("%.2f%%", progress.GetAverageProgress() * 100));

#include <QHash>
#include <QObject>
#include <QString>

namespace atelier {

class ProgressManager : public QObject {
  Q_OBJECT

 public:
  ProgressManager() = default;

  // A new name starts active; a known one keeps its active flag.
  void SetProgress(const QString& name, double progress);
  void DeactivateTask(const QString& name);
  // The task counts again, from 0 (a new task under a name once removed).
  void RestartTask(const QString& name);
  // The mean progress of the active tasks; 0 without any.
  double GetAverageProgress() const;

 private:
  struct Entry {
    bool active = true;
    double progress = 0.0;
  };
  QHash<QString, Entry> tasks_;
};

}  // namespace atelier
