#pragma once

// Per-clip transition timing (ClipItemInfo) and the export-wide limit on
// the frames written for clips that carry a frame count
// (ClipWriteTimeChecker).

#include <cstdint>
#include <memory>
#include <vector>

#include "exporter/exporter_clip.h"

namespace kor {

class ClipItemInfo {
 public:
  // `previousClip` is empty for the first clip.
  ClipItemInfo(std::shared_ptr<ExporterClip> previousClip, std::shared_ptr<ExporterClip> clip);

  // The source range to read, stretched by half of each neighbouring
  // transition (the start never below 0).
  int64_t SourceStart() const { return startTime < 0 ? 0 : startTime; }
  int64_t SourceEnd() const { return endTime; }
  // Output time on the clip's own line where its outgoing transition begins.
  int64_t TailTransitionStart() const;
  // Frames to add before the clip's first frame.
  int32_t HeadFrameCount(double fps) const;
  // Times the previous clip's newest cached frame (at source time `t`) is
  // to be repeated, and how long that lasts in ms.
  int32_t RepeatFrameCount(double fps, int64_t t) const;
  int64_t RepeatSpan(double fps, int64_t t) const;
  std::vector<SpeedSegment> SpeedSegments() const;

  int64_t startTime = 0;  // may be negative
  int64_t endTime = 0;
  double startSpeed = 1.0;
  double endSpeed = 1.0;
  std::shared_ptr<ExporterClip> previousClip;
  std::shared_ptr<ExporterClip> clip;
};

class ClipWriteTimeChecker {
 public:
  // Called when `clip` starts.
  void Configure(const ExporterClip& clip);
  // Once per video frame before it is written; false drops it.
  bool ShouldWrite();
  int32_t RemainingFrames() const;

  bool limitActive = false;
  bool enforce = false;
  int32_t writtenFrames = 0;
  int32_t frameTarget = 0;
};

}  // namespace kor
