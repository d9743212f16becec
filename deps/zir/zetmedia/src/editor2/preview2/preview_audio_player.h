#pragma once

// Plays the mixed audio of a prepared previewer on the video queue's clock.
// Samples (48000 Hz stereo S16) are cut into 20 ms buffers; a feeding thread
// writes each buffer to the audio render when the clock reaches its time
// less the audio the render still holds (never more than 100 ms early) and
// drops buffers the clock has passed. Audio follows the clock, never drives
// it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/audio/audio_render.h"
#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/play_clock.h"
#include "editor2/utils/audio_mixer.h"

namespace kor {

class PreviewAudioPlayer {
 public:
  using RenderFactory = std::function<std::shared_ptr<AudioRender>()>;

  struct AudioData {
    std::vector<uint8_t> data;
    std::vector<std::shared_ptr<MediaSampleMeta>> sourceMetas;
    int filled = 0;
    double timeMs = 0;
    bool mute = false;
  };
  struct SourceInfo {
    std::string name;
    int clipIndex = 0;
    double srcTimeMs = 0;
  };
  struct PlaybackInfo {
    double mediaTimeMs = -1.0;
    std::map<std::string, SourceInfo> sources;
  };

  // The render comes from `factory` (default: OpenAL). `clock` may be null.
  explicit PreviewAudioPlayer(PlayClock* clock, RenderFactory factory = nullptr);
  virtual ~PreviewAudioPlayer();
  PreviewAudioPlayer(const PreviewAudioPlayer&) = delete;
  PreviewAudioPlayer& operator=(const PreviewAudioPlayer&) = delete;

  void StartPlay();
  std::shared_ptr<Error> EnqueueSample(const std::shared_ptr<MixedAudioSample>& sample);
  // Drops everything queued, here and in the render.
  void Flush();
  void SetClock(PlayClock* clock);
  void SetVolume(double volume);
  double GetVolume();
  void SetMute(bool mute);
  PlaybackInfo GetPlaybackInfo();
  bool IsQueueEmpty();
  void Release();

  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

 private:
  void FeedingLoop();
  // Timed wait on the player's condition; false when released or parking.
  bool WaitMs(double ms);
  template <typename Work>
  void Parked(Work work);

  const int channels_ = kChannels;
  const int sampleRate_ = kSampleRate;
  const int bytesPerFrame_ = kChannels * 2;
  const int samplesPerBuffer_ = kSampleRate * 20 / 1000;
  const int bufferBytes_ = samplesPerBuffer_ * kChannels * 2;

  std::mutex mutex_;
  std::condition_variable cond_;
  bool released_ = false;
  std::atomic<bool> started_{false};
  bool pauseRequested_ = false;
  std::atomic<bool> parked_{false};
  PlayClock* clock_;
  std::deque<std::shared_ptr<AudioData>> queue_;
  std::shared_ptr<AudioData> current_;  // filled by EnqueueSample's thread
  // The render has no lock of its own: every call to it holds renderMutex_
  // (after mutex_ when both are held).
  std::mutex renderMutex_;
  std::shared_ptr<AudioRender> render_;
  double savedVolume_ = 1.0;
  double lastPlayedTime_ = -1.0;
  std::map<std::string, SourceInfo> playedSources_;
  std::thread feeder_;
};

}  // namespace kor
