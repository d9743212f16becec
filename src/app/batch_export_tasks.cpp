#include "app/batch_export_tasks.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "app/export_trigger_types.h"
#include "glog/logging.h"
#include "models/frame_rate.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/hybrid_batch_export_params.h"

namespace atelier {

namespace {

using util::PathResolver;

constexpr float kHalfPi = static_cast<float>(M_PI * 0.5);

std::shared_ptr<SourceGroup> GroupOf(const QString& path) {
  const auto groups = SourceGroupManager::ApplicationManager();
  return groups ? groups->Find(path) : nullptr;
}

std::shared_ptr<KorvaMetadata> MetadataOf(const QString& path) {
  return path.isEmpty() ? nullptr : MetadataCache::Instance().TryGet(path);
}

// The record of a category, with its folder; null when the dialog left it
// without one (its page was not shown).
template <class Record>
std::shared_ptr<Record> Filled(const std::shared_ptr<Record>& record, const QString& path) {
  if (record && !record->destination.isEmpty()) return record;
  LOG(WARNING) << "no export settings for " << path.toStdString() << ": no task made";
  return nullptr;
}

// The category of a footage file of `kind` by the collectors' rules.
int CategoryOfFile(bool video, int kind, bool wide) {
  if (video) {
    if (kind == 2) return wide ? kTriggerWideAngleVideo : kTriggerSingleLensVideo;
    if (kind == 0) return kTriggerVR180Video;
    return kTriggerPanoVideo;
  }
  if (kind == 2 || kind == 4) return wide ? kTriggerWideAnglePhoto : kTriggerSingleLensPhoto;
  if (kind == 0) return kTriggerVR180Photo;
  return kTriggerPanoPhoto;
}

// The task every collector starts from.
std::shared_ptr<PersistentExportParam> NewTask(const QString& path, const std::shared_ptr<KorvaMetadata>& meta,
                                               bool video) {
  auto task = std::make_shared<PersistentExportParam>();
  task->SetFilePath(path);
  task->lens_offset = meta->GetOffset();
  task->projection_layout = 64;
  task->video_output = video;
  return task;
}

void ApplyProcessChoice(PersistentExportParam* task, int choice) {
  task->SetOptions(choice == 1, choice == 2, choice == 3);
}

// Folder + the platform separator + name, backslashes as "/".
QString OutputPath(const QString& folder, const QString& name) {
  QString path = folder + QDir::separator() + name;
  return path.replace('\\', '/');
}

std::pair<int, int> OwnSize(const std::shared_ptr<KorvaMetadata>& meta) {
  const auto size = meta->GetResolution();
  return size ? std::make_pair(size->width, size->height) : std::make_pair(0, 0);
}

// The record's size; the file's own when either side is 0, turned to
// landscape when `landscape` is set.
void SetRecordSize(PersistentExportParam* task, const BaseExportParams& record,
                   const std::shared_ptr<KorvaMetadata>& meta, bool landscape) {
  int width = record.width;
  int height = record.height;
  if (width == 0 || height == 0) {
    std::tie(width, height) = OwnSize(meta);
    if (landscape && width < height) std::swap(width, height);
  }
  task->SetOutputSize(width, height);
}

// The VR180 stereo layout: vertical 3-D layouts turn the size, VR360 3-D
// layouts make it square. Answers the layout's aspect type (-1: unchanged).
int ApplyStereoLayout(PersistentExportParam* task, int layout) {
  task->projection_layout = layout;
  if (layout & 0x0C) {
    std::swap(task->output_width, task->output_height);
    return 1;
  }
  if (layout & 0x30) {
    task->output_height = task->output_width;
    return 0;
  }
  return -1;
}

void ApplyStitching(PersistentExportParam* task, const std::shared_ptr<ProjectSettings>& settings) {
  const auto& prefs = settings->getStitchingPrefs();
  task->shell_type = prefs->shell_type;
  task->dynamic_stitching = prefs->dynamic_stitching;
  task->image_fusion = prefs->image_fusion;
  task->drone_suite = prefs->drone_suite;
  task->project_settings = ProjectSettings::CopyOf(*settings);
}

std::shared_ptr<ProjectSettings> ProjectOf(const std::shared_ptr<SourceGroup>& group) {
  return group ? group->GetProjectSettings() : nullptr;
}

int64_t Bitrate(int width, int height, double playback_fps, int codec, float factor) {
  const float mbps = static_cast<float>(
      util::Helpers::EstimateBitrate(width, height, static_cast<float>(playback_fps), codec == 1, false));
  return static_cast<int64_t>(mbps * factor * 1000.0f * 1000.0f);
}

QString FileNameOf(const QString& path) {
  QString name = path;
  name.replace('\\', '/');
  return name.section('/', -1);
}

// A folder output is taken when something other than an empty folder is
// there: the first free of name, name(1), name(2) ...
QString UniqueFolderName(const QString& parent, const QString& name) {
  auto taken = [&](const QString& candidate) {
    const QFileInfo info(parent + "/" + candidate);
    return info.exists() && (!info.isDir() || !QDir(info.filePath()).isEmpty());
  };
  if (!taken(name)) return name;
  for (unsigned long long n = 1;; ++n) {
    const QString next = name + QString("(%1)").arg(n);
    if (!taken(next)) return next;
  }
}

// ---- photos ---------------------------------------------------------------

std::shared_ptr<PersistentExportParam> PhotoTask(const QString& path, const HybridBatchExportParams& params) {
  const auto meta = MetadataOf(path);
  if (!meta) return nullptr;
  auto task = NewTask(path, meta, false);
  const int kind = meta->capture_kind_;
  const QFileInfo info(path);
  const bool dng = path.endsWith(".dng", Qt::CaseInsensitive);
  const float logo_angle = WorkspaceSettings::Instance().GetBatchImageLogoSize() * kHalfPi;
  auto name_and_folder = [&](const BaseExportParams& record) {
    ApplyProcessChoice(task.get(), record.ai_effect);
    task->output_folder = record.destination;
    task->output_file_name =
        PathResolver::GetUniqueFileName(record.destination, info.completeBaseName() + (dng ? ".dng" : ".jpg"));
    task->task_type = dng ? PersistentExportParam::kSingleDng : PersistentExportParam::kSinglePhoto;
    task->output_path = OutputPath(task->output_folder, task->output_file_name);
    task->optical_flow = false;
    task->stabilization_enabled = record.stabilization;
  };
  if (kind == 2 || kind == 4) {
    const auto record = Filled(meta->IsLensType34or35() ? params.GetWideAnglePhotoParams()
                                                         : params.GetSingleLensPhotoParams(), path);
    if (!record) return nullptr;
    name_and_folder(*record);
    task->logo_enabled = false;
    SetRecordSize(task.get(), *record, meta, false);
    task->aspect_ratio = record->aspect_ratio_type;
    task->aspect_ratio_mode = record->aspect_ratio_mode;
  } else if (kind == 0) {
    const auto record = Filled(params.GetVR180PhotoParams(), path);
    if (!record) return nullptr;
    name_and_folder(*record);
    task->logo_enabled = false;
    task->logo_size = logo_angle;
    SetRecordSize(task.get(), *record, meta, true);
    ApplyStereoLayout(task.get(), record->stereo_layout);
  } else {
    const auto record = Filled(params.GetPanoPhotoParams(), path);
    if (!record) return nullptr;
    name_and_folder(*record);
    task->logo_enabled = record->watermark;
    task->logo_path = record->logo_path;
    task->logo_size = logo_angle;
    SetRecordSize(task.get(), *record, meta, true);
  }
  if (const auto settings = ProjectOf(GroupOf(path))) ApplyStitching(task.get(), settings);
  return task;
}

// ---- videos ---------------------------------------------------------------

std::shared_ptr<PersistentExportParam> VideoTask(const QString& path, const HybridBatchExportParams& params) {
  const auto meta = MetadataOf(path);
  const auto video = meta ? meta->AsVideoMetaData() : nullptr;
  if (!video) return nullptr;
  auto task = NewTask(path, meta, true);
  task->task_type = PersistentExportParam::kProjectVideo;
  const double playback_fps = video->GetPlaybackFrameRate();
  task->frame_rate = static_cast<float>(playback_fps);
  const auto group = GroupOf(path);
  const bool lens_pair = group && group->GetFileCount() >= 2;
  const int kind = meta->capture_kind_;
  const QFileInfo info(path);
  const float logo_angle = WorkspaceSettings::Instance().GetBatchVideoLogoSize() * kHalfPi;

  auto name_and_folder = [&](const BaseExportParams& record, int codec) {
    ApplyProcessChoice(task.get(), record.ai_effect);
    task->output_folder = record.destination;
    task->output_file_name = PathResolver::GetUniqueFileName(
        record.destination, info.completeBaseName() + (codec == 2 ? ".mov" : ".mp4"));
    task->output_path = OutputPath(task->output_folder, task->output_file_name);
    task->optical_flow = false;
    task->encoding_format = codec;
  };
  // The record's size, else the file's own; one file per lens gives a
  // panorama twice the lens height wide.
  auto size = [&](const BaseExportParams& record) {
    if (record.width != 0 && record.height != 0) {
      task->SetOutputSize(record.width, record.height);
    } else if (lens_pair) {
      const int height = OwnSize(meta).second;
      task->SetOutputSize(2 * height, height);
    } else {
      const auto [width, height] = OwnSize(meta);
      task->SetOutputSize(width, height);
    }
  };
  // The VR180 and panoramic records: name, stabilization, direction lock
  // and logo alike.
  auto spherical_choices = [&](const auto& record) {
    name_and_folder(record, record.codec);
    task->stabilization_enabled = record.stabilization;
    task->directional_lock = record.lock_direction;
    task->logo_enabled = record.watermark;
    task->logo_path = record.logo_path;
    task->logo_size = logo_angle;
  };
  float factor = 1.0f;
  if (kind == 2) {
    const auto record = Filled(meta->IsLensType34or35() ? params.GetWideAngleVideoParams()
                                                         : params.GetSingleLensVideoParams(), path);
    if (!record) return nullptr;
    name_and_folder(*record, record->codec);
    task->directional_lock = false;
    task->logo_enabled = false;
    task->stabilization_enabled = record->stabilization;
    SetRecordSize(task.get(), *record, meta, false);
    task->spherical_metadata = false;
    task->aspect_ratio = record->aspect_ratio_type;
    task->aspect_ratio_mode = record->aspect_ratio_mode;
    // High-speed footage keeps every pixel it has.
    if (video->GetFrameRate() > 90) {
      const auto [width, height] = OwnSize(meta);
      task->SetOutputSize(width, height);
    }
    factor = record->bitrate_factor;
  } else if (kind == 0) {
    const auto record = Filled(params.GetVR180VideoParams(), path);
    if (!record) return nullptr;
    spherical_choices(*record);
    task->spherical_metadata = false;
    size(*record);
    ApplyStereoLayout(task.get(), record->stereo_layout);
    factor = record->bitrate_factor;
  } else {
    const auto record = Filled(params.GetPanoVideoParams(), path);
    if (!record) return nullptr;
    spherical_choices(*record);
    task->spherical_metadata = kind == 1 || kind == 3;
    if (meta->IsBulletTime()) {
      // Bullet time is a flat video.
      task->SetOutputSize(1920, 1080);
      task->spherical_metadata = false;
    } else {
      size(*record);
    }
    factor = record->bitrate_factor;
  }
  task->bitrate = Bitrate(task->output_width, task->output_height, playback_fps, task->encoding_format, factor);

  if (const auto settings = ProjectOf(group)) {
    const auto& timeline = settings->getTimelineModel();
    if (meta->IsBulletTime()) {
      const auto [width, height] =
          AspectRatio::GetTargetResolution(meta->camera_model_, static_cast<int>(timeline->aspect_type), true, kind == 1);
      task->SetOutputSize(width, height);
    }
    task->audio_denoise_type = settings->getStitchingPrefs()->audio_denoise_type;
    task->SetTimeRange(timeline->trim_start / 1000.0, timeline->trim_end / 1000.0);
    ApplyStitching(task.get(), settings);
  }
  return task;
}

// ---- photo groups -----------------------------------------------------------

std::shared_ptr<PersistentExportParam> GroupTask(const QString& path, const HybridBatchExportParams& params) {
  const auto group = GroupOf(path);
  if (!group || group->GetFileCount() == 0) return nullptr;
  const auto meta = MetadataOf(group->GetFiles().first());
  if (!meta) return nullptr;
  auto task = std::make_shared<PersistentExportParam>();
  task->projection_layout = 64;
  task->lens_offset = meta->GetOffset();
  // A group path names no file: nothing of it to read.
  task->source_path = path;
  task->video_output = false;
  task->optical_flow = false;
  task->directional_lock = false;
  const int kind = meta->capture_kind_;
  const QString name = FileNameOf(path);

  // The group's folder inside the category folder: a new one when that
  // name holds an earlier export; a merged picture gets a free name in it.
  auto place = [&](const BaseExportParams& record, bool each_exposure) {
    ApplyProcessChoice(task.get(), record.ai_effect);
    task->output_folder = OutputPath(record.destination, name);
    task->output_path = task->output_folder;
    task->SetGroupTaskType(group, meta, each_exposure);
    if (task->task_type == PersistentExportParam::kMergedExposures) {
      const QString merged = FileNameOf(task->output_path);
      task->output_path = OutputPath(task->output_folder, PathResolver::GetUniqueFileName(task->output_folder, merged));
    } else {
      task->output_folder = OutputPath(record.destination, UniqueFolderName(record.destination, name));
      task->output_path = task->output_folder;
    }
  };
  if (kind == 0) {
    const auto record = Filled(params.GetVR180PhotoParams(), path);
    if (!record) return nullptr;
    place(*record, record->multiple_exposures);
    task->logo_enabled = false;
    task->stabilization_enabled = false;
    SetRecordSize(task.get(), *record, meta, false);
    task->aspect_ratio = 3;
    const int aspect = ApplyStereoLayout(task.get(), record->stereo_layout);
    if (aspect >= 0) task->aspect_ratio = aspect;
  } else if (kind == 2 || kind == 4) {
    const auto record = Filled(meta->IsLensType34or35() ? params.GetWideAnglePhotoParams()
                                                         : params.GetSingleLensPhotoParams(), path);
    if (!record) return nullptr;
    place(*record, record->all_exposures);
    task->logo_enabled = false;
    task->stabilization_enabled = record->stabilization;
    SetRecordSize(task.get(), *record, meta, false);
    task->aspect_ratio = record->aspect_ratio_type;
    task->aspect_ratio_mode = record->aspect_ratio_mode;
  } else {
    const auto record = Filled(params.GetPanoPhotoParams(), path);
    if (!record) return nullptr;
    place(*record, record->multiple_exposures);
    task->logo_enabled = record->watermark;
    task->logo_path = record->logo_path;
    task->logo_size = WorkspaceSettings::Instance().GetBatchImageLogoSize() * kHalfPi;
    task->stabilization_enabled = record->stabilization;
    SetRecordSize(task.get(), *record, meta, false);
  }
  if (const auto settings = ProjectOf(group)) ApplyStitching(task.get(), settings);
  return task;
}

template <class Make>
ExportTaskList Collect(const QStringList& paths, const std::shared_ptr<HybridBatchExportParams>& params, Make make) {
  ExportTaskList tasks;
  if (!params) return tasks;
  for (const QString& path : paths) {
    if (auto task = make(path, *params)) tasks << task;
  }
  return tasks;
}

// Waits for `future` while the thread's event loop runs (user input aside).
ExportTaskList Await(QFuture<ExportTaskList> future) {
  if (!future.isFinished()) {
    QFutureWatcher<ExportTaskList> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return future.result();
}

bool IsGroupPath(const QString& path) {
  const int type = PathResolver::GetFileMediaType(path);
  return type != PathResolver::kImage && type != PathResolver::kVideo;
}

}  // namespace

int BatchCategoryOf(const QString& path) {
  if (IsGroupPath(path)) {
    const auto group = GroupOf(path);
    const auto meta = group && group->GetFileCount() > 0 ? MetadataOf(group->GetFiles().first()) : nullptr;
    return meta ? CategoryOfFile(false, meta->capture_kind_, meta->IsLensType34or35()) : 0;
  }
  const auto meta = MetadataOf(path);
  if (!meta) return 0;
  const bool video = PathResolver::GetFileMediaType(path) == PathResolver::kVideo;
  if (video && !meta->AsVideoMetaData()) return 0;
  return CategoryOfFile(video, meta->capture_kind_, meta->IsLensType34or35());
}

ExportTaskList CollectPhotoTasks(const QStringList& photos, const std::shared_ptr<HybridBatchExportParams>& params) {
  return Collect(photos, params, PhotoTask);
}

ExportTaskList CollectVideoTasks(const QStringList& videos, const std::shared_ptr<HybridBatchExportParams>& params) {
  return Collect(videos, params, VideoTask);
}

ExportTaskList CollectGroupTasks(const QStringList& groups, const std::shared_ptr<HybridBatchExportParams>& params) {
  return Collect(groups, params, GroupTask);
}

ExportTaskList CollectBatchExportTasks(const QStringList& paths,
                                       const std::shared_ptr<HybridBatchExportParams>& params) {
  QStringList lists[3];
  for (const QString& path : paths) {
    const int type = PathResolver::GetFileMediaType(path);
    lists[type == PathResolver::kImage ? 0 : type == PathResolver::kVideo ? 1 : 2] << path;
  }
  // Each project as its file holds it, read here: the collectors only read.
  std::set<std::shared_ptr<SourceGroup>> reloaded;
  for (const QString& path : paths) {
    const auto group = GroupOf(path);
    if (group && reloaded.insert(group).second) group->LoadProjectSettings();
  }
  using Collector = ExportTaskList (*)(const QStringList&, const std::shared_ptr<HybridBatchExportParams>&);
  const Collector collectors[3] = {CollectPhotoTasks, CollectVideoTasks, CollectGroupTasks};
  QFuture<ExportTaskList> futures[3];
  for (int i = 0; i < 3; ++i) {
    if (!lists[i].isEmpty()) futures[i] = QtConcurrent::run(collectors[i], lists[i], params);
  }
  ExportTaskList tasks;
  for (int i = 0; i < 3; ++i) {
    if (!lists[i].isEmpty()) tasks << Await(futures[i]);
  }
  return tasks;
}

ExportTaskList MakeClipBatchTasks(const QString& video, const QVector<PreviewFilePath>& clips,
                                  const VortraClipExportParams& record) {
  ExportTaskList tasks;
  const auto meta = MetadataOf(video);
  const auto video_meta = meta ? meta->AsVideoMetaData() : nullptr;
  if (!video_meta || clips.isEmpty()) return tasks;
  const QStringList names = PathResolver::GetClipExportNames(QFileInfo(video).completeBaseName(), clips.size());
  const auto group = meta->GetSourceGroup() ? meta->GetSourceGroup() : GroupOf(video);
  const auto settings = ProjectOf(group);
  const auto vortra = settings ? settings->getVortraSettings() : nullptr;
  double frame_rate = video_meta->GetFrameRate();
  if (frame_rate > 90) frame_rate *= 0.25;
  const double playback_fps = video_meta->GetPlaybackFrameRate();
  for (int i = 0; i < clips.size() && i < names.size(); ++i) {
    const PreviewFilePath& clip = clips[i];
    auto task = std::make_shared<PersistentExportParam>();
    task->SetFilePath(video);
    task->lens_offset = meta->GetOffset();
    task->projection_layout = 64;
    task->video_output = true;
    task->task_type = PersistentExportParam::kTrackedClipVideo;
    ApplyProcessChoice(task.get(), record.ai_effect);
    task->output_folder = record.destination;
    task->output_file_name = names[i] + (record.codec == 2 ? ".mov" : ".mp4");
    task->output_path = task->output_folder + task->output_file_name;
    task->output_path.replace('\\', '/');
    task->frame_rate = static_cast<float>(frame_rate);
    task->bitrate = Bitrate(record.width, record.height, playback_fps, record.codec, record.bitrate_factor);
    task->optical_flow = false;
    task->stabilization_enabled = true;
    task->directional_lock = false;
    task->logo_enabled = false;
    task->SetOutputSize(record.width, record.height);
    task->spherical_metadata = false;
    task->encoding_format = record.codec;
    task->clip_id = static_cast<int64_t>(clip.clip_id);
    const auto config = vortra ? vortra->getClipConfig(task->clip_id) : nullptr;
    if (config) {
      const uint64_t start = clip.start_ms + static_cast<uint64_t>(config->trim_start);
      const uint64_t end = clip.start_ms + static_cast<uint64_t>(config->trim_end);
      task->SetTimeRange(start / 1000.0, end / 1000.0);
    } else {
      task->SetTimeRange(0, 0);
    }
    if (settings) ApplyStitching(task.get(), settings);
    tasks << task;
  }
  return tasks;
}

}  // namespace atelier
