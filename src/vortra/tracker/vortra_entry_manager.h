#pragma once

// The keeper of the footage browser's auto-tracking entry buttons: one pair
// per footage path (the list view's button and the thumbnail view's), whose
// icon, text and state show whether the footage's analysis is unfinished,
// pending in the queue, running (with its percentage) or finished. Clicks
// queue, start, dequeue or abort analyses at the analysis task manager; a
// click on a finished entry is announced as vortraEntryTriggered. One
// analysis runs at a time: the others wait in the queue, oldest first, and
// the next starts whenever one ends.
//
//   auto& entries = atelier::VortraEntryManager::instance();
//   entries.addEntry(path);
//   row->setItemWidget(entries.entryButton(path, VortraEntryManager::kListView));
//   connect(&manager, &AnalysisTaskManager::analysisFinished, &entries,
//           &VortraEntryManager::onVortraAnalysisFinished);
//
// GUI thread only; the analysis signals arrive queued from the analysis
// thread.

#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace atelier {

class VortraEntryButton;

class VortraEntryManager : public QObject {
  Q_OBJECT

 public:
  enum View { kThumbnailView = 0, kListView = 1 };

  static VortraEntryManager& instance();

  // Makes the button pair of a footage (finished when any of its sidecar
  // files exists); a path that has one keeps it.
  void addEntry(const QString& path);
  // Drops the path's entry (its views own the buttons) and its places in
  // the queue, then starts the next queued analysis.
  void removeEntry(const QString& path);
  bool hasEntry(const QString& path) const;
  // The list view's button for kListView, the thumbnail view's for any
  // other view; null without an entry.
  VortraEntryButton* entryButton(const QString& path, int view) const;

  // The paths waiting for analysis, oldest first (a path may repeat).
  QStringList pendingQueue() const { return pending_; }

 signals:
  void vortraEntryTriggered(QObject* entry_button);

 public slots:
  void onVortraAnalysisStarted(const QString& source_path);
  void onVortraAnalysisFinished(const QString& source_path, bool succeed);
  void onVortraAnalysisProgress(const QString& source_path, float progress);
  // Says in a notice (a box that blocks nothing) why the footage's analysis
  // could not start.
  void onVortraAnalysisFailed(const QString& source_path, const QString& reason);

 private slots:
  void onVortraEntryClicked();

 private:
  VortraEntryManager() = default;

  // Calls `apply` with the list button, then the thumbnail button.
  template <typename F>
  void forEachButton(const QString& path, F apply);
  void startNextPending();

  // Guarded: a view may delete its button before the entry is removed.
  QMap<QString, QPair<QPointer<VortraEntryButton>, QPointer<VortraEntryButton>>> entries_;
  QStringList pending_;
};

}  // namespace atelier
