#pragma once

// Decodes from one file clip on demand: the video frame shown at a time, or
// a run of audio samples from a sample position. Seeks only when a request
// goes back or jumps a second or more ahead, and keeps the last frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/setting_keys.h"

namespace kor {
class FileClip;
class MediaAsset;
class MediaAssetTrack;
class MediaAssetReader;
class MediaAssetReaderFrameOutput;
class MediaSample;
}  // namespace kor

namespace kormedia {

class SingleFrameReader {
 public:
  // mediaType 0 video, 1 audio; trackIndex among the tracks of that type.
  SingleFrameReader(std::shared_ptr<kor::FileClip> clip, int32_t mediaType, int32_t trackIndex);
  ~SingleFrameReader();

  bool Prepare(const kor::OutputSettings& settings);

  // The frame shown in millisecond `timeMs` of the clip (the same sample
  // object when asked again inside its interval). 0 with the sample; -1 for
  // an audio reader or a time outside the clip; -2 when decoding gave none.
  int Extract(int64_t timeMs, std::shared_ptr<kor::MediaSample>& sample);

  // `count` float samples per channel from sample `start` into `channels`
  // (one buffer per channel of the file). 0 when done (silence past the
  // end); -1 for a video reader or a negative start or count; -3 when a
  // read failed part way (the rest is silence).
  int ExtractAudio(int64_t start, int64_t count, float** channels);

  int32_t mediaType() const { return mediaType_; }
  int32_t trackIndex = 0;

 private:
  void Seek(int64_t streamTime);
  // The next decoded frame (the one held back first); null at the end or on
  // an error (`failed` set).
  std::shared_ptr<kor::MediaSample> Next(bool* failed);

  std::shared_ptr<kor::FileClip> clip_;
  std::shared_ptr<kor::MediaAsset> asset_;
  std::shared_ptr<kor::MediaAssetTrack> track_;
  std::shared_ptr<kor::MediaAssetReader> reader_;
  std::shared_ptr<kor::MediaAssetReaderFrameOutput> output_;
  kor::OutputSettings settings_;
  bool started_ = false;
  int64_t durationMs_ = 0;
  int32_t mediaType_ = 0;
  std::mutex lock_;
  int32_t channels_ = 0;   // audio channels the caller has buffers for
  int32_t sampleRate_ = 0;
  // Samples from here on are the encoder's padding: requested as silence.
  int64_t playableSamples_ = -1;
  // The frame decoded past the one handed out, given first next time.
  std::shared_ptr<kor::MediaSample> pending_;
  // The last frame handed out (video) or decoded (audio), null after a seek.
  std::shared_ptr<kor::MediaSample> lastSample_;
};

}  // namespace kormedia
