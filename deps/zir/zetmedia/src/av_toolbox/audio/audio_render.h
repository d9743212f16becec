#pragma once

namespace kor {

// An audio output that plays interleaved signed 16-bit PCM.
class AudioRender {
 public:
  virtual int Configure(int channels, int sampleRate) = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Flush() = 0;
  virtual void Release() = 0;
  virtual void Play(const unsigned char* data, int size) = 0;
  // Play time of the audio queued and not yet heard, in microseconds.
  virtual int GetLantencyUs() = 0;
  virtual void SetGain(double gain) = 0;
  virtual double GetGain() = 0;
  virtual ~AudioRender() = default;
};

}  // namespace kor
