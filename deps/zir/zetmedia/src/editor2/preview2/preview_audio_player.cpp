/*
 * Cuts 16-bit audio into buffers of one size and writes each to the audio render when the media
 * clock comes near its time. EnqueueSample fills the buffers and queues the full ones; a feeder
 * thread takes them out, waits, drops late ones and records what it played. Flush and SetClock
 * first park that thread, so it holds neither a buffer nor the old clock while they work. Where
 * both mutexes are held, mutex_ is taken before renderMutex_; keep that order to avoid a deadlock.
 */
#include "editor2/preview2/preview_audio_player.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "av_toolbox/audio/al_audio_render.h"
#include "editor2/preview2/private/sample_fields.h"
#include "llog/llog.h"

namespace kor {

using preview_fields::SampleTimeMs;

namespace {

// Never write more than this much media time ahead of the clock.
constexpr double kMaxLeadMs = 100.0;
// Poll of a stopped or missing clock. A buffer that is due when the clock
// starts is written this late at most, and everything after it follows.
constexpr double kStoppedClockPollMs = 1.0;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

PreviewAudioPlayer::PreviewAudioPlayer(PlayClock* clock, RenderFactory factory) : clock_(clock) {
  render_ = factory ? factory() : std::make_shared<ALAudioRender>();
  CHECK(render_ != nullptr);
  render_->Configure(channels_, sampleRate_);
  LOG(INFO) << "audio player create: " << this;
  // Started last, since the loop uses the render and the clock at once.
  feeder_ = std::thread([this] { FeedingLoop(); });
}

PreviewAudioPlayer::~PreviewAudioPlayer() { Release(); }

void PreviewAudioPlayer::StartPlay() {
  LOG(INFO) << "start play";
  // A second StartPlay fails this check.
  CHECK_NE(started_.load(), true);
  started_ = true;
  std::lock_guard<std::mutex> lock(renderMutex_);
  if (render_) render_->Start();
}

// A buffer may span samples: a partly filled one stays in current_ until the next call completes
// it, and reaches the feeder only when full. current_ is filled without the mutex, so calls must
// not overlap each other or a Flush.
std::shared_ptr<Error> PreviewAudioPlayer::EnqueueSample(const std::shared_ptr<MixedAudioSample>& mixed) {
  const auto& sample = mixed->sample;
  const auto frame = sample->GetFrame();
  CHECK(frame->sample_rate == sampleRate_);
  CHECK(frame->ch_layout.nb_channels == channels_);
  CHECK(frame->format == AV_SAMPLE_FMT_S16);
  const auto& meta = *sample->GetMeta();
  const int total = frame->nb_samples * channels_ * 2;
  int offset = 0;
  while (offset < total) {
    if (!current_) {
      current_ = std::make_shared<AudioData>();
      current_->data.assign(bufferBytes_, 0);
      current_->sourceMetas = mixed->inputMetas;
      // The time, metas and mute flag come from the sample that supplies the first byte. With 4
      // bytes per frame at 44100 Hz, offset 1764 is 441 frames, so 10 ms after the sample's time.
      current_->timeMs = offset * 1000.0 / bytesPerFrame_ / sampleRate_ + SampleTimeMs(meta);
      const auto mute = meta.attributes.find("isMuteAudioData");
      current_->mute = mute != meta.attributes.end() && kor::any_cast<bool>(mute->second);
    }
    const int n = std::min(total - offset, bufferBytes_ - current_->filled);
    std::memcpy(current_->data.data() + current_->filled, frame->data[0] + offset, n);
    current_->filled += n;
    if (current_->filled == bufferBytes_) {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(current_));
      current_.reset();
      cond_.notify_all();
    }
    offset += n;
  }
  CHECK(offset == frame->nb_samples * frame->ch_layout.nb_channels * 2);
  return nullptr;
}

// Runs the work with mutex_ held and the feeder parked, so the work must not lock mutex_ itself.
// The lock is let go between polls because the feeder needs it to set parked_.
template <typename Work>
void PreviewAudioPlayer::Parked(Work work) {
  std::unique_lock<std::mutex> lock(mutex_);
  pauseRequested_ = true;
  cond_.notify_all();
  while (!parked_) {
    lock.unlock();
    SleepMs(1);
    lock.lock();
  }
  work();
  pauseRequested_ = false;
  cond_.notify_all();
}

void PreviewAudioPlayer::Flush() {
  Parked([this] {
    queue_.clear();
    current_.reset();
    std::lock_guard<std::mutex> renderLock(renderMutex_);
    if (render_) render_->Flush();
  });
}

void PreviewAudioPlayer::SetClock(PlayClock* clock) {
  Parked([this, clock] { clock_ = clock; });
}

void PreviewAudioPlayer::SetVolume(double volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> renderLock(renderMutex_);
  if (render_) render_->SetGain(volume);
  savedVolume_ = volume;
}

double PreviewAudioPlayer::GetVolume() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> renderLock(renderMutex_);
  // After Release there is no render, so the saved volume is the answer.
  return render_ ? render_->GetGain() : savedVolume_;
}

void PreviewAudioPlayer::SetMute(bool mute) {
  LOG(INFO) << "setMute: " << (mute ? "yes" : "no");
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) return;
  std::lock_guard<std::mutex> renderLock(renderMutex_);
  if (!render_) return;
  if (mute) {
    savedVolume_ = render_->GetGain();
    render_->SetGain(0.0);
  } else {
    render_->SetGain(savedVolume_);
  }
}

PreviewAudioPlayer::PlaybackInfo PreviewAudioPlayer::GetPlaybackInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  PlaybackInfo info;
  info.mediaTimeMs = lastPlayedTime_;
  info.sources = playedSources_;
  return info;
}

bool PreviewAudioPlayer::IsQueueEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

void PreviewAudioPlayer::Release() {
  LOG(INFO) << "audio player release: " << this;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (released_) return;
    released_ = true;
    cond_.notify_all();
  }
  // Joined without mutex_, which the feeder needs to see released_. The render is released only
  // afterwards, when nothing can still be writing to it.
  if (feeder_.joinable()) feeder_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> renderLock(renderMutex_);
  if (render_) render_->Release();
  render_.reset();
}

// True only if the full time passed without a release or a pause request. Other wake-ups, such as
// a newly queued buffer, go on waiting for the same deadline.
bool PreviewAudioPlayer::WaitMs(double ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(std::llround(ms * 1000));
  std::unique_lock<std::mutex> lock(mutex_);
  if (released_) return false;
  while (!pauseRequested_) {
    if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    if (released_) break;
  }
  return !released_ && !pauseRequested_;
}

void PreviewAudioPlayer::FeedingLoop() {
  LOG(INFO) << "audio player feeding thread start";
  std::shared_ptr<AudioData> buffer;
  // How late a buffer may be and still play. After a drop it falls to 0, so the feeder skips all
  // late buffers in one go; it returns to 100 once a buffer lies ahead of the clock.
  double tolerance = kMaxLeadMs;
  for (;;) {
    PlayClock* clock = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (released_) {
        // Stays set after the thread ends, so a later Flush or SetClock doesn't wait forever.
        parked_ = true;
        break;
      }
      if (pauseRequested_) {
        // This buffer has already left the queue, so clearing the queue alone would let it play
        // after a Flush.
        buffer.reset();
        parked_ = true;
        // Parked: woken at once when the parking caller is done.
        cond_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !pauseRequested_ || released_; });
        continue;
      }
      parked_ = false;
      if (!buffer) {
        cond_.wait(lock, [this] { return !queue_.empty() || released_ || pauseRequested_; });
        if (released_ || pauseRequested_) continue;
        buffer = queue_.front();
        queue_.pop_front();
      }
      clock = clock_;
    }

    if (!clock || !clock->IsRunning()) {
      WaitMs(kStoppedClockPollMs);
      continue;
    }
    const double now = clock->GetTime();
    const double rate = clock->GetRate();
    const double t = buffer->timeMs;
    // At clock 1150 a buffer for 1000 is 150 ms late and dropped; the next, for 1020, then goes
    // too, as the tolerance is now 0.
    if (now > t + tolerance) {
      if (rate <= 1.0 && !buffer->mute) {
        LOG(INFO) << "audio buffer delayed " << (now - t) << "ms, dropped" << ", buffer time: " << t;
      }
      buffer.reset();
      tolerance = 0;
      continue;
    }
    if (t > now) {
      tolerance = kMaxLeadMs;
      // The render still holds this much audio, in media time at the rate:
      // writing that much early makes the buffer start on time.
      double queuedMs = 0;
      {
        std::lock_guard<std::mutex> renderLock(renderMutex_);
        if (render_) queuedMs = render_->GetLantencyUs() / 1000.0 * rate;
      }
      // For a buffer at 1000 with 60 ms still in the render, this is 940 at rate 1; at rate 2 the
      // 120 ms of media are capped to 100, giving 900.
      const double writeAt = t - std::min(std::max(queuedMs, 0.0), kMaxLeadMs);
      if (writeAt > now) {
        // Media time divided by the rate is real time: 80 ms ahead at rate 2 is a 40 ms wait. It
        // is slept in steps of at most 10 ms, with the clock read again after each, so a seek or
        // rate change is soon noticed.
        const double w = (writeAt - now) / rate;
        if (!WaitMs(std::min(w, 10.0))) continue;
        if (w > 10.0) continue;
      }
    }
    {
      std::lock_guard<std::mutex> renderLock(renderMutex_);
      if (render_) render_->Play(buffer->data.data(), buffer->filled);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastPlayedTime_ = t;
    for (const auto& m : buffer->sourceMetas) {
      // Keyed by name, so a source's newer position replaces its older one.
      if (m) playedSources_[m->name] = {m->name, m->clipIndex, m->srcTimeMs};
    }
    buffer.reset();
  }
  LOG(INFO) << "audio player feeding thread end";
}

}  // namespace kor
