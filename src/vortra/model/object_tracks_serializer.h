#pragma once

// The tracks sidecar files of a footage: one JSON file per analysis kind in
// the project folder, named after the footage with ".multi.json",
// ".hero.json", ".lead.json" or ".saliency.json" (PathResolver), written
// pretty-printed (indent 4, keys sorted, a final line break).
//
//   ObjectTracksSerializer serializer;
//   serializer.saveTracksModel(path, multi, hero, nullptr, nullptr);
//   bool parsed = false;
//   TracksList tracks = serializer.loadTracksModel(path, &parsed);  // longest first

#include <QString>

#include "vortra/model/tracks_object.h"

namespace atelier {

class ObjectTracksSerializer {
 public:
  // Writes every non-empty result to its kind's file (through a temporary
  // file renamed over it once complete); empty results leave their file as
  // it was. False, with an error line, for an empty path, a result that
  // cannot be written or a file that cannot be put in place; the files after
  // it are then not written.
  bool saveTracksModel(const QString& footage_path, const VortraCorePtr& multi_target, const VortraCorePtr& hero,
                       const VortraCorePtr& lead, const VortraCorePtr& saliency);

  // Every sequence of every sidecar file of the footage, longest first. A
  // broken file logs an error and gives the sequences read before the fault.
  // `parsed` (optional) tells whether at least one sidecar file was read
  // whole, even one without sequences.
  TracksList loadTracksModel(const QString& footage_path, bool* parsed = nullptr);

  // Longest first; of equal durations the later in `tracks` first.
  static TracksList sortTracksByDuration(TracksList tracks);

  // The file text of one result (what saveTracksModel writes); throws
  // nlohmann::json exceptions.
  static std::string toJsonText(const VortraCore& core);
  // The sequences of one file's text appended to `out`; throws on the
  // first fault, keeping what was appended before it.
  static void appendSequences(const std::string& text, TracksList* out);
};

}  // namespace atelier
