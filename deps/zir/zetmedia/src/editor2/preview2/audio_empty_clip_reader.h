#pragma once

// Silence for an empty (gap) clip of a preview audio track: blocks of at
// most 1024 planar-float samples from the clip's media start to its
// placement end, each marked with
// "isMuteAudioData" = true. Times are milliseconds on the track's media
// time line.

#include <cstdint>
#include <memory>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/clip.h"

namespace kor {

class AudioEmptyClipReader {
 public:
  AudioEmptyClipReader(std::shared_ptr<EmptyClip> clip, int sample_rate, uint64_t channel_layout);

  // The next block of silence, or a null sample once the clip is used up.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  void Seek(double ms) { position_ = ms; }
  void Rewind();

 private:
  std::shared_ptr<EmptyClip> clip_;
  int sampleRate_;
  uint64_t channelLayout_;
  double position_;
};

}  // namespace kor
