/*
 * Keeps one progress value per task name in a hash; the average reads the active entries alone.
 */
#include "utilities/progress_manager.h"

namespace atelier {

void ProgressManager::SetProgress(const QString& name, double progress) {
  if (name.isEmpty()) return;
  tasks_[name].progress = progress;
}

void ProgressManager::DeactivateTask(const QString& name) {
  auto it = tasks_.find(name);
  // Looked up with find, since operator[] would insert an unknown name as an active task at 0.
  if (it != tasks_.end()) it->active = false;
}

void ProgressManager::RestartTask(const QString& name) {
  if (name.isEmpty()) return;
  tasks_[name] = Entry();
}

double ProgressManager::GetAverageProgress() const {
  double sum = 0.0;
  int count = 0;
  for (const Entry& entry : tasks_) {
    if (!entry.active) continue;
    sum += entry.progress;
    ++count;
  }
  return count == 0 ? 0.0 : sum / count;
}

}  // namespace atelier
