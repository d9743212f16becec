#pragma once

// The way back from a user's camera gesture to the keyframe path: the
// user's view is held for 1000 ms of play time, then blended linearly over
// 2000 ms to the keyframe camera at the blend's end; after 3000 ms the
// animation is over and the keyframes lead again. Without a keyframe ahead
// of the play time the view is held until one lies ahead. While the
// preview is paused the play time stands still, and so does the animation.
//
//   auto drag = std::make_shared<DragAnimation>(now, model.HasKeyframeAfter(now), playing);
//   drag->SetTarget(DragCamera::Of(model.GetCameraTransform(now - drag->Elapsed() + 3000)));
//   drag->SetFrom(userView);
//   ... each frame: drag->Advance(frameTime); if (!drag->GetValue(camera)) drop it;
//
// Threads: SetPlaying runs on the GUI thread, everything else on the render
// thread; state and paused are atomics, the times and cameras sit under
// the animation's own mutex.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace atelier {

struct SphericalRenderInfo;

// pan and tilt in radians, the distance, fov in radians.
struct DragCamera {
  double pan = 0.0;
  double tilt = 0.0;
  double distance = 0.0;
  double fov = 0.0;

  static DragCamera Of(const SphericalRenderInfo& info);
};

class DragAnimation {
 public:
  enum State : int32_t { kIdle = 0, kRunning = 1, kArmed = 2 };
  static constexpr int64_t kHoldMs = 1000;
  static constexpr int64_t kBlendMs = 2000;
  static constexpr int64_t kEndMs = 3000;

  DragAnimation(int64_t timeMs, bool keyframeAhead, bool playing);
  virtual ~DragAnimation() = default;

  // Play time moves on; only forward steps add to the elapsed time.
  void Advance(int64_t timeMs);
  // True when play resumed while armed: the hold is skipped and the caller
  // should take a new target.
  bool SetPlaying(bool playing);
  // True when the target should be refreshed (a keyframe lies ahead and the
  // animation runs or was just armed).
  bool Arm(bool keyframeAhead);
  void SkipHold();
  // The user's latest view; the hold starts again.
  void SetFrom(const DragCamera& camera);
  void SetTarget(const DragCamera& camera);
  // The camera for now; false once the animation has ended.
  virtual bool GetValue(DragCamera& out);

  int32_t GetState() const { return state_.load(); }
  bool IsPaused() const { return paused_.load(); }
  int64_t Elapsed() const;

 private:
  std::atomic<bool> paused_;
  std::atomic<int32_t> state_;
  mutable std::mutex mutex_;
  int64_t lastTimeMs_;
  int64_t elapsedMs_ = 0;
  DragCamera from_;
  DragCamera to_;
};

}  // namespace atelier
