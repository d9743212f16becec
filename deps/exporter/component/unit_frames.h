#pragma once

// Small helpers of the components for the frames their units carry.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "exporter/export_records.h"

namespace kor {

// The frame of the unit's first sample, or null.
inline std::shared_ptr<AVFrame> FirstFrame(const MediaUnit& unit) {
  if (unit.samples.empty() || !unit.samples.front()) return nullptr;
  return unit.samples.front()->GetFrame();
}

inline bool HasFrame(const std::shared_ptr<MediaSample>& sample) { return sample && sample->GetFrame(); }

// A new video unit of `sample` at `timeMs`, its frame taking the
// properties of `model` (when there is one) and then `pts`.
inline std::shared_ptr<MediaUnit> VideoUnitOf(const std::shared_ptr<MediaSample>& sample,
                                              const std::shared_ptr<AVFrame>& model, int64_t pts, int64_t timeMs) {
  AVFrame* frame = sample->GetFrame().get();
  if (model) av_frame_copy_props(frame, model.get());
  frame->pts = pts;
  auto unit = std::make_shared<MediaUnit>(kMediaUnitVideo, timeMs);
  unit->samples.push_back(sample);
  return unit;
}

}  // namespace kor
