#pragma once

// The asset reader output that hands out decoded frames: one FFmpeg
// decoder per track, fed with the track's packets from the reader.

#include <deque>
#include <map>
#include <memory>

#include "av_toolbox/setting_keys.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace kor {

class FFmpegDecoder;

class MediaAssetReaderFrameOutput : public MediaAssetReaderOutput {
 public:
  // How NextSampleToTime picks when no frame lands exactly on the target.
  enum SeekMode {
    kSeekModeNearestAfterOrLast = 0,  // the first frame after, else the last before
    kSeekModeAfterOnly = 1,           // the first frame after, else none
    kSeekModeBeforeOrFirst = 2,       // the last frame before, else the first after
    kSeekModeBeforeOnly = 3,          // the last frame before, else an error
  };

  MediaAssetReaderFrameOutput(std::shared_ptr<MediaAssetTrack> track, const OutputSettings& settings);
  ~MediaAssetReaderFrameOutput() override;

  // The next decoded frame; a null sample with a null error ends the track.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample) override;
  // Decodes forward to `target` (track time base) and picks by `mode`.
  std::shared_ptr<Error> NextSampleToTime(std::shared_ptr<MediaSample>& sample, int64_t target, int mode);
  int GetFormat() override;
  void Reset() override;
  std::shared_ptr<Error> Prepare() override;
  void ReleaseDecoder();

  const OutputSettings& GetSettings() const { return settings_; }

 private:
  std::shared_ptr<Error> CheckPacketValidity(const std::shared_ptr<MediaSample>& sample);
  void PostProcessOutSample(const std::shared_ptr<MediaSample>& sample);

  FFmpegDecoder* decoder_ = nullptr;
  std::deque<std::shared_ptr<MediaSample>> frames_;
  OutputSettings settings_;
  bool endSent_ = false;
  bool prepared_ = false;
  std::shared_ptr<Error> prepareError_;
  bool isVideo_ = false;
  bool rangeFixLogged_ = false;
  bool fixKeyFlag_ = false;
  std::map<int64_t, bool> keyFlags_;
};

}  // namespace kor
