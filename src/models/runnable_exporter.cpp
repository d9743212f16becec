/*
 * Runs one export task on its own thread and reports its end once. The constructor prepares the
 * project and, for a video, its clip; run() then checks the destination and picks the export by
 * task type. The video and photo sequence exports start an engine and block in waitUntilFinished()
 * until finish() wakes them, after which they release it. mutex_ guards the engine pointers and
 * orders starting against cancel(), while finishMutex_ belongs to the final wait alone. A failed
 * video engine is replaced by one using software coding while run() stays blocked.
 */
#include "models/runnable_exporter.h"

#include <mutex>
#include <sstream>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

extern "C" {
#include <libavutil/rational.h>
}

#include "llog/llog.h"
#include "models/file_name_rules.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "project/items/project_source.h"
#include "project/rendering/photo_sequence_merger.h"
#include "project/rendering/project_export_render.h"
#include "project/rendering/project_exporter.h"
#include "utilities/cuda_context.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"

namespace atelier {

namespace {

std::mutex g_makerMutex;
RunnableExporter::TrackedClipRenderMaker g_trackedClipRenderMaker;

// Returns a copy, so the maker is called without holding the lock and may be replaced meanwhile.
RunnableExporter::TrackedClipRenderMaker TrackedClipMaker() {
  std::lock_guard<std::mutex> lock(g_makerMutex);
  return g_trackedClipRenderMaker;
}

// The folder a task writes into: its output path for the tasks that fill
// a folder of their own (made when missing), else the output file's folder.
QString DestinationFolderOf(const PersistentExportParam& task) {
  // Type 6 shares its export with type 5 but falls to the default: an output path of out/a.jpg is
  // checked as the folder out.
  switch (task.task_type) {
    case 1:
    case 2:
    case 5:
    case 7:
      return task.GetOutputPath();
    default:
      return QFileInfo(task.GetOutputPath()).path();
  }
}

}  // namespace

void RunnableExporter::setTrackedClipRenderMaker(TrackedClipRenderMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerMutex);
  g_trackedClipRenderMaker = std::move(maker);
}

// Returns early for anything but an existing video with readable metadata, leaving source_ without
// a clip.
RunnableExporter::RunnableExporter(std::shared_ptr<PersistentExportParam> task)
    : QThread(nullptr), task_(std::move(task)) {
  // Qt can only queue a signal argument to another thread when its type is registered.
  qRegisterMetaType<kor::Exporter::State>("kor::Exporter::State");
  project_ = std::make_shared<Project>();
  project_->CreateProjectSource();
  source_ = project_->GetProjectSource();

  const QString path = task_->GetSourcePath();
  if (!FileNameRules::IsExistingFile(path.toLocal8Bit().toStdString())) return;
  auto metadata = MetadataCache::Instance().TryGet(path, false);
  auto video = metadata ? metadata->AsVideoMetaData() : nullptr;
  if (!metadata || !metadata->IsVideo() || !video) return;

  std::vector<std::string> files;
  for (const QString& file : util::PathResolver::GetVideoSourceFiles(path)) {
    files.push_back(file.toLocal8Bit().toStdString());
  }
  const double playback = video->GetPlaybackFrameRate();
  // One output frame past the end, so the last frame of the range is kept.
  double extension = 0.0;
  if (playback > 0.0) {
    extension = 1000.0 / playback;
  } else {
    LOG(WARNING) << "no playback frame rate of " << path.toStdString() << ", the range is not extended";
  }
  // Task times are seconds, clip times milliseconds. A range of 2.0 to 5.0 at 25 frames per second
  // gives start 2000 and end 5040, the extra 40 being one frame.
  const auto start = static_cast<int64_t>(task_->start_time * 1000.0);
  const auto end = static_cast<int64_t>(extension + task_->end_time * 1000.0);
  source_->AddVideoClip(files, start, end, -1);

  if (metadata->capture_kind_ == 2) {
    double rate = 1.0;
    if (auto settings = task_->GetProjectSettings()) rate = settings->getStitchingPrefs()->play_rate;
    const double fps = video->GetFrameRate();
    // Scales the user's play rate by the recorded frame rate: with a play rate of 1.0, 200 fps
    // gives 0.125, 120 fps gives 0.25, and 90 fps or less stays at 1.0.
    if (fps > 90.0) rate *= fps == 200.0 ? 0.125 : 0.25;
    source_->SetPlayRate(rate);
  }
}

// Waits first, because run() uses the members released below. The cache folder is removed here as
// well, which does nothing when the export has already removed it.
RunnableExporter::~RunnableExporter() {
  wait();
  removeCacheFolder();
  task_.reset();
  merger_.reset();
  exporter_.reset();
  source_.reset();
  project_.reset();
}

// av_d2q finds a close fraction with numerator and denominator of at most 120000: 25 becomes 25/1
// and 29.97 becomes 2997/100.
std::shared_ptr<AVRational> RunnableExporter::makeFrameRate(float fps) {
  return std::make_shared<AVRational>(av_d2q(static_cast<double>(fps), 120000));
}

std::shared_ptr<kor::ExporterInfo> RunnableExporter::makeVideoExporterInfo(const PersistentExportParam& task) {
  auto info = std::make_shared<kor::ExporterInfo>();
  const auto& settings = WorkspaceSettings::Instance();
  info->destFile = task.GetOutputPath().toLocal8Bit().toStdString();
  info->bitrate = static_cast<uint32_t>(static_cast<int32_t>(task.bitrate));
  const auto [w, h] = task.GetOutputSize();
  info->width = static_cast<uint32_t>(w);
  info->height = static_cast<uint32_t>(h);
  info->renderQueueSize = 5;
  info->writeQueueSize = 5;
  info->frameRate = makeFrameRate(static_cast<float>(task.frame_rate));
  kor::ApplyExactFrameRate(info.get());
  info->softwareDecoder = !settings.GetHardwareDecodingExport();
  info->softwareEncoder = !settings.GetHardwareEncodingExport();
  // Overrides the workspace setting for large frames of encoding format 0: 5760 x 2880 is encoded
  // in software, while 4096 x 2048 keeps the configured choice.
  if ((w > 4096 || h > 4096) && task.encoding_format == 0) info->softwareEncoder = true;
  info->spherical = task.capture_mode ? false : task.spherical_metadata;
  return info;
}

// Starts from the video values, then forces software coding both ways whatever the workspace
// settings say.
std::shared_ptr<kor::ExporterInfo> RunnableExporter::makePhotoSequenceExporterInfo(const PersistentExportParam& task) {
  auto info = makeVideoExporterInfo(task);
  info->softwareDecoder = true;
  info->softwareEncoder = true;
  info->spherical = false;
  return info;
}

void RunnableExporter::dumpVideoExporterInfo(const std::shared_ptr<kor::ExporterInfo>& info) {
  if (!info) return;
  std::ostringstream text;
  text << ">>>>>>>>>>>>>video exporter info<<<<<<<<<<<<<<<<<<\n"
       << "bitrate: " << info->bitrate << "\n"
       << "output width: " << info->width << "\n"
       << "output height: " << info->height << "\n"
       << "software encoder: " << info->softwareEncoder << "\n"
       << "software decoder: " << info->softwareDecoder << "\n"
       << "dest file: " << info->destFile << "\n"
       << "is spherical: " << info->spherical;
  LOG(INFO) << text.str();
}

void RunnableExporter::run() {
  // A destination that cannot be written fails every kind of task alike:
  // say so, with the folder and the system's reason, before any encoder
  // or renderer is tried (and blamed).
  const QString problem = util::PathResolver::FolderWriteProblem(DestinationFolderOf(*task_));
  if (!problem.isEmpty()) {
    LOG(ERROR) << "export refused: " << problem.toStdString();
    finish(kor::Exporter::kStateError, -1, problem);
    return;
  }
  switch (task_->task_type) {
    case 3:
    case 9:
      exportVideo();
      break;
    case 8:
      exportPhotoSequenceVideo();
      break;
    case 0:
      exportImage();
      break;
    case 1:
    case 2:
      exportGroupImages();
      break;
    case 7:
      exportImageSequence();
      break;
    case 4:
      exportDngImage();
      break;
    case 5:
    case 6:
      exportMergedGroupImages();
      break;
    default:
      LOG(ERROR) << "unknown export task type " << task_->task_type;
      finish(kor::Exporter::kStateError, -1, "Unknown export task type");
      break;
  }
  LOG(INFO) << "Exporter thread finished: " << task_->GetOutputPath().toLocal8Bit().toStdString();
}

// May come before an engine exists. canceled_ is set under the same lock that guards the start, so
// an engine is either seen here and canceled, or finds the flag and is not started. Cancel() is
// called after unlocking, since a callback that takes mutex_ would otherwise deadlock.
void RunnableExporter::cancel() {
  std::shared_ptr<ProjectExporter> exporter;
  std::shared_ptr<PhotoSequenceMerger> merger;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = true;
    exporter = exporter_;
    merger = merger_;
  }
  if (exporter) exporter->Cancel();
  if (merger) merger->Cancel();
}

// The engine changes with each software retry, and is null before the first start and while a
// retry is being set up, so fetch it anew rather than keep it.
std::shared_ptr<ProjectExporter> RunnableExporter::videoExporter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return exporter_;
}

void RunnableExporter::finish(kor::Exporter::State state, int code, const QString& desc) {
  // Any thread, with or without mutex_ held: only the first end goes out.
  if (reported_.exchange(true)) return;
  // Emitted before finished_ is set, so directly connected listeners have returned before the
  // waiting body goes on to release the engine.
  emit exportFinished(task_->GetOutputPath(), state, code, desc);
  // Set and signalled under the wait's lock: the body cannot miss the
  // wake-up between its test and its wait, nor return (and the thread
  // object go) before this is done with it.
  std::lock_guard<std::mutex> lock(finishMutex_);
  finished_ = true;
  finishedCondition_.notify_all();
}

void RunnableExporter::waitUntilFinished() {
  std::unique_lock<std::mutex> lock(finishMutex_);
  // The predicate covers an end reported before the wait began, as with an early cancel, and
  // wake-ups without cause.
  finishedCondition_.wait(lock, [this] { return finished_.load(); });
}

bool RunnableExporter::makeCacheFolder() {
  // A fresh UUID per call keeps exports running side by side out of each other's files.
  const QString folder = util::PathResolver::GetAppDataFolder() + "/export_cache/" +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().mkpath(folder)) {
    LOG(ERROR) << "cannot make the export cache folder " << folder.toStdString();
    return false;
  }
  // Stored only once the folder exists, so removeCacheFolder() has nothing to delete after a
  // failure.
  cacheFolder_ = folder;
  return true;
}

void RunnableExporter::removeCacheFolder() {
  // This test is vital: a QDir of an empty path means the current directory, which would then be
  // deleted recursively.
  if (cacheFolder_.isEmpty()) return;
  QDir(cacheFolder_).removeRecursively();
  cacheFolder_.clear();
}

void RunnableExporter::exportVideo() {
  auto info = makeVideoExporterInfo(*task_);
  dumpVideoExporterInfo(info);
  if (!makeCacheFolder()) {
    finish(kor::Exporter::kStateError, -1, "Failed to make the export cache folder");
    return;
  }
  info->cacheDir = cacheFolder_.toLocal8Bit().toStdString();
  // Must be set before the engine is built: a retry fetches this same object from the task and
  // switches it to software.
  task_->exporter_info = info;
  if (canceled_) {
    finish(kor::Exporter::kStateCanceled, -1, "Cancel");
  } else {
    createVideoExporter();
  }
  waitUntilFinished();
  std::shared_ptr<ProjectExporter> exporter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read again after the wait, since a retry may have replaced the engine. It is null when none
    // was stored, for example after an early cancel.
    exporter = exporter_;
  }
  if (exporter) exporter->Release();
  // Comes after Release(), so the engine is done with its cache directory before it disappears.
  removeCacheFolder();
}

// Called from run() for the first attempt and from retryWithSoftwareEncoder() for later ones. Each
// call builds a new context, engine and renderer, and ends in either a started engine or a
// finish().
void RunnableExporter::createVideoExporter() {
  auto cuda = std::make_shared<CudaContext>();
  auto exporter = std::make_shared<ProjectExporter>(project_, task_, cuda);
  std::shared_ptr<kor::FrameRender> render;
  if (task_->task_type == 3) {
    render = std::make_shared<ProjectExportRender>(project_, task_, cuda);
  } else if (const auto maker = TrackedClipMaker()) {
    render = maker(task_, cuda);
  }
  if (!render) {
    LOG(ERROR) << "no frame renderer of auto-tracking clips is installed";
    finish(kor::Exporter::kStateError, -1, "Auto-tracking clip export is not supported");
    return;
  }
  exporter->SetFrameRender(render);
  connect(exporter.get(), &ProjectExporter::progressChanged, this,
          [this](double progress) { emit progressChanged(task_->GetOutputPath(), progress); });
  // With the default connection, a failure signalled from another thread is queued to the thread
  // this object lives in. The retry thus runs there while run() is blocked, and needs that
  // thread's event loop.
  connect(exporter.get(), &ProjectExporter::exportFailed, this, [this](int) { retryWithSoftwareEncoder(); });
  // Direct, so finish() runs in the signalling thread and wakes run() without depending on an
  // event loop.
  connect(
      exporter.get(), &ProjectExporter::exportFinished, this,
      [this](kor::Exporter::State state, int code, QString desc) { finish(state, code, desc); },
      Qt::DirectConnection);
  {
    // Started under the lock, so a cancel reaches a started engine.
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored even when canceled, so that exportVideo() still finds it and releases it.
    exporter_ = exporter;
    if (!canceled_) {
      exporter->Start();
      return;
    }
  }
  finish(kor::Exporter::kStateCanceled, -1, "Cancel");
}

// The first retry turns both encoder and decoder to software; later ones repeat the attempt with
// those same settings. Once the limit is reached, the export ends with an error.
void RunnableExporter::retryWithSoftwareEncoder() {
  if (finished_) return;
  std::shared_ptr<ProjectExporter> failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed = exporter_;
  }
  if (softwareRetries_ < kMaxSoftwareRetries) {
    ++softwareRetries_;
    LOG(INFO) << "Try to switch to software encoder for " << softwareRetries_ << " times";
    auto info = task_->GetExporterInfo();
    info->softwareEncoder = true;
    info->softwareDecoder = true;
    if (failed) failed->Release();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared before rebuilding, so a cancel arriving now sets only the flag, which is tested
      // below and again under the lock before the start.
      exporter_.reset();
    }
    if (canceled_) {
      finish(kor::Exporter::kStateCanceled, -1, "Cancel");
      return;
    }
    createVideoExporter();
    return;
  }
  LOG(INFO) << "After " << softwareRetries_ << " times, stop trying to switch to software encoding.";
  finish(kor::Exporter::kStateError, -1, tr("Failed to switch to software encoder for 2 times!"));
}

// No retry is connected here, as this export already uses software coding.
void RunnableExporter::exportPhotoSequenceVideo() {
  task_->exporter_info = makePhotoSequenceExporterInfo(*task_);
  auto merger = std::make_shared<PhotoSequenceMerger>(task_);
  connect(merger.get(), &PhotoSequenceMerger::progressChanged, this,
          [this](double progress) { emit progressChanged(task_->GetOutputPath(), progress); });
  connect(
      merger.get(), &PhotoSequenceMerger::exportFinished, this,
      [this](kor::Exporter::State state, int code, QString desc) { finish(state, code, desc); },
      Qt::DirectConnection);
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    merger_ = merger;
    if (!canceled_) {
      merger->Start();
      started = true;
    }
  }
  // A merger that was not started sends no end of its own, so the cancel is reported here;
  // otherwise the wait below would never return.
  if (!started) finish(kor::Exporter::kStateCanceled, -1, "Cancel");
  waitUntilFinished();
  merger->Release();
}

}  // namespace atelier
