#pragma once

// The two lens files of a clip read in step: every video unit holds one
// frame of each file with the same time (first file first); a frame
// without a partner is dropped. Audio comes from the first file, and both
// files decode with the settings the application gave for the first.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "video/single_video_reader.h"

namespace kor {

class CoupleVideoReader : public VideoReader {
 public:
  CoupleVideoReader(const std::string& firstPath, const std::string& secondPath, uint64_t demuxerOptions,
                    bool withAudio);
  CoupleVideoReader(const std::string& firstPath, const std::string& secondPath, int64_t startTime, int64_t endTime,
                    uint64_t demuxerOptions, bool withAudio);

  std::shared_ptr<Error> Init(const VideoReaderConfig& config) override;
  std::shared_ptr<Error> ReadUnit(std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<MediaAssetTrack> GetVideoTrack() override;
  std::shared_ptr<MediaAssetTrack> GetAudioTrack() override;

 private:
  bool withAudio_;
  bool hasRange_;
  int64_t startTime_ = 0;
  int64_t endTime_ = 0;
  uint64_t demuxerOptions_;
  std::string firstPath_;
  std::string secondPath_;
  bool videoEof_ = false;
  bool audioEof_ = false;
  int64_t lastVideoTime_ = 0;
  int64_t lastAudioTime_ = 0;
  std::shared_ptr<MediaSample> pendingFirst_;
  std::shared_ptr<MediaSample> pendingSecond_;
  std::shared_ptr<SingleVideoReader> firstReader_;
  std::shared_ptr<SingleVideoReader> secondReader_;
  bool settingsForwarded_ = false;
  std::map<OutputSettingKey, kor::any> sharedSettings_;
};

}  // namespace kor
