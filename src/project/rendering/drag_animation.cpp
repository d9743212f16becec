/*
 * Holds a camera at its starting values, then blends it linearly to a target as playback time
 * passes. Advance adds up the time, and GetValue turns the sum into a camera until kEndMs, when it
 * returns false. The state goes from idle through armed to running; it and the pause flag are
 * atomic, while the clock and both cameras share one mutex.
 */
#include "project/rendering/drag_animation.h"

#include "key_frame/spherical_render_info.h"

namespace atelier {

DragCamera DragCamera::Of(const SphericalRenderInfo& info) { return {info.pan, info.tilt, info.distance, info.fov}; }

DragAnimation::DragAnimation(int64_t timeMs, bool keyframeAhead, bool playing)
    : paused_(!playing), state_(keyframeAhead ? kArmed : kIdle), lastTimeMs_(timeMs) {}

void DragAnimation::Advance(int64_t timeMs) {
  const int32_t state = state_.load();
  if (state == kIdle || paused_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A jump back adds nothing: after 500, a time of 300 adds 0 and 340 then adds 40.
    if (timeMs > lastTimeMs_) elapsedMs_ += timeMs - lastTimeMs_;
    lastTimeMs_ = timeMs;
  }
  int32_t armed = kArmed;
  state_.compare_exchange_strong(armed, kRunning);
}

bool DragAnimation::SetPlaying(bool playing) {
  bool skipped = false;
  // Starting playback while armed goes straight to the blend.
  if (playing && state_.load() == kArmed) {
    SkipHold();
    skipped = true;
  }
  paused_.store(!playing);
  return skipped;
}

bool DragAnimation::Arm(bool keyframeAhead) {
  if (keyframeAhead) {
    int32_t idle = kIdle;
    if (state_.compare_exchange_strong(idle, kArmed)) {
      SkipHold();
      return true;
    }
    // The failed exchange has stored the actual state in idle, which tells running from already
    // armed.
    return idle == kRunning;
  }
  int32_t armed = kArmed;
  state_.compare_exchange_strong(armed, kIdle);
  return false;
}

void DragAnimation::SkipHold() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (elapsedMs_ < kHoldMs) elapsedMs_ = kHoldMs;
}

void DragAnimation::SetFrom(const DragCamera& camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  elapsedMs_ = 0;
  from_ = camera;
}

void DragAnimation::SetTarget(const DragCamera& camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  to_ = camera;
}

int64_t DragAnimation::Elapsed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return elapsedMs_;
}

bool DragAnimation::GetValue(DragCamera& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.load() == kIdle || elapsedMs_ < kHoldMs) {
    out = from_;
    return true;
  }
  if (elapsedMs_ >= kEndMs) return false;
  // Runs from 0 at the end of the hold towards 1; at 0.5, pan 10 to 20 gives 15.
  const double t = double(elapsedMs_ - kHoldMs) / double(kBlendMs);
  out.pan = from_.pan + (to_.pan - from_.pan) * t;
  out.tilt = from_.tilt + (to_.tilt - from_.tilt) * t;
  out.distance = from_.distance + (to_.distance - from_.distance) * t;
  out.fov = from_.fov + (to_.fov - from_.fov) * t;
  return true;
}

}  // namespace atelier
