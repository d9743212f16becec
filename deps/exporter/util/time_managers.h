#pragma once

// Output-time bookkeeping across the clips of one export. The video and
// audio managers restart their count at every clip and carry the length of
// the clips before as the next clip's start; the pts manager is one frame
// counter across the whole export. Conversions round like av_rescale_q.
//
//   VideoTimeManager video;
//   video.InitNextVideo(rate, timeBase);   // at every clip
//   int64_t ms = video.NextPts();          // local time of the next unit
//   int64_t pts = video.OutputPts();       // its pts on the output line

#include <atomic>
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace kor {

// The counters both time managers share.
class ClipTimeCounter {
 public:
  // Advances by one unit; its local time in ms.
  int64_t NextPts();
  // Output time (ms) and pts (timeBase) of the last issued unit.
  int64_t OutputTime() const { return startTime + lastTime; }
  int64_t OutputPts() const;
  int64_t FrameDuration() const;
  void Reset();

  AVRational timeBase;
  int64_t startTime = 0;
  int64_t lastTime = 0;
  int64_t lastPts = 0;
  int64_t count = 0;
  double step;

 protected:
  ClipTimeCounter(AVRational timeBase, double step) : timeBase(timeBase), step(step) {}
  // Ends the current clip (its length joins startTime) and starts counting
  // the next one with `newStep` in `newTimeBase`.
  void BeginNextClip(AVRational newTimeBase, double newStep);
};

class VideoTimeManager : public ClipTimeCounter {
 public:
  VideoTimeManager() : ClipTimeCounter(AVRational{1, 30000}, 1001.0) {}
  void InitNextVideo(const AVRational& frameRate, const AVRational& timeBase);
  void SetStartTime(int64_t ms) { startTime = ms; }

  AVRational frameRate{0, 1};
};

class AudioTimeManager : public ClipTimeCounter {
 public:
  AudioTimeManager() : ClipTimeCounter(AVRational{1, 48000}, 1024.0) {}
  // `frameSize` 0 means 1024.
  void InitNextAudio(int32_t frameSize, int32_t sampleRate, const AVRational& timeBase);

  int32_t frameSize = 1024;
  int32_t sampleRate = 48000;
};

// Stamps written video frames: pts = step x count. GetLastTime may be read
// from another thread while one thread advances it.
class PtsManager {
 public:
  PtsManager(int32_t step, AVRational timeBase) : step(step), timeBase(timeBase) {}

  int64_t NextPts();
  int64_t GetLastTime() const { return lastTime.load(std::memory_order_relaxed); }
  int64_t FrameDuration() const;

  std::atomic<int64_t> lastTime{0};
  int64_t lastPts = 0;
  int64_t count = 0;
  int32_t step;
  AVRational timeBase;
};

}  // namespace kor
