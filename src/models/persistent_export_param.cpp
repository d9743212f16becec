/*
 * Fills an export record from a previewed item, its cached metadata, its group's project settings
 * and the workspace's logo defaults. The constructor stores the source first and needs project
 * settings for everything after that; callers then refine the record through the setters. The
 * night, hdr and denoise flags are shared by several setters that overwrite each other, so the
 * last one applied wins. SetGroupTaskType builds a path from output_folder, which must therefore
 * be set before it.
 */
#include "models/persistent_export_param.h"

#include <cmath>

#include "Source/Asset.h"
#include "exporter/export_records.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"

using atelier::KorvaMetadata;
using atelier::MetadataCache;
using atelier::PreviewFilePath;
using atelier::ProjectSettings;
using atelier::SourceGroup;

namespace {

constexpr int32_t kNightGainThreshold = 600;

std::shared_ptr<KorvaMetadata> MetadataOf(const QString& path) { return MetadataCache::Instance().TryGet(path, true); }

}  // namespace

PersistentExportParam::PersistentExportParam() = default;

std::shared_ptr<PersistentExportParam> PersistentExportParam::FromPreviewFile(const PreviewFilePath& item,
                                                                            int player_mode) {
  return std::make_shared<PersistentExportParam>(item, player_mode);
}

PersistentExportParam::PersistentExportParam(const PreviewFilePath& item, int player_mode) {
  // Runs ahead of the settings check, so a record without project settings still has its source
  // and denoise defaults.
  SetFilePath(item.GetPath());
  const auto metadata = MetadataOf(item.GetPath());
  const auto settings = GetProjectSettingsOf(item);
  // From here on the header's defaults would remain, among them a task_type of -1 and an empty
  // time range.
  if (!settings) return;

  const auto& stitching = *settings->getStitchingPrefs();
  directional_lock = stitching.directional_lock;
  stabilization_enabled = stitching.stabilization_enabled;
  shell_type = stitching.shell_type;
  projection_layout = static_cast<int32_t>(stitching.projection_layout);
  // The record holds a copy, so later edits of the project do not reach an export that is already
  // queued.
  project_settings = ProjectSettings::CopyOf(*settings);

  const bool tracked = item.kind == PreviewFilePath::kTrackedClip;
  aspect_ratio_mode = settings->getTimelineModel()->aspect_mode;
  clip_id = static_cast<int64_t>(item.clip_id);

  AspectFacts facts;
  facts.player_mode = player_mode;
  facts.capture_kind = metadata ? metadata->capture_kind_ : 1;
  const auto asset = metadata ? metadata->GetAsset() : nullptr;
  facts.degree_180_mode = asset && asset->IsKeloStatusMode();
  facts.tracked_clip = tracked;
  facts.bullet_time = metadata && metadata->IsBulletTime();
  facts.projection_layout = stitching.projection_layout;
  aspect_ratio = DeriveAspectRatio(facts, GetProjectAspectRatio(item, *settings));
  start_time = GetStartTimeOf(item, *settings);
  end_time = GetEndTimeOf(item, *settings);

  audio_denoise_type = stitching.audio_denoise_type;
  if (metadata) {
    // Photos keep a frame_rate of 0, which ApplySuperNightRule relies on.
    if (const auto video = metadata->AsVideoMetaData()) frame_rate = video->GetPlaybackFrameRate();
    lens_offset = metadata->GetOffset();
    spherical_metadata = metadata->IsPanoramicNotBulletTime() && !tracked;
  }

  auto& workspace = atelier::WorkspaceSettings::Instance();
  logo_enabled = facts.capture_kind == 1 && workspace.GetDefaultLogoEnabled();
  logo_path = workspace.GetDefaultLogoPath();
  // The stored size is scaled by half pi: 1.0 becomes about 1.571.
  logo_size = static_cast<float>(static_cast<double>(workspace.GetDefaultLogoSize()) * M_PI * 0.5);
}

void PersistentExportParam::SetFilePath(const QString& path) {
  source_path = path;
  if (path.isEmpty()) return;
  const auto metadata = MetadataOf(path);
  if (!metadata || !metadata->IsVideo()) return;
  // The comparison is strict, so a mean gain of exactly 600 leaves the flags alone.
  if (metadata->GetMeanThreeAGain() > kNightGainThreshold) EnableDenoiseOnly();
  denoise_level = metadata->GetDenoiseLevel();
}

void PersistentExportParam::SetTimeRange(double start, double end) {
  start_time = start;
  end_time = end;
}

void PersistentExportParam::SetOutputSize(int width, int height) {
  output_width = width;
  output_height = height;
}

// Later options override earlier ones: with super_night and denoise_only both true, the record
// ends with night off and denoise on.
void PersistentExportParam::SetOptions(bool super_night, bool chroma_lift, bool denoise_only) {
  if (super_night) ApplySuperNightRule();
  if (chroma_lift) EnableChromaLift();
  if (denoise_only) EnableDenoiseOnly();
}

void PersistentExportParam::EnableChromaLift() {
  hdr = true;
  denoise = true;
  night = false;
}

void PersistentExportParam::EnableDenoiseOnly() {
  night = false;
  hdr = false;
  denoise = true;
}

void PersistentExportParam::ApplySuperNightRule() {
  const auto metadata = MetadataOf(source_path);
  if (metadata && metadata->IsVideo()) {
    const auto video = metadata->AsVideoMetaData();
    // An unsupported video leaves all three flags as they were. Missing metadata does not stop
    // here and is handled like a photo.
    if (!video || !video->SupportsSuperNight()) return;
  }
  // A photo's rate of 0 passes this test, as does a video at 29.97; at 30 or more night is
  // switched off. The rate must be set before this call.
  night = frame_rate < 30.0;
  hdr = false;
  denoise = false;
}

QString PersistentExportParam::JoinOutputPath(const QString& folder, const QString& name) {
  QString path = folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + "/" + name;
  return path.replace('\\', '/');
}

void PersistentExportParam::SetGroupTaskType(const std::shared_ptr<SourceGroup>& group,
                                             const std::shared_ptr<KorvaMetadata>& metadata, bool each_exposure) {
  if (!group) return;
  switch (group->GetType()) {
    case SourceGroup::kPhotoInterval: task_type = kIntervalPhotos; break;
    case SourceGroup::kPhotoBurst: task_type = kBurstPhotos; break;
    case SourceGroup::kPhotoHdr:
    case SourceGroup::kPhotoSuperNight: {
      task_type = each_exposure ? kEachExposure : kMergedExposures;
      // Separate exposures get their paths one by one during the export, so just the merged
      // picture needs its path now.
      if (task_type != kMergedExposures) break;
      const QString suffix = metadata && metadata->IsDng() ? ".dng" : ".jpg";
      // The identity is camera data: only its last path component names
      // the file, so the output stays inside the output folder.
      QString identity = group->GetGroupIdentity();
      identity.replace('\\', '/');
      output_path = JoinOutputPath(output_folder, atelier::util::PathResolver::GetMergedOutputName(identity, suffix));
      break;
    }
    // Other group types keep the task type the record already had.
    default: break;
  }
}

std::shared_ptr<ProjectSettings> PersistentExportParam::GetProjectSettingsOf(const PreviewFilePath& item) {
  const QString path = item.GetPath();
  const auto metadata = MetadataOf(path);
  if (!metadata) return nullptr;
  auto group = metadata->GetSourceGroup();
  // Metadata without a group falls back to a lookup by path.
  if (!group) group = SourceGroup::GroupOfFile(path);
  return group ? group->GetProjectSettings() : nullptr;
}

int PersistentExportParam::DeriveAspectRatio(const AspectFacts& facts, int project_aspect) {
  // For these wide cases the project's aspect holds unless the asset is in 180 degree mode and the
  // item is no tracked clip. In the other cases a tracked clip alone keeps it here.
  const bool wide = facts.player_mode == 1 || facts.capture_kind == 0 || facts.capture_kind == 2;
  if (wide ? (!facts.degree_180_mode || facts.tracked_clip) : facts.tracked_clip) return project_aspect;
  if (facts.bullet_time) return project_aspect;
  // The remaining outputs take their type from the layout bits, with 0xc tested first: layout 8
  // gives 1 and layout 16 gives 0. The default layout 64 matches neither mask and gives 3, or 6
  // for capture kind 4.
  if (facts.projection_layout & 0xc) return 1;
  if (facts.projection_layout & 0x30) return 0;
  return facts.capture_kind == 4 ? 6 : 3;
}

int PersistentExportParam::GetProjectAspectRatio(const PreviewFilePath& item, const ProjectSettings& settings) {
  if (item.kind == PreviewFilePath::kTrackedClip) return settings.getVortraSettings()->aspect_type;
  return static_cast<int>(settings.getTimelineModel()->aspect_type);
}

namespace {

// The trims of the item's range in ms: the tracked clip's shifted by the
// item's start, else the timeline's.
std::pair<int64_t, int64_t> TrimsOf(const PreviewFilePath& item, const ProjectSettings& settings) {
  if (item.kind == PreviewFilePath::kTrackedClip) {
    const auto clip = settings.getVortraSettings()->getClipConfig(static_cast<int64_t>(item.clip_id));
    const int64_t start = static_cast<int64_t>(item.start_ms);
    // A clip starting at 5000 ms with trims 1000 and 3000 gives 6000 and 8000. Without a clip
    // configuration both ends equal the start, an empty range.
    return {(clip ? clip->trim_start : 0) + start, (clip ? clip->trim_end : 0) + start};
  }
  const auto& timeline = *settings.getTimelineModel();
  return {timeline.trim_start, timeline.trim_end};
}

// The division is done in float, so 1500 ms is exactly 1.5 s while other values carry float
// rounding into the double.
double Seconds(int64_t ms) { return static_cast<double>(static_cast<float>(ms) / 1000.0f); }

}  // namespace

double PersistentExportParam::GetStartTimeOf(const PreviewFilePath& item, const ProjectSettings& settings) {
  return Seconds(TrimsOf(item, settings).first);
}

double PersistentExportParam::GetEndTimeOf(const PreviewFilePath& item, const ProjectSettings& settings) {
  return Seconds(TrimsOf(item, settings).second);
}
