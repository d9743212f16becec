/*
 * Cuts a gap clip into silent frames: position_ starts at the clip's media start, NextSample moves
 * it on by the length of the frame just made, and Seek or Rewind puts it elsewhere.
 */
#include "editor2/preview2/audio_empty_clip_reader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>

#include "av_toolbox/frame_utils.h"

namespace kor {

AudioEmptyClipReader::AudioEmptyClipReader(std::shared_ptr<EmptyClip> clip, int sample_rate, uint64_t channel_layout)
    : clip_(std::move(clip)), sampleRate_(sample_rate), channelLayout_(channel_layout), position_(clip_->mediaStart) {}

void AudioEmptyClipReader::Rewind() { position_ = clip_->mediaStart; }

std::shared_ptr<Error> AudioEmptyClipReader::NextSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  const double remaining = clip_->GetPlacementEnd() - position_;
  if (!(remaining > 0) || sampleRate_ <= 0) return nullptr;
  // Truncated, so a remainder shorter than one sample ends the clip; 10 ms at 48000 Hz gives 480
  // samples.
  const double count = std::trunc(sampleRate_ * remaining / 1000.0);
  const int n = static_cast<int>(std::min(count, 1024.0));
  if (n <= 0) return nullptr;

  auto frame = NewSilentAudioAVFrame(channelLayout_, sampleRate_, n, AV_SAMPLE_FMT_FLTP);
  const int64_t pts = std::llround(position_);
  frame->pts = pts;
  sample = MakeFrameSample(frame);
  auto& meta = *sample->GetMeta();
  meta.name = clip_->name;
  meta.clipIndex = clip_->index;
  meta.sampleTimeMs = static_cast<double>(pts);
  meta.attributes["isMuteAudioData"] = kor::any(true);
  // Kept fractional, so the rounding of pts does not add up: 1024 samples at 48000 Hz advance
  // 21.333 ms.
  position_ += n * 1000.0 / sampleRate_;
  return nullptr;
}

}  // namespace kor
