#pragma once

// Mixed-audio samples and audio renders for the player's tests.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/audio/audio_render.h"
#include "av_toolbox/frame_utils.h"
#include "editor2/utils/audio_mixer.h"

namespace kor {
namespace test {

// `frames` stereo S16 frames at `timeMs`, every sample `value` (a buffer's
// first sample then tells which sample opened it).
inline std::shared_ptr<MixedAudioSample> Mixed(double timeMs, int frames, int16_t value, bool mute = false,
                                               const std::string& source = "atrack_1") {
  auto frame = NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, frames, AV_SAMPLE_FMT_S16);
  auto* data = reinterpret_cast<int16_t*>(frame->data[0]);
  for (int i = 0; i < frames * 2; ++i) data[i] = value;
  auto mixed = std::make_shared<MixedAudioSample>();
  mixed->sample = MakeFrameSample(frame);
  mixed->sample->GetMeta()->sampleTimeMs = timeMs;
  if (mute) mixed->sample->GetMeta()->attributes["isMuteAudioData"] = kor::any(true);
  auto meta = std::make_shared<MediaSampleMeta>();
  meta->name = source;
  meta->clipIndex = 1;
  meta->srcTimeMs = timeMs + 100;
  mixed->inputMetas.push_back(meta);
  return mixed;
}

inline int16_t FirstValue(const unsigned char* data) {
  int16_t v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// Counts what it is given and reports a fixed queued latency.
class RecordingRender : public AudioRender {
 public:
  struct Write {
    int16_t first;
    int size;
    std::vector<unsigned char> data;
  };
  explicit RecordingRender(int latencyUs) : latencyUs_(latencyUs) {}
  int Configure(int, int) override { return 0; }
  void Start() override {}
  void Pause() override {}
  void Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flushes_;
  }
  void Release() override {}
  void Play(const unsigned char* data, int size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back({FirstValue(data), size, std::vector<unsigned char>(data, data + size)});
  }
  int GetLantencyUs() override { return latencyUs_; }
  void SetGain(double gain) override { gain_ = gain; }
  double GetGain() override { return gain_; }

  std::vector<Write> Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  int Flushes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
  }

 private:
  std::mutex mutex_;
  int latencyUs_;
  std::vector<Write> writes_;
  int flushes_ = 0;
  double gain_ = 1.0;
};

// Plays 20 ms buffers one after another in real time, at most four queued
// (Play blocks like a device would), and logs when each starts to sound.
class RealTimeRender : public AudioRender {
 public:
  using Clock = std::chrono::steady_clock;
  struct Started {
    int16_t first;
    Clock::time_point written;
    Clock::time_point start;
    double clockAtStart;  // media time when it starts, as the clock ran at the write
    std::vector<int16_t> pcm;  // what it plays, interleaved stereo
  };
  // The clock's media time at a coming instant, as it runs now.
  std::function<double(Clock::time_point)> clockAt;
  int Configure(int, int) override { return 0; }
  void Start() override {}
  void Pause() override {}
  // Drops what it holds: those buffers never sound (and leave the log).
  void Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    queueEnd_ = now;
    ends_.clear();
    log_.erase(std::remove_if(log_.begin(), log_.end(), [&](const Started& s) { return s.start > now; }), log_.end());
  }
  void Release() override {}
  void Play(const unsigned char* data, int size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto now = Clock::now();
      while (!ends_.empty() && ends_.front() <= now) ends_.erase(ends_.begin());
      if (ends_.size() < 4) break;
      const auto wake = ends_.front();
      lock.unlock();
      std::this_thread::sleep_until(wake);
      lock.lock();
    }
    const auto now = Clock::now();
    const auto start = std::max(now, queueEnd_);
    queueEnd_ = start + std::chrono::microseconds(size * 1000000LL / (48000 * 4));
    ends_.push_back(queueEnd_);
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    log_.push_back({FirstValue(data), now, start, clockAt ? clockAt(start) : 0.0,
                    std::vector<int16_t>(samples, samples + size / 2)});
  }
  int GetLantencyUs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto left = queueEnd_ - Clock::now();
    return left.count() > 0 ? static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(left).count())
                            : 0;
  }
  void SetGain(double) override {}
  double GetGain() override { return 1.0; }

  std::vector<Started> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  std::mutex mutex_;
  Clock::time_point queueEnd_ = Clock::now();
  std::vector<Clock::time_point> ends_;
  std::vector<Started> log_;
};

}  // namespace test
}  // namespace kor
