#pragma once

// The background-music clips of an export as one endless audio stream:
// the clips one after the other, timed by the samples delivered so far,
// then silence of the first clip's shape.
//
//   BgmReader music(clips);
//   if (auto error = music.Open()) ...
//   std::shared_ptr<MediaUnit> unit;
//   music.NextUnit(unit);   // always a unit unless an error is returned

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/audio_reader.h"

namespace kor {

class BgmReader {
 public:
  explicit BgmReader(std::vector<std::shared_ptr<ExporterFileClip>> clips);

  std::shared_ptr<Error> Open();
  // The current clip's track (the first clip's after Open); null after the
  // last clip.
  std::shared_ptr<MediaAssetTrack> GetTrack() const { return reader_ ? reader_->GetTrack() : nullptr; }
  std::shared_ptr<Error> NextUnit(std::shared_ptr<MediaUnit>& unit);

  int32_t frameSize() const { return frameSize_; }
  int32_t sampleRate() const { return sampleRate_; }
  int64_t unitCount() const { return unitCount_; }

 private:
  std::shared_ptr<Error> OpenClip(size_t index);
  // Stamps `unit` at the position reached and moves on by its samples.
  void Stamp(MediaUnit& unit, int samples, int rate);
  std::shared_ptr<MediaUnit> MakeSilence();

  int32_t frameSize_ = 1024;
  int32_t sampleRate_ = 48000;
  int32_t sampleFormat_ = 8;  // planar float
  uint64_t channelLayout_ = 3;  // stereo
  AVRational timeBase_{1, 48000};
  int64_t unitCount_ = 0;
  // The position reached, in samples at sampleRate_: the clips before the
  // current one, plus the current clip's own samples at its own rate.
  int64_t clipStartSamples_ = 0;
  int64_t clipSamples_ = 0;
  int clipRate_ = 48000;
  std::vector<std::shared_ptr<ExporterFileClip>> clips_;
  size_t current_ = 0;
  std::shared_ptr<AudioReader> reader_;
};

}  // namespace kor
