#pragma once

// The head and tail frame caches of a clip: a short run of its frames kept
// on disk as cutscene sample files (one MJPEG picture each) and listed in
// the cutscene cache database, so that transitions start without a
// decoder and short clips play without opening their file.
//
//   auto cacher = std::make_shared<kor::ClipFrameCacher>(uri, 0.0, 300.0, true, cacheDir, interrupter,
//                                                        "cache_clip-0");
//   if (auto error = cacher->PrepareCache()) ...;   // found, or made now
//   cacher->SeekTo(pts);
//   std::shared_ptr<kor::MediaSample> frame;
//   while (!cacher->NextSample(frame) && frame) ...;
//
// A run made with `toKeyFrame` goes on past the window to the first key
// frame after it (included), so that reading from the file can continue
// at that key frame.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

namespace knife {
template <typename T>
class AutoQueue;
}  // namespace knife

namespace kor {

struct CacheItem;
class CutscenesDecoder;
class Interrupter;
class MediaAsset;
class MediaAssetReader;
class MediaAssetReaderFrameOutput;

// Decodes the video of several files from one start time, one frame ahead
// per file on a thread of its own, and hands out groups of frames with
// equal pts (one slot per file).
class SampleGroupDecoder {
 public:
  SampleGroupDecoder(const std::vector<std::string>& urls, double startTimeMs, std::shared_ptr<Interrupter> interrupter,
                     const std::string& name);
  ~SampleGroupDecoder();
  SampleGroupDecoder(const SampleGroupDecoder&) = delete;
  SampleGroupDecoder& operator=(const SampleGroupDecoder&) = delete;

  // An empty group at the end of any file.
  std::shared_ptr<Error> NextSamplegGroup(std::vector<std::shared_ptr<MediaSample>>& group);
  std::shared_ptr<Error> GetError() const { return error_; }
  AVRational GetTimeBase(size_t i) const;
  // 1/1 when the track's rate has a zero part.
  AVRational GetFramerate(size_t i) const;
  double GetRotate(size_t i) const;

 private:
  struct Data {
    std::shared_ptr<Error> error;
    std::shared_ptr<MediaSample> sample;
  };
  struct TrackState {
    int interruptCallbackId = 0;
    std::shared_ptr<MediaAsset> asset;
    std::shared_ptr<MediaAssetReader> reader;
    std::shared_ptr<MediaAssetReaderFrameOutput> output;
    AVRational timeBase{1, 1};
    AVRational frameRate{1, 1};
    double rotation = 0.0;
    int64_t startPts = 0;
    bool started = false;
  };

  std::shared_ptr<Error> AddSource(const std::string& url, double startTimeMs, const std::string& name);
  Data ReadTrackSample(size_t i, bool& last);

  std::shared_ptr<Interrupter> interrupter_;
  std::shared_ptr<Error> error_;
  std::vector<std::shared_ptr<knife::AutoQueue<Data>>> queues_;
  std::vector<TrackState> tracks_;
};

class ClipFrameCacher {
 public:
  ClipFrameCacher(const std::string& url, double startTimeMs, double endTimeMs, bool toKeyFrame,
                  const std::string& cacheDirectory, std::shared_ptr<Interrupter> interrupter, const std::string& name);
  ~ClipFrameCacher();

  // Finds the run in the cache database or makes it from the file.
  std::shared_ptr<Error> PrepareCache();

  // The time base of the pts exchanged with the caller (the run's own
  // after PrepareCache).
  void SetTimeBase(AVRational timeBase) { timeBase_ = timeBase; }
  AVRational GetTimeBase() const { return timeBase_; }
  // Of the prepared run (a fatal check before PrepareCache succeeded).
  AVRational GetFramerate() const;
  double GetRotate() const;
  // In the caller's time base; AV_NOPTS_VALUE for a run without frames.
  int64_t GetStartFramePts() const;
  int64_t GetEndFramePts() const;
  size_t GetFrameCount() const;

  // Reading starts at the first cached frame at or after `pts` (caller's
  // time base); a pts past the last frame keeps the position.
  void SeekTo(int64_t pts);
  void Reset();
  void Close();
  // The next cached frame; a null sample at the end (and after a read
  // error, until the next SeekTo or Reset).
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);

  const std::string& GetName() const { return name_; }

 private:
  std::shared_ptr<Error> MakeCache();
  std::shared_ptr<Error> ReadSampleFile(const std::string& path, int64_t pts, std::shared_ptr<MediaSample>& sample,
                                        int* width, int* height, bool* fullRange);
  AVRational ItemTimeBase() const;
  void Restart(size_t readIndex);

  std::string url_;
  double startTimeMs_;
  double endTimeMs_;
  bool toKeyFrame_;
  AVRational timeBase_{1, 1};
  std::string cacheDirectory_;
  std::shared_ptr<Interrupter> interrupter_;
  std::shared_ptr<CacheItem> cacheItem_;
  size_t readIndex_ = 0;
  bool flushed_ = false;
  std::shared_ptr<CutscenesDecoder> mjpegDecoder_;
  std::list<std::shared_ptr<MediaSample>> decodedSamples_;
  std::string name_;
};

}  // namespace kor
