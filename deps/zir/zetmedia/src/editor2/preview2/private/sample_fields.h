#pragma once

// The media sample metadata members the preview engine reads and writes, by
// their meaning here. The toolbox's record names some of them for other
// users; this is the one place that knows which is which.

#include <cstdint>

#include "av_toolbox/media_sample.h"

namespace kor {
namespace preview_fields {

// Media time of the sample on the preview timeline.
inline double& SampleTimeMs(MediaSampleMeta& m) { return m.sampleTimeMs; }
inline double SampleTimeMs(const MediaSampleMeta& m) { return m.sampleTimeMs; }
// Presentation interval in whole ms, -1 when unset.
inline double& FrameIntervalMs(MediaSampleMeta& m) { return m.frameIntervalMs; }
inline double FrameIntervalMs(const MediaSampleMeta& m) { return m.frameIntervalMs; }
// Media-time offset of a repeated sample from the one it repeats.
inline double RepeatOffsetMs(const MediaSampleMeta& m) { return m.repeatOffsetMs; }
// The source time the media time was computed from.
inline double MappedSrcTimeMs(const MediaSampleMeta& m) { return m.mappedSrcTimeMs; }

}  // namespace preview_fields
}  // namespace kor
