#pragma once

// Output timestamps of a clip whose source plays slower or faster in
// places (time-scale ranges), may repeat frames, or is lifted from 25 to
// 30 frames per second. Every step hands out whole frame durations on a
// gapless grid counted from 0:
//
//   VideoPtsRebuild rebuild;
//   rebuild.SetTimeBase({1, 30000}); rebuild.SetFps(30);
//   rebuild.AddRange(2.0f, 0, 4000, 0);          // half speed
//   auto r = rebuild.RebuildPtsTime(unitMs);     // null: outside every range
//   // r->pts empty: drop the frame; several: insert frames before it

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace kor {

struct TimeScaleRange {
  int32_t id = 0;       // index in the list when added
  float rate = 1.0f;    // output duration per input duration: 2.0 is half speed
  int64_t start = 0;    // source ms, inclusive
  int64_t end = 0;      // source ms, inclusive (99999999999999: open)
  double repeatFps = 0; // > 0: extra frames repeat source frames
};

struct RebuildTime {
  float scale = 1.0f;  // video: rate / frame-rate scale; audio: rate
  float rate = 1.0f;
  std::vector<int64_t> pts;  // ascending grid points; empty: drop the unit
  double repeatFps = 0;
};

class VideoPtsRebuild {
 public:
  void SetFps(float fps);
  void SetTimeBase(AVRational timeBase);
  // Source frames per output frame at rate 1.0 (2 for 50 fps written at 25).
  void SetFpsScale(double scale) { fpsScale_ = scale; }
  void SetLogEnabled(bool enabled) { log_ = enabled; }
  void AddRange(float rate, int64_t start, int64_t end, double repeatFps);
  void UpdateFrameDuration();

  std::shared_ptr<RebuildTime> RebuildPtsTime(int64_t inputMs);
  int64_t NextPts();
  int64_t GetLastPts() const { return lastPts_; }
  int64_t GetLastPtsMs() const;
  int32_t GetFrameDuration() const { return frameDuration_; }

 private:
  bool log_ = false;
  float fps_ = 30.0f;
  int64_t count_ = 0;
  int32_t frameDuration_ = 1000;
  int64_t lastPts_ = 0;
  int64_t rangeStartOutputMs_ = 0;
  int64_t rangeStartInputMs_ = 0;
  int64_t repeatAccumulator_ = 0;
  double fpsScale_ = 1.0;
  AVRational timeBase_{1, 30000};
  TimeScaleRange current_{-1, 1.0f, 0, 0, 0};
  std::vector<TimeScaleRange> ranges_;
};

class AudioPtsRebuild {
 public:
  AudioPtsRebuild() { UpdateFrameDuration(); }

  // Values of 0 or less keep the current ones.
  void SetAudioParams(int samplesPerFrame, int sampleRate);
  void SetTimeBase(AVRational timeBase);
  void SetLogEnabled(bool enabled) { log_ = enabled; }
  void AddRange(float rate, int64_t start, int64_t end);
  void UpdateFrameDuration();

  // Null when no range takes the unit (also when every range covering it
  // drops it).
  std::shared_ptr<RebuildTime> RebuildPtsTime(int64_t inputMs);
  int64_t NextPts();
  int64_t GetFrameDurationMs() const { return static_cast<int64_t>(frameDurationMs_); }
  int32_t GetFrameDuration() const { return frameDuration_; }
  double GetFrameDurationMsExact() const { return frameDurationMs_; }

 private:
  bool log_ = false;
  int64_t count_ = 0;
  int32_t frameDuration_ = 1024;
  double frameDurationMs_ = 1024 * 1000.0 / 48000;
  int32_t samplesPerFrame_ = 1024;
  int32_t sampleRate_ = 48000;
  int64_t lastPts_ = 0;
  int64_t rangeStartOutputMs_ = 0;
  int64_t rangeStartInputMs_ = 0;
  AVRational timeBase_{1, 48000};
  TimeScaleRange current_{0, 0.0f, 0, 0, 0};
  std::vector<TimeScaleRange> ranges_;
};

// Lifts a 25 fps grid to 30 fps: every N-th input frame gets a second
// output timestamp (N 5: 25 to 30; 4: 24 to 30; 1: 15 to 30).
class Fps25To30 {
 public:
  explicit Fps25To30(int32_t interval) : interval_(interval) {}

  void SetFps(float fps);
  void SetTimeBase(AVRational timeBase);
  void SetLogEnabled(bool enabled) { log_ = enabled; }
  void UpdateFrameDuration();

  // `pts` for this input frame; true when `extraPts` repeats it. The first
  // argument is not used.
  bool NextPtsPair(int64_t ignored, int64_t& pts, int64_t& extraPts);
  int64_t NextPts();
  int64_t GetLastPts() const { return lastPts_; }
  int64_t GetLastPtsMs() const;
  // Restarts the output grid; the input count goes on.
  void Reset();

  int64_t inputCount() const { return inputCount_; }
  int64_t outputCount() const { return outputCount_; }

 private:
  bool log_ = false;
  float fps_ = 30.0f;
  int32_t interval_;
  int64_t inputCount_ = 0;
  int64_t outputCount_ = 0;
  int32_t frameDuration_ = 1000;
  int64_t lastPts_ = 0;
  AVRational timeBase_{1, 30000};
};

}  // namespace kor
