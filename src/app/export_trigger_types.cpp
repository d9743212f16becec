/*
 * Maps a selection of paths to a bit mask of export categories and filters out the paths that
 * can't be exported. Both passes split paths the same way: an existing file is judged by its
 * cached metadata, anything else is looked up as a source group. Each accepted entry yields its
 * own bits from capture kind, lens type and either file format or group type, and the mask is the
 * union of them. Zero means that nothing selected has a category.
 */
#include "app/export_trigger_types.h"

#include <QFileInfo>

#include "Source/Asset.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"

namespace atelier {

namespace {

// The metadata of an exportable file: not a photo another camera made, and
// not of an undetermined layout without a wide-angle lens.
std::shared_ptr<KorvaMetadata> ExportableFile(const QString& path) {
  const auto meta = MetadataCache::Instance().TryGet(path);
  if (!meta || !meta->IsSupportedFootage()) return nullptr;
  if (meta->capture_kind_ == 4 && !meta->IsLensType34or35()) return nullptr;
  return meta;
}

// The group of a path that names no file, when it lists members.
std::shared_ptr<SourceGroup> GroupWithMembers(const QString& path) {
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(path) : nullptr;
  return group && group->GetFileCount() > 0 ? group : nullptr;
}

}  // namespace

// Kinds 2 and 0 are settled before the lens test, so `wide` picks the category of a photo only for
// the remaining kinds. A DNG adds its own bit to the plain photo bit, except for kind 2, which
// gets one bit either way.
int ResolveTriggerTypeForNativeFile(const std::shared_ptr<KorvaMetadata>& meta) {
  if (!meta) return 0;
  const bool wide = meta->IsLensType34or35();
  const bool dng = meta->IsDng();
  const int kind = meta->capture_kind_;
  if (meta->IsVideo()) {
    if (kind == 2) return wide ? kTriggerWideAngleVideo : kTriggerSingleLensVideo;
    if (kind == 0) return kTriggerVR180Video;
    return kTriggerPanoVideo;
  }
  if (kind == 2) return wide ? kTriggerWideAnglePhoto : kTriggerSingleLensPhoto;
  if (kind == 0) return dng ? kTriggerVR180Dng | kTriggerVR180Photo : kTriggerVR180Photo;
  if (wide) return dng ? kTriggerWideAngleDng | kTriggerWideAnglePhoto : kTriggerWideAnglePhoto;
  return dng ? kTriggerPanoDng | kTriggerPanoPhoto : kTriggerPanoPhoto;
}

int ResolveTriggerTypeForNotNativeFile(const std::shared_ptr<SourceGroup>& group,
                                       const std::shared_ptr<KorvaMetadata>& meta) {
  if (!group || !meta) return 0;
  const int type = group->GetType();
  const bool exposures = type == SourceGroup::kPhotoHdr || type == SourceGroup::kPhotoSuperNight;
  const int kind = meta->capture_kind_;
  if (kind == 2 && meta->camera_model_ == zetrender::kCameraModelZippa) return kTriggerSingleLensPhoto;
  if (kind == 2 && meta->camera_model_ == zetrender::kCameraModelKestraV) return kTriggerWideAnglePhoto;
  // Only HDR adds the exposures bit here; a super night group, though counted in `exposures`, gets
  // the photo bit alone.
  if (kind == 0) return type == SourceGroup::kPhotoHdr ? kTriggerVR180Exposures | kTriggerVR180Photo : kTriggerVR180Photo;
  if (kind == 4 && meta->IsLensType34or35()) {
    return exposures ? kTriggerWideAngleExposures | kTriggerWideAnglePhoto : kTriggerWideAnglePhoto;
  }
  return exposures ? kTriggerPanoExposures | kTriggerPanoPhoto : kTriggerPanoPhoto;
}

int ResolveTriggerType(const QStringList& file_paths) {
  int trigger = 0;
  for (const QString& path : file_paths) {
    if (QFileInfo(path).isFile()) {
      if (const auto meta = ExportableFile(path)) trigger |= ResolveTriggerTypeForNativeFile(meta);
      continue;
    }
    // A file removed since it was listed is no group either: skipped.
    const auto group = GroupWithMembers(path);
    if (!group) continue;
    // The first member stands for the whole group; `first()` relies on GroupWithMembers having
    // refused empty groups. Without metadata for it the group adds 0.
    trigger |= ResolveTriggerTypeForNotNativeFile(group, MetadataCache::Instance().TryGet(group->GetFiles().first()));
  }
  return trigger;
}

// Keeps selection order and duplicates. A group needs only members to stay; its metadata is not
// consulted.
QStringList GetFiles2Export(const QStringList& file_paths) {
  QStringList kept;
  for (const QString& path : file_paths) {
    const bool exportable = QFileInfo(path).isFile() ? ExportableFile(path) != nullptr : GroupWithMembers(path) != nullptr;
    if (exportable) kept << path;
  }
  return kept;
}

}  // namespace atelier
