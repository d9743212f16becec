#pragma once
// Which export categories a selection of footage holds, as the bit set the
// batch export dialog takes (its pages and options), and which selected
// entries can be exported at all. An entry is a footage file, or the path
// of a registered photo group.
//
//   const int mask = atelier::ResolveTriggerType(selected);
//   const QStringList kept = atelier::GetFiles2Export(selected);
//   if (kept.size() < selected.size()) warn();
//
// GUI thread; only the metadata cache changes (missing entries are made).

#include <QStringList>
#include <memory>

namespace atelier {

class KorvaMetadata;
class SourceGroup;

enum TriggerBits : int {
  kTriggerPanoVideo = 0x1,
  kTriggerPanoPhoto = 0x2,
  kTriggerSingleLensVideo = 0x4,
  kTriggerSingleLensPhoto = 0x8,
  kTriggerVR180Video = 0x10,
  kTriggerVR180Photo = 0x20,
  kTriggerPanoExposures = 0x40,
  kTriggerVR180Exposures = 0x80,
  kTriggerWideAngleExposures = 0x100,
  kTriggerPanoDng = 0x200,
  kTriggerVR180Dng = 0x400,
  kTriggerWideAngleDng = 0x800,
  kTriggerWideAngleVideo = 0x1000,
  kTriggerWideAnglePhoto = 0x2000,
  kTriggerTrackedClips = 0x4000,
};

int ResolveTriggerType(const QStringList& file_paths);
QStringList GetFiles2Export(const QStringList& file_paths);
// One footage file.
int ResolveTriggerTypeForNativeFile(const std::shared_ptr<KorvaMetadata>& meta);
// A photo group; `meta` is its first member's.
int ResolveTriggerTypeForNotNativeFile(const std::shared_ptr<SourceGroup>& group,
                                       const std::shared_ptr<KorvaMetadata>& meta);

}  // namespace atelier
