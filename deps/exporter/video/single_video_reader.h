#pragma once

// One video file: its video and, when asked, its audio, interleaved by
// time (the stream that lags is read next; video first on equal times).
// With a range the first unit of each stream is the first at or after
// the start, and a unit exactly at the end is still delivered.

#include <cstdint>
#include <memory>
#include <string>

#include "video/video_reader.h"

namespace kor {

class AudioSampleDenoise;
class MediaAssetReader;
class MediaAssetReaderFrameOutput;
class MediaSample;

class SingleVideoReader : public VideoReader {
 public:
  SingleVideoReader(const std::string& path, uint64_t demuxerOptions, bool withAudio);
  SingleVideoReader(const std::string& path, int64_t startTime, int64_t endTime, uint64_t demuxerOptions,
                    bool withAudio);
  ~SingleVideoReader() override;

  std::shared_ptr<Error> Init(const VideoReaderConfig& config) override;
  std::shared_ptr<Error> ReadUnit(std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<MediaAssetTrack> GetVideoTrack() override { return videoTrack_; }
  std::shared_ptr<MediaAssetTrack> GetAudioTrack() override { return audioTrack_; }

  // One decoded sample of a stream (forward to the range start on the
  // first read); none at the end. The couple reader reads through these.
  std::shared_ptr<Error> ReadVideoSample(std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<Error> ReadAudioSample(std::shared_ptr<MediaSample>& sample);

 private:
  std::shared_ptr<Error> ReadRawAudioSample(std::shared_ptr<MediaSample>& sample);

  bool withAudio_;
  bool hasRange_;
  std::string path_;
  int64_t startTime_ = 0;
  int64_t endTime_ = 0;
  uint64_t demuxerOptions_;
  bool videoEof_ = false;
  bool audioEof_ = false;
  bool videoSeekPending_ = true;
  bool audioSeekPending_ = true;
  int64_t lastVideoTime_ = 0;
  int64_t lastAudioTime_ = 0;
  std::shared_ptr<MediaAsset> asset_;
  std::shared_ptr<MediaAssetReader> assetReader_;
  std::shared_ptr<MediaAssetTrack> videoTrack_;
  std::shared_ptr<MediaAssetReaderFrameOutput> videoOutput_;
  std::shared_ptr<MediaAssetTrack> audioTrack_;
  std::shared_ptr<MediaAssetReaderFrameOutput> audioOutput_;
  std::shared_ptr<AudioSampleDenoise> audioDenoiser_;
  bool denoiserFlushed_ = false;
};

// A sample's frame time in ms, from the track time base.
int64_t SampleTimeMs(const MediaSample& sample, AVRational timeBase);

}  // namespace kor
