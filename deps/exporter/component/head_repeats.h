#pragma once

// What the image and render components share for the head repeats of a
// clip: the copies of its first frame written before it, on a clock of
// their own that the clip's units then follow.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "component/unit_frames.h"
#include "exporter/clip_item_info.h"
#include "exporter/export_records.h"
#include "exporter/frame_render.h"
#include "util/time_managers.h"

namespace kor {

// How many copies of the first frame the clip asks for at `frameRate`
// (its whole frames per second); 0 without a clip item or a rate.
inline int32_t HeadRepeatCount(const ClipItemInfo* item, AVRational frameRate) {
  const int fps = frameRate.den > 0 ? frameRate.num / frameRate.den : 0;
  return fps > 0 && item ? item->HeadFrameCount(fps) : 0;
}

// The milliseconds `repeats` frames last at `frameRate` (num > 0).
inline int32_t HeadRepeatDurationMs(AVRational frameRate, int32_t repeats) {
  return static_cast<int32_t>(static_cast<double>(frameRate.den) / frameRate.num * repeats * 1000);
}

// A video clock on the output grid, at its start.
inline std::shared_ptr<VideoTimeManager> NewHeadRepeatClock(AVRational frameRate, AVRational timeBase) {
  auto clock = std::make_shared<VideoTimeManager>();
  clock->InitNextVideo(frameRate, timeBase);
  clock->Reset();
  return clock;
}

// A copy of `frame` for one repeat: through `mapper` when there is one, in
// memory when there is none or it gives nothing. Null when both fail.
inline std::shared_ptr<MediaSample> CopyForRepeat(HardwareFrameMapper* mapper, const std::shared_ptr<AVFrame>& frame) {
  std::shared_ptr<MediaSample> copy;
  if (mapper) copy = mapper->CopyFrame(nullptr, frame);
  if (!HasFrame(copy)) {
    auto clone = CloneAVFrame(frame);
    if (clone) copy = MakeFrameSample(clone);
  }
  return HasFrame(copy) ? copy : nullptr;
}

// The position of a repeat of `first` written at `timeMs`: the source time
// of the first unit, the output time of the repeat.
inline std::shared_ptr<MediaPosition> HeadRepeatPosition(const SuperMediaUnit& first, int32_t clipIndex,
                                                         int64_t timeMs, int64_t startTime) {
  const int64_t source = first.position ? first.position->sourceTime : first.unit->time;
  return std::make_shared<MediaPosition>(clipIndex, source, source, timeMs, 0, timeMs + startTime,
                                         static_cast<double>(source));
}

// Moves `entry` to the next time of `clock`: the unit's time, its
// position's output and export times, and its frames' pts.
inline void FollowClock(SuperMediaUnit& entry, ClipTimeCounter& clock, int64_t startTime) {
  clock.NextPts();
  const int64_t time = clock.OutputTime();
  entry.unit->time = time;
  if (entry.position) {
    entry.position->outputTime = time;
    entry.position->exportTime = time + startTime;
  }
  for (const auto& sample : entry.unit->samples) {
    if (HasFrame(sample)) sample->GetFrame()->pts = clock.OutputPts();
  }
}

}  // namespace kor
