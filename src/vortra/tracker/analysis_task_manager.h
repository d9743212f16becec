#pragma once

// The process-wide owner of the auto-tracking analyses, one per footage
// path: an analysis is restored from the footage's sidecar files when they
// hold a result, else run by a frame parser on a thread of its own. At a
// successful end the sequences are kept (longest first), written to the
// sidecar files and recorded as one auto-tracking clip each in the
// footage's project.
//
//   auto& manager = AnalysisTaskManager::instance();
//   connect(&manager, &AnalysisTaskManager::analysisFinished, this, &View::onFinished);
//   manager.addAnalysisTask(path);
//   ...
//   auto sequence = manager.GetAnalysisResult(path, clip_id);   // any thread
//
// Threads: every operation on the GUI thread, except GetAnalysisResult
// (any thread). analysisStarted and analysisProgress come from the
// analysis thread; analysisFinished always from the GUI thread. A removed
// analysis is stopped and leaves nothing behind: no signal, no file.

#include <memory>
#include <mutex>
#include <vector>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include "vortra/model/tracks_object.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace atelier {

class FrameParser;
class KorvaMetadata;

struct AnalysisTask {
  bool finished = false;  // the sequences are available
  bool failed = false;    // the analysis ended without them (error or abort)
  AnalyzerPtr multi_target_analyzer;
  AnalyzerPtr hero_follow_analyzer;
  AnalyzerPtr lead_direction_analyzer;
  AnalyzerPtr saliency_target_analyzer;
  std::shared_ptr<FrameParser> frame_parser;
  TracksList tracks;  // longest first
  QPointer<QThread> thread;  // deletes itself once the parse ended

  // Started and neither finished nor failed.
  bool running() const { return !finished && !failed; }
};
using AnalysisTaskPtr = std::shared_ptr<AnalysisTask>;

class AnalysisTaskManager : public QObject {
  Q_OBJECT

 public:
  static AnalysisTaskManager& instance();
  ~AnalysisTaskManager() override;

  // Restores or starts the analysis of a footage. Ignored for an empty
  // path and for one listed as restored, finished or running; a failed
  // entry is dropped and the analysis starts over.
  void addAnalysisTask(const QString& path);
  // Stops a listed analysis (waiting up to 500 ms for its thread), drops it
  // and emits analysisFinished(path, false).
  void removeAnalysisTask(const QString& path);
  // Stops every running analysis (up to 1000 ms each) and empties the
  // table, emitting nothing.
  void abortAllTasks();

  // True while an analysis runs (failed ones do not count).
  bool hasUnfinishedTask() const;
  bool isAnalysisFinished(const QString& path) const;
  bool containsTask(const QString& path) const;
  AnalysisTaskPtr getAnalysisTask(const QString& path) const;
  // The first sequence of the path's result with track id `id`; any thread.
  TracksObjectPtr GetAnalysisResult(const QString& path, int id) const;

  // Waits for every analysis thread still running, also those of removed
  // entries (called at exit).
  void waitForThreads();

 signals:
  void analysisStarted(const QString& file_path);
  void analysisProgress(const QString& file_path, float progress);
  void analysisFinished(const QString& file_path, bool succeed);
  // After analysisFinished(file_path, false) of an analysis that could not
  // start for a reason the user can act on (a detector that does not
  // load): that reason, in words. From the GUI thread.
  void analysisFailed(const QString& file_path, const QString& reason);

 private:
  AnalysisTaskManager();

  // The bookkeeping of an ended parse, on the GUI thread.
  void onParseEnded(const QString& path, const AnalysisTaskPtr& task, bool succeed, std::vector<VortraCorePtr> results,
                    const std::shared_ptr<KorvaMetadata>& metadata, const QString& failure);
  void stop(const AnalysisTaskPtr& task, unsigned long wait_ms);

  // The table and the tasks' tracks (a standard mutex: thread checkers see it).
  mutable std::mutex mutex_;
  QMap<QString, AnalysisTaskPtr> tasks_;
  std::vector<QPointer<QThread>> threads_;  // of every started analysis
};

}  // namespace atelier
