/*
 * Works out media time from a start stamp, a base and the total time spent paused, all under one
 * mutex. Setting the time or the rate re-bases these values rather than adjusting them. The
 * methods ending in Locked expect the mutex to be held, as it is not recursive.
 */
#include "editor2/preview2/play_clock.h"

#include <chrono>
#include <cmath>

#include "llog/llog.h"

namespace kor {
namespace {

// 12.3456 ms becomes 12346 microseconds, so 12346000 ns.
int64_t MsToWholeMicrosNs(double ms) { return std::llround(ms * 1000.0) * 1000; }

}  // namespace

int64_t PlayClock::SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PlayClock::PlayClock(NowFunction now) : now_(now ? std::move(now) : NowFunction(&PlayClock::SteadyNowNs)) {}

double PlayClock::GetTimeLocked() {
  if (!started_) return 0.0;
  // Started at base 1000 ms with rate 2, after 500 ms of which 100 were paused, this gives 400 * 2
  // + 1000 = 1800 ms.
  const int64_t elapsed = (paused_ ? pauseStamp_ : now_()) - pausedTotal_ - startStamp_;
  const double t = static_cast<double>(elapsed) * rate_ + static_cast<double>(base_);
  return static_cast<double>(static_cast<int64_t>(t / 1000.0)) / 1000.0;
}

void PlayClock::SetTimeLocked(double ms) {
  if (!started_) return;
  const int64_t now = now_();
  startStamp_ = now;
  base_ = MsToWholeMicrosNs(ms);
  pausedTotal_ = 0;
  // Moving the pause stamp as well makes the elapsed time 0, so a paused clock reads the new time.
  if (paused_) pauseStamp_ = now;
}

double PlayClock::GetTime() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  return GetTimeLocked();
}

void PlayClock::SetTime(double ms) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  SetTimeLocked(ms);
}

void PlayClock::Reset() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  started_ = false;
  paused_ = false;
  pausedTotal_ = 0;
  pauseStamp_ = startStamp_ = now_();
  base_ = 0;
}

void PlayClock::SetRate(double rate) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  // Waits divide media distances by the rate.
  if (!(rate > 0) || !std::isfinite(rate)) {
    LOG(WARNING) << "refuse play rate " << rate << ", keep " << rate_;
    return;
  }
  // Read at the old rate, before it changes; otherwise 10 s played at rate 1 would jump to 20 s on
  // a switch to 2.
  const double t = GetTimeLocked();
  rate_ = rate;
  if (started_) SetTimeLocked(t);
}

double PlayClock::GetRate() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  return rate_;
}

void PlayClock::Pause() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  // A second Pause must not move the stamp, or the time since the first would count as played.
  if (started_ && !paused_) {
    pauseStamp_ = now_();
    paused_ = true;
  }
}

void PlayClock::Start(double ms) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  if (!started_) {
    startStamp_ = now_();
    base_ = MsToWholeMicrosNs(ms);
    pausedTotal_ = 0;
    started_ = true;
    paused_ = false;
  } else if (paused_) {
    paused_ = false;
    pausedTotal_ += now_() - pauseStamp_;
  }
}

int PlayClock::GetState() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  return state_;
}

void PlayClock::SetState(const int& state) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  state_ = state;
}

bool PlayClock::IsRunning() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  return started_ && !paused_;
}

}  // namespace kor
