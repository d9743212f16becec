#pragma once

// The decoder side of one file clip frame reader: opens the decoder and
// decodes forward to the first wanted frame on a thread of its own (Start),
// while the reader may still hand out cached head frames; NextSample then
// collects that frame and the following ones. And the cache of the last
// sample handed out, which keeps MediaCodec frames only weakly.

#include <cstdint>
#include <future>
#include <memory>

#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"

struct AVFrame;

namespace knife {
class DispatchQueue;
}

namespace kor {

class FileClip;
class MediaAssetReaderFrameOutput;

class FrameOutputAdapter {
 public:
  // `decoderReady` (may be empty) completes once the decoder pool has torn
  // down the decoders it was releasing.
  FrameOutputAdapter(std::shared_ptr<MediaAssetReaderFrameOutput> output, FileClip* clip, bool flushBeforeRead,
                     std::future<void> decoderReady);
  ~FrameOutputAdapter();
  FrameOutputAdapter(const FrameOutputAdapter&) = delete;
  FrameOutputAdapter& operator=(const FrameOutputAdapter&) = delete;

  // Track time base.
  void SetStartPts(int64_t pts) { startPts_ = pts; }
  void Start();
  bool IsStarted() const { return started_; }
  // The first frame at or after the start pts, then the following ones; a
  // null sample at the end. An error sticks.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  // Gives the output up (null the second time).
  std::shared_ptr<MediaAssetReaderFrameOutput> TakeOutput();
  std::shared_ptr<MediaAssetTrack> GetTrack() const { return track_; }

 private:
  void PrepareTask();

  std::shared_ptr<MediaAssetReaderFrameOutput> output_;
  int64_t startPts_ = 0;
  std::unique_ptr<knife::DispatchQueue> dispatchQueue_;
  std::shared_ptr<MediaAssetTrack> track_;
  std::shared_ptr<Error> error_;
  std::shared_ptr<MediaSample> firstSample_;
  double trackEndUs_ = 0;
  double frameDurationUs_ = 0;
  bool started_ = false;
  bool waitLogged_ = false;
  FileClip* clip_;
  bool flushBeforeRead_;
  bool eof_ = false;
  bool mediaCodecOutput_ = false;
  std::future<void> decoderReady_;
};

class SampleCache {
 public:
  // A sample held weakly: when its frame is gone, an information sample
  // with the same metadata and frame properties but no pixels.
  class WeakMediaSample {
   public:
    explicit WeakMediaSample(const std::shared_ptr<MediaSample>& sample);
    std::shared_ptr<MediaSample> GetMediaSample();

   private:
    std::weak_ptr<MediaSample> sample_;
    std::shared_ptr<AVFrame> infoFrame_;
    std::shared_ptr<MediaSampleMeta> meta_;
    std::shared_ptr<void> attachment_;
  };

  void Set(const std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<MediaSample> Get();
  void Clear();

 private:
  std::shared_ptr<MediaSample> sample_;
  std::shared_ptr<WeakMediaSample> weakSample_;
};

}  // namespace kor
