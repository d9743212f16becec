/*
 * Feeds PCM to an OpenAL source and carries on when no sound device can be opened. Configure and
 * Play both reach the device through TryConfigureDevice, which spaces out the attempts. Play then
 * passes the data to DoPlay, whose false return makes it release the device, so that a later Play
 * opens it anew. Between calls on an open device, a buffer name is either in freeBuffers_ or
 * queued on the source, and the latency is counted from that.
 */
#include "av_toolbox/audio/al_audio_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "llog/llog.h"

namespace kor {

namespace {

constexpr const char* kTag = "ALAudioRender";

// The device's state as the renders of this process last found it.
std::atomic<bool> g_deviceMissing{false};
std::atomic<int> g_openAttempts{0};

// Logs a change of the device's state once for the whole process.
void NoteDeviceState(bool opened) {
  if (opened) {
    // exchange returns the previous flag, so when several renders report the same state at once,
    // just the one that flips it writes the line.
    if (g_deviceMissing.exchange(false)) LOG(INFO) << "A sound device is open again: playing with sound.";
  } else if (!g_deviceMissing.exchange(true)) {
    LOG(WARNING) << "No sound device: playing without sound, and trying again every few seconds.";
  }
}

// Clears stale errors so the next read belongs to the call in between.
inline void ClearALError() { alGetError(); }

bool CheckALError(const char* what) {
  // Reading the error also resets it, so a second read would not find it again.
  const ALenum error = alGetError();
  if (error == AL_NO_ERROR) return true;
  g_stlog.E(kTag, "%s error: %d", what, error);
  return false;
}

}  // namespace

ALenum GetFormat(int channels) {
  switch (channels) {
    case 1: return AL_FORMAT_MONO16;
    case 2: return AL_FORMAT_STEREO16;
    default: CHECK_MSG(false, "channel count %d is not support", channels);
  }
  return AL_NONE;
}

ALAudioRender::~ALAudioRender() { CHECK_MSG(!configured_, "ALAudioRender not released"); }

// Asks for the name of the default device without opening it, so a true result does not promise
// that Configure will succeed.
bool ALAudioRender::IsDeviceAvailable() {
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") != ALC_TRUE) {
    g_stlog.I(kTag, "ALC_ENUMERATION_EXT not exists.");
    return false;
  }
  const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
  return name && name[0] != '\0';
}

bool ALAudioRender::SoundDeviceMissing() { return g_deviceMissing; }

int ALAudioRender::DeviceOpenAttempts() { return g_openAttempts; }

int ALAudioRender::Configure(int channels, int sampleRate) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Stored even if the device fails to open, because Play may open it later and DoPlay needs both
  // values.
  channels_ = channels;
  sampleRate_ = sampleRate;
  // Only the first failure of the process says more than the one line.
  const bool report = reportFailures_ && !g_deviceMissing;
  reportFailures_ = false;
  // An explicit call tries at once, whatever wait an earlier failure has set; the length of the
  // next wait is kept.
  nextAttempt_ = {};
  return TryConfigureDevice(report) ? 0 : -1;
}

// Repeated failures set waits of 2, 4, 8, 16 and then 30 seconds, since doubling 16 gives 32,
// which is capped. The wait counts from the start of the attempt, and a success puts it back to 2
// seconds.
bool ALAudioRender::TryConfigureDevice(bool report) {
  if (configured_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextAttempt_) return false;
  if (ConfigureDevice(report)) {
    retryWait_ = kFirstRetry;
    NoteDeviceState(true);
    return true;
  }
  NoteDeviceState(false);
  nextAttempt_ = now + retryWait_;
  retryWait_ = std::min(retryWait_ * 2, kLongestRetry);
  return false;
}

bool ALAudioRender::ConfigureDevice(bool report) {
  if (configured_) return true;
  ++g_openAttempts;
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") != ALC_TRUE) {
    if (report) LOG(ERROR) << "ALC_ENUMERATION_EXT not exists.";
    return false;
  }
  ClearALError();
  ALCdevice* device = alcOpenDevice(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER));
  if (!device) {
    if (report) {
      const ALenum error = alGetError();
      if (error != AL_NO_ERROR) g_stlog.E(kTag, "%s error: %d", "open device", error);
      LOG(ERROR) << "Open device failed";
    }
    return false;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    if (report) LOG(ERROR) << "Create openal context failed";
    return false;
  }
  // The al calls below act on the current context, so this must come before the source and the
  // buffers are generated.
  alcMakeContextCurrent(context);
  device_ = device;
  context_ = context;
  alGenSources(1, &source_);
  alSourcef(source_, AL_GAIN, 1.0f);
  alSource3f(source_, AL_POSITION, 0.f, 0.f, 0.f);
  alGenBuffers(kBufferCount, buffers_);
  freeBuffers_.clear();
  freeBuffers_.insert(buffers_, buffers_ + kBufferCount);
  // Set last, so that configured() does not report true before the source and buffers have been
  // generated.
  configured_.exchange(true);
  return true;
}

void ALAudioRender::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (configured_) alSourcePlay(source_);
  // Remembered without a device too, so that Play can start the source once a device opens.
  playing_ = true;
}

void ALAudioRender::Pause() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (configured_) alSourcePause(source_);
  playing_ = false;
}

void ALAudioRender::Flush() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!configured_) return;
  ClearALError();
  // Rewinding takes the source out of the playing or paused state, in which OpenAL refuses to
  // change AL_BUFFER. Setting buffer 0 then empties the queue, and the set ignores names that were
  // already free.
  alSourceRewind(source_);
  CheckALError("Rewind");
  ClearALError();
  alSourcei(source_, AL_BUFFER, 0);
  CheckALError("alSourcei AL_BUFFER 0");
  freeBuffers_.insert(buffers_, buffers_ + kBufferCount);
}

// Takes things down in order of dependence: the source lets go of its buffers before they are
// deleted, and the context goes before its device. A second call returns early. The gain, the
// playing flag and the audio parameters stay, so Play can open the device again.
void ALAudioRender::Release() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!configured_) return;
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  ClearALError();
  alDeleteSources(1, &source_);
  CheckALError("delete source");
  ClearALError();
  alDeleteBuffers(kBufferCount, buffers_);
  CheckALError("delete buffers");
  source_ = 0;
  std::memset(buffers_, 0, sizeof buffers_);
  // The deleted names must not come back as free buffers: a later
  // configuration generates new ones.
  freeBuffers_.clear();
  if (context_) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(device_);
    device_ = nullptr;
  }
  configured_.exchange(false);
  g_stlog.I(kTag, "released");
}

void ALAudioRender::Play(const unsigned char* data, int size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!configured_) {
    // Without a device the buffer is dropped; the device is tried again
    // only once the wait after the last failure has passed.
    if (!TryConfigureDevice(false)) return;
    // A newly generated source is not playing and has gain 1, so the remembered state is applied
    // again. Both calls take the lock a second time, which the recursive mutex allows.
    if (playing_) Start();
    if (gain_ != 1.0) SetGain(gain_);
  }
  if (!DoPlay(data, size)) Release();
}

bool ALAudioRender::DoPlay(const unsigned char* data, int size) {
  CHECK_EQ(configured_, true);
  // The first size is kept across Flush and Release. As an example, 3840 bytes at 48000 Hz stereo
  // are 3840 * 1000000 / 192000 = 20000 microseconds; the product exceeds 32 bits, hence int64_t.
  if (bufferSize_ == 0) {
    bufferSize_ = size;
    // A rate or channel count of 0 is refused further on, not divided by.
    const int64_t bytesPerSecond = static_cast<int64_t>(sampleRate_) * channels_ * 2;
    bufferDurationUs_ =
        bytesPerSecond > 0 ? static_cast<uint32_t>(static_cast<int64_t>(size) * 1000000 / bytesPerSecond) : 0;
    g_stlog.I(kTag, "buffer duration %d microseconds", static_cast<int>(bufferDurationUs_));
  }
  if (size < bufferSize_) {
    g_stlog.I(kTag, "buffer size smaller than first one, assume it's the last buffer");
    silenceBuffer_.assign(static_cast<size_t>(bufferSize_), 0);
    if (size > 0) std::memcpy(silenceBuffer_.data(), data, static_cast<size_t>(size));
    data = silenceBuffer_.data();
    size = bufferSize_;
  } else if (size > bufferSize_) {
    g_stlog.E(kTag, "buffer size changed: %d=>%d", bufferSize_, size);
    // The oversized buffer is dropped, but true is returned because false would make Play release
    // the device.
    return true;
  }

  ALuint buffer = 0;
  if (!freeBuffers_.empty()) {
    buffer = *freeBuffers_.begin();
    freeBuffers_.erase(freeBuffers_.begin());
  } else {
    // With no free name left, poll every 5 ms until the source has played a buffer. After 500 ms
    // without one, the false return leads Play to release the device.
    const auto start = std::chrono::steady_clock::now();
    ALint processed = 0;
    for (;;) {
      ClearALError();
      alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
      if (!CheckALError("check processed source")) return false;
      if (processed > 0) break;
      if (std::chrono::steady_clock::now() - start > std::chrono::nanoseconds(500000000)) {
        LOG(ERROR) << "timed out to wait processed buffer";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ClearALError();
    // Gives back the name of the oldest played buffer, which is refilled right away without
    // passing through freeBuffers_.
    alSourceUnqueueBuffers(source_, 1, &buffer);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
      g_stlog.E(kTag, "unqueue buffer met error: %d", error);
      return false;
    }
  }

  ClearALError();
  alBufferData(buffer, GetFormat(channels_), data, size, sampleRate_);
  if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
    g_stlog.E(kTag, "buffer data error: %d", error);
    // The name is now neither free nor queued, but Release, which follows in Play, deletes by
    // buffers_ and so still covers it.
    return false;
  }
  ClearALError();
  alSourceQueueBuffers(source_, 1, &buffer);
  if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
    g_stlog.E(kTag, "queue buffer error: %d", error);
    return false;
  }
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // A source stops by itself when its queue runs out, and queueing a buffer does not start it
  // again.
  if (state != AL_PLAYING) alSourcePlay(source_);
  return true;
}

int ALAudioRender::GetLantencyUs() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!configured_) return 0;
  ALint processed = 0;
  ClearALError();
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
    g_stlog.E(kTag, "get buffer processed met error: %d", error);
    return 0;
  }
  // Of four buffers, those not free are queued, and the processed ones among them have been heard.
  // With 1 free and 1 processed, 2 remain, or 40000 microseconds at 20000 each; a partly played
  // buffer counts in full.
  const int bufferProcessing = kBufferCount - static_cast<int>(freeBuffers_.size()) - processed;
  CHECK_OP(bufferProcessing, 0, >=);
  return static_cast<int>(bufferDurationUs_) * bufferProcessing;
}

void ALAudioRender::SetGain(double gain) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Kept for a device that opens later, when Play applies it.
  gain_ = gain;
  if (!configured_) return;
  ClearALError();
  alSourcef(source_, AL_GAIN, static_cast<float>(gain));
  CheckALError("alSourcef AL_GAIN");
}

double ALAudioRender::GetGain() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!configured_) return gain_;
  ALfloat gain = 0.f;
  ClearALError();
  alGetSourcef(source_, AL_GAIN, &gain);
  CheckALError("alGetSourcef AL_GAIN");
  // OpenAL holds the gain as a float, so the result can differ slightly from the double given to
  // SetGain.
  return gain;
}

}  // namespace kor
