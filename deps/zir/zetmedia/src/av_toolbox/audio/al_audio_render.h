#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "av_toolbox/audio/audio_render.h"

namespace kor {

// The OpenAL format of 16-bit audio with `channels` channels (1 or 2);
// any other count is a fatal check.
ALenum GetFormat(int channels);

// Plays 16-bit PCM on the default OpenAL device through one source and a
// ring of four buffers. Without a device the buffers are dropped (the
// caller keeps its pace) and the device is tried again after 2 s, then at
// doubling intervals up to 30 s; the process logs once that it plays
// without sound, and once when a device opens again. Every buffer must have the size of the first one
// played; a shorter one is taken as the last and padded with silence.
// Release() must be called before destruction. The calls may come from
// several threads: each holds the render's lock, so a volume change waits
// for a write that is waiting for a free buffer.
class ALAudioRender : public AudioRender {
 public:
  static constexpr int kBufferCount = 4;

  ALAudioRender() = default;
  ~ALAudioRender() override;

  // Returns 0 when the device, context, source and buffers exist, else -1.
  int Configure(int channels, int sampleRate) override;
  void Start() override;
  void Pause() override;
  void Flush() override;
  void Release() override;
  void Play(const unsigned char* data, int size) override;
  int GetLantencyUs() override;
  void SetGain(double gain) override;
  double GetGain() override;

  bool configured() const { return configured_; }
  uint32_t bufferDurationUs() const { return bufferDurationUs_; }
  static bool IsDeviceAvailable();
  // True while the last attempt of any render to open the device failed:
  // the program plays without sound.
  static bool SoundDeviceMissing();
  // How often renders of this process have tried to open the device.
  static int DeviceOpenAttempts();

  // The waits before the next open attempt, the first and the longest.
  static constexpr std::chrono::milliseconds kFirstRetry{2000};
  static constexpr std::chrono::milliseconds kLongestRetry{30000};

 private:
  bool DoPlay(const unsigned char* data, int size);
  bool ConfigureDevice(bool report);
  // ConfigureDevice, unless the wait after the last failure has not passed;
  // a failure sets the next wait.
  bool TryConfigureDevice(bool report);

  std::recursive_mutex mutex_;
  ALCcontext* context_ = nullptr;
  ALCdevice* device_ = nullptr;
  ALuint source_ = 0;
  ALuint buffers_[kBufferCount] = {};
  std::set<ALuint> freeBuffers_;
  int channels_ = 0;
  int sampleRate_ = 0;
  int bufferSize_ = 0;
  uint32_t bufferDurationUs_ = 0;
  std::vector<unsigned char> silenceBuffer_;
  // Only the first configuration failure of a render is reported; the
  // retries that Play makes stay silent.
  bool reportFailures_ = true;
  std::chrono::steady_clock::time_point nextAttempt_{};
  std::chrono::milliseconds retryWait_ = kFirstRetry;
  std::atomic<bool> configured_{false};
  bool playing_ = false;
  double gain_ = 1.0;
};

}  // namespace kor
