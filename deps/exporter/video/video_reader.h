#pragma once

// The readers that turn one clip of an export into timed units: a video
// file (SingleVideoReader), a pair of lens files read in step
// (CoupleVideoReader), and still pictures without a file behind them
// (ImageToVideoReader at a fixed rate, ImageReader paced by the export's
// frame counter).
//
//   SingleVideoReader reader(path, startMs, endMs, demuxerOptions, true);
//   if (auto error = reader.Init(config)) ...
//   for (;;) {
//     std::shared_ptr<MediaUnit> unit;
//     if (auto error = reader.ReadUnit(unit)) ...
//     if (!unit) break;  // the end of the clip
//   }

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/setting_keys.h"
#include "exporter/export_records.h"

namespace kor {

struct VideoReaderConfig {
  bool softwareDecoder = false;
  bool audioDenoise = false;
  float denoiseParamA = 0.8f;
  float denoiseParamB = 2.0f;
};

class VideoReader {
 public:
  using OutputSettingCallback = std::function<void(std::map<OutputSettingKey, kor::any>&)>;

  virtual ~VideoReader();
  virtual std::shared_ptr<Error> Init(const VideoReaderConfig& config) = 0;
  // Stores the next unit into `unit`; at the end leaves it empty and
  // returns null.
  virtual std::shared_ptr<Error> ReadUnit(std::shared_ptr<MediaUnit>& unit) = 0;
  virtual std::shared_ptr<MediaAssetTrack> GetVideoTrack() = 0;
  virtual std::shared_ptr<MediaAssetTrack> GetAudioTrack() = 0;

  // May change the decoder settings of the video; before Init.
  void SetOutputSettingCallback(OutputSettingCallback callback) { outputSettingCallback_ = std::move(callback); }

 protected:
  OutputSettingCallback outputSettingCallback_;
};

// The error of a clip file that cannot be read as video.
constexpr int kReaderErrorCode = 222;
extern const char* const kSingleVideoReaderDomain;  // "SingleVideoReader"

}  // namespace kor
