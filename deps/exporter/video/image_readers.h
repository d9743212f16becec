#pragma once

// Readers of still-picture clips: units without samples on a synthetic
// video track (size, rate and time base for the rest of the pipeline).

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

#include "video/video_reader.h"

struct AVStream;

namespace kor {

class PtsManager;

// Units at 0, 1000 / fps, ... up to and including `duration` ms.
class ImageToVideoReader : public VideoReader {
 public:
  ImageToVideoReader(uint32_t width, uint32_t height, int32_t fps, int64_t duration);

  // Refuses a rate that is not positive.
  std::shared_ptr<Error> Init(const VideoReaderConfig& config) override;
  std::shared_ptr<Error> ReadUnit(std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<MediaAssetTrack> GetVideoTrack() override { return track_; }
  std::shared_ptr<MediaAssetTrack> GetAudioTrack() override { return nullptr; }

 private:
  uint32_t width_;
  uint32_t height_;
  int32_t fps_;
  int64_t duration_;
  int32_t frameCount_ = 0;
  std::shared_ptr<AVStream> stream_;
  std::shared_ptr<MediaAssetTrack> track_;
};

// One unit per frame of the shared clock, until its time passes `duration`.
class ImageReader : public VideoReader {
 public:
  ImageReader(uint32_t width, uint32_t height, int64_t duration, AVRational frameRate, AVRational timeBase,
              std::shared_ptr<PtsManager> clock);

  // Refuses a rate or time base that is not positive, or no clock.
  std::shared_ptr<Error> Init(const VideoReaderConfig& config) override;
  std::shared_ptr<Error> ReadUnit(std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<MediaAssetTrack> GetVideoTrack() override { return track_; }
  std::shared_ptr<MediaAssetTrack> GetAudioTrack() override { return nullptr; }

 private:
  uint32_t width_;
  uint32_t height_;
  int64_t duration_;
  AVRational frameRate_;
  AVRational timeBase_;
  std::shared_ptr<PtsManager> clock_;
  std::shared_ptr<AVStream> stream_;
  std::shared_ptr<MediaAssetTrack> track_;
};

}  // namespace kor
