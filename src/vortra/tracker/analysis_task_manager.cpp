/*
 * Runs one background analysis per path and keeps the outcome in a map guarded by a mutex. A path
 * with a stored result is answered at once; otherwise a parser works on a thread of its own, its
 * results are collected there, and onParseEnded, queued back to the manager's thread, merges,
 * stores and announces them. The map entry also serves as the sign that a result is still wanted:
 * once it is removed, a late result is dropped. Signals are emitted with the mutex released, so a
 * slot may call back into the manager.
 */
#include "vortra/tracker/analysis_task_manager.h"

#include <QCoreApplication>

#include "Source/VideoAsset.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "models/stabilizer_registry.h"
#include "vortra/model/object_tracks_serializer.h"
#include "vortra/tracker/frame_parser.h"
#include "vortra/tracker/hero_follow_tracker.h"
#include "vortra/tracker/multi_target_analyzer.h"

namespace atelier {

namespace {

std::shared_ptr<SourceGroup> GroupOf(const std::shared_ptr<KorvaMetadata>& metadata, const QString& path) {
  if (metadata && metadata->GetSourceGroup()) return metadata->GetSourceGroup();
  return SourceGroup::GroupOfFile(path);
}

}  // namespace

// The first call creates the manager and should come after the application object exists, because
// the constructor connects to aboutToQuit only if it finds one.
AnalysisTaskManager& AnalysisTaskManager::instance() {
  static AnalysisTaskManager manager;
  return manager;
}

AnalysisTaskManager::AnalysisTaskManager() {
  // Analyses still running at exit stop before the objects they use go.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      abortAllTasks();
      waitForThreads();
    });
  }
}

AnalysisTaskManager::~AnalysisTaskManager() {
  for (const AnalysisTaskPtr& task : tasks_) {
    if (task->frame_parser) task->frame_parser->abort_ = true;
  }
  waitForThreads();
}

// Waits without a time limit, so the parsers should have been told to abort first. Threads that
// already ended and deleted themselves show up as null pointers and are skipped.
void AnalysisTaskManager::waitForThreads() {
  for (const QPointer<QThread>& thread : threads_) {
    if (thread) thread->wait();
  }
  threads_.clear();
}

void AnalysisTaskManager::addAnalysisTask(const QString& path) {
  if (path.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto listed = tasks_.find(path);
    if (listed != tasks_.end()) {
      // A running or finished entry stays as it is, so adding a path twice does not start a second
      // analysis.
      if (!listed.value()->failed) return;
      tasks_.erase(listed);  // a failed analysis starts over
    }
  }

  auto task = std::make_shared<AnalysisTask>();
  bool parsed = false;
  // `parsed` tells a stored result with no sequences from no stored result at all; both give an
  // empty list.
  TracksList stored = ObjectTracksSerializer().loadTracksModel(path, &parsed);
  if (parsed || !stored.empty()) {
    // An earlier result, also one without sequences: nothing to analyse.
    task->finished = true;
    task->tracks = std::move(stored);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.insert(path, task);
    }
    emit analysisFinished(path, true);
    return;
  }

  std::shared_ptr<KorvaMetadata> metadata;
  try {
    // If this throws, metadata stays null and the method returns below without an entry or a
    // signal, so the path can be added again.
    metadata = MetadataCache::Instance().Get(path, true);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Failed to read the metadata of " << path.toLocal8Bit().constData() << ": " << e.what();
  }
  const std::shared_ptr<zetrender::Asset> asset = metadata ? metadata->GetAsset() : nullptr;
  if (!asset) {
    LOG(ERROR) << "Asset retrieved from metadata is empty!!!";
    return;
  }

  FrameParserConfig config;
  config.start_time = 0;
  if (auto video = std::dynamic_pointer_cast<zetrender::VideoAsset>(asset)) {
    // Seconds become whole milliseconds: 12.5 s gives 12500. For an asset that is not a video,
    // end_time keeps its default.
    config.end_time = static_cast<int64_t>(video->GetDuration() * 1000.0);
  }
  const std::shared_ptr<SourceGroup> group = GroupOf(metadata, path);
  // The files of the whole group are analysed together; a path without a group stands alone.
  const QStringList files = group && !group->GetFiles().isEmpty() ? group->GetFiles() : QStringList{path};
  for (const QString& file : files) config.files.push_back(file.toLocal8Bit().toStdString());
  config.offset = metadata->GetOffset();
  config.no_offset = config.offset.empty();

  auto parser = std::make_shared<FrameParser>(config);
  task->frame_parser = parser;
  task->multi_target_analyzer = std::make_shared<MultiTargetAnalyzer>();
  if (!config.no_offset) parser->stabilizer_ = StabilizerRegistry::Instance().GetOrCreate(asset);
  // Kept with the task; it is not fed frames.
  task->hero_follow_analyzer = std::make_shared<HeroFollowTracker>();

  // The thread has no parent and deletes itself after it finishes, so threads_ keeps guarded
  // pointers to it.
  auto* thread = new QThread();
  task->thread = thread;
  threads_.emplace_back(thread);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry is listed before the thread starts, because onParseEnded drops a result whose
    // entry it cannot find.
    tasks_.insert(path, task);
  }
  parser->setMultiTargetAnalyzer(task->multi_target_analyzer);
  parser->moveToThread(thread);

  FrameParser* raw = parser.get();
  // The parse runs in the thread's start notification and the thread ends
  // with it; the parser lives as long as the thread object, also when its
  // entry is dropped meanwhile.
  connect(thread, &QThread::started, thread, [parser, thread] {
    // The direct connection makes this run on the new thread, although the QThread object belongs
    // to the thread that created it.
    parser->parseFrames();
    thread->quit();
  }, Qt::DirectConnection);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // Started and progress are passed on directly from the thread the parser signals on, so
  // receivers must not assume the GUI thread.
  connect(raw, &FrameParser::processingStarted, raw, [this, path] { emit analysisStarted(path); }, Qt::DirectConnection);
  connect(raw, &FrameParser::processingProgress, raw,
          [this, path](float progress) { emit analysisProgress(path, progress); }, Qt::DirectConnection);
  // The results are taken on the analysis thread, which owns the analyzers;
  // the rest is bookkeeping of the GUI thread.
  std::weak_ptr<AnalysisTask> weak = task;
  // The connection holds the task weakly: the task owns the parser, and a strong reference here
  // would close a cycle that keeps both alive.
  connect(raw, &FrameParser::processingFinished, raw,
          [this, path, weak, metadata, raw](bool succeed) {
            const AnalysisTaskPtr task = weak.lock();
            if (!task) return;
            const QString failure = succeed ? QString() : QString::fromLocal8Bit(raw->failure().c_str());
            std::vector<VortraCorePtr> results;
            if (succeed) {
              for (const AnalyzerPtr& analyzer : {task->multi_target_analyzer, task->hero_follow_analyzer,
                                                  task->lead_direction_analyzer, task->saliency_target_analyzer}) {
                // A missing analyzer leaves a null in its place, since saveTracksModel later takes
                // the results by position.
                results.push_back(analyzer ? analyzer->result() : nullptr);
              }
            }
            // The queued call holds the task strongly, so it is still there when the manager's
            // thread gets to it.
            QMetaObject::invokeMethod(
                this,
                [this, path, task, succeed, results, metadata, failure] {
                  onParseEnded(path, task, succeed, results, metadata, failure);
                },
                Qt::QueuedConnection);
          },
          Qt::DirectConnection);
  // Starting comes last, when the connections are in place; a short parse could otherwise end
  // unheard.
  thread->start(QThread::InheritPriority);
}

void AnalysisTaskManager::onParseEnded(const QString& path, const AnalysisTaskPtr& task, bool succeed,
                                       std::vector<VortraCorePtr> results,
                                       const std::shared_ptr<KorvaMetadata>& metadata, const QString& failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comparing the pointer and not just the path also catches an entry that was removed and then
    // added again as a new task.
    if (tasks_.value(path) != task) return;  // removed meanwhile: nothing to report or keep
  }
  if (!succeed) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // This flag lets addAnalysisTask start the path over.
      task->failed = true;
    }
    emit analysisFinished(path, false);
    if (!failure.isEmpty()) emit analysisFailed(path, failure);
    return;
  }
  TracksList all;
  for (const VortraCorePtr& result : results) {
    if (!result) continue;
    all.insert(all.end(), result->sequences.begin(), result->sequences.end());
  }
  all = ObjectTracksSerializer::sortTracksByDuration(std::move(all));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task->tracks = all;
    task->finished = true;
  }
  // After a successful parse there are four entries already; resizing guarantees that the indices
  // below exist.
  results.resize(4);
  ObjectTracksSerializer().saveTracksModel(path, results[0], results[1], results[2], results[3]);

  const std::shared_ptr<SourceGroup> group = GroupOf(metadata, path);
  const std::shared_ptr<ProjectSettings> settings = group ? group->GetProjectSettings() : nullptr;
  if (settings && settings->getVortraSettings()) {
    std::vector<TrackedClip> clips;
    for (const TracksObjectPtr& track : all) clips.push_back(track->clip());
    settings->getVortraSettings()->AddClipConfig(clips);
    // A failed save is only logged: the tracks are already in the task, and the analysis still
    // counts as successful.
    if (!group->saveProjectSettings()) {
      LOG(ERROR) << "Failed to save the project of " << path.toLocal8Bit().constData();
    }
  }
  // Emitted last, so that listeners are told only after the writing of results and clip records
  // has been attempted.
  emit analysisFinished(path, true);
}

// Asks the parser to stop and waits at most wait_ms. The parse may still be running on return; its
// parser is kept alive by the thread's connection.
void AnalysisTaskManager::stop(const AnalysisTaskPtr& task, unsigned long wait_ms) {
  if (task->frame_parser) task->frame_parser->abort_ = true;
  if (task->thread) task->thread->wait(wait_ms);
}

void AnalysisTaskManager::removeAnalysisTask(const QString& path) {
  if (path.isEmpty()) return;
  AnalysisTaskPtr task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the entry out first makes a result that is already queued find nothing and be
    // dropped. The wait then happens outside the lock, so other callers are not held up.
    task = tasks_.take(path);
  }
  if (!task) return;
  stop(task, 500);
  // Sent for finished entries too: false here means that the path no longer has a result in the
  // manager.
  emit analysisFinished(path, false);
}

void AnalysisTaskManager::abortAllTasks() {
  QMap<QString, AnalysisTaskPtr> tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the list in one step under the lock. No signal is sent for the dropped
    // entries, and the running ones are waited for in turn, up to a second each, so three can take
    // three seconds.
    tasks.swap(tasks_);
  }
  for (const AnalysisTaskPtr& task : tasks) {
    if (task->running()) stop(task, 1000);
  }
}

bool AnalysisTaskManager::hasUnfinishedTask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const AnalysisTaskPtr& task : tasks_) {
    if (task->running()) return true;
  }
  return false;
}

bool AnalysisTaskManager::isAnalysisFinished(const QString& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown path yields a null task and thus false, the same answer as for one still running.
  const AnalysisTaskPtr task = tasks_.value(path);
  return task && task->finished;
}

bool AnalysisTaskManager::containsTask(const QString& path) const {
  if (path.isEmpty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.contains(path);
}

AnalysisTaskPtr AnalysisTaskManager::getAnalysisTask(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.value(path);
}

TracksObjectPtr AnalysisTaskManager::GetAnalysisResult(const QString& path, int id) const {
  if (path.isEmpty()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const AnalysisTaskPtr task = tasks_.value(path);
  if (!task) return nullptr;
  // The tracks are filled in only when the analysis succeeds, so a running or failed task finds no
  // match and gives null.
  for (const TracksObjectPtr& track : task->tracks) {
    if (track && track->ti == id) return track;
  }
  return nullptr;
}

}  // namespace atelier
