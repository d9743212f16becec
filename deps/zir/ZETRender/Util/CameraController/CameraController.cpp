/*
 * Turns input events and frame ticks into changes of the yaw, pitch, distance and fov held by the
 * base class, which it runs in angles mode. OnInputEvent applies drags, keys, wheel and pinches at
 * once, while flings, the spring back after a pinch and animated mode changes are only started
 * there and advanced by OnFrame. Both hold the mutex while they touch state and release it around
 * filters, frame tasks and the view callback, so that these can call the locking methods. Limits
 * come from the current view mode; pinches may overshoot them until the fingers lift.
 */
#include "Util/CameraController/CameraController.h"

#include <cfloat>
#include <cmath>

#include "Core/Log.h"
#include "Input/Key.h"
#include "llog/llog.h"

namespace zetrender {
namespace {
constexpr float kPi = 3.1415927f;
constexpr float kDeg95 = 1.6580628f;
constexpr float kDeg75 = 1.3089969f;
constexpr float kDeg90 = 1.5707964f;
constexpr float kDeg137 = 2.3911011f;
constexpr float kDeg50 = 0.87266463f;
constexpr float kDeg140 = 2.4434609f;
constexpr float kDeg150 = 2.6179938f;
constexpr float kKeypadTurn = 0.087266463f;  // 5 degrees
constexpr float kKeyDistanceStep = 0.0125f;
constexpr float kFlingMaxVelocity = 4000.0f;
constexpr float kFlingBound = 100000.0f;
constexpr int64_t kSpringBackDuration = 300000;
constexpr int64_t kModeAnimationDuration = 1000000;

// Takes fov before pitch, while the SphereViewMode constructor takes pitch before fov; both are
// plain floats, so a swap compiles silently. Presets leave the pitch unbounded and share a lower
// fov limit of 50 degrees.
SphereViewMode Preset(int type, float fov, float pitch, float distance, float fovMax, float distanceMin,
                      float distanceMax, bool animate) {
  SphereViewMode m(pitch, fov, distance, -FLT_MAX, kDeg50, distanceMin, FLT_MAX, fovMax, distanceMax, animate);
  m.SetType(type);
  return m;
}

// A pinch moves a value between lower·min and upper·max; a range that
// starts at 0 or has no width cannot be scaled and keeps the value.
float PinchValue(float current, float start, float z, const SphereViewLimits::Range& r, float upper, float lower) {
  if (r.min == 0.0f || std::fabs(r.max - r.min) <= 1e-6f) return current;
  const float hi = upper * r.max;
  const float lo = lower * r.min;
  // Spreading the fingers makes z positive and lowers the value. For a fov range of 50 to 140
  // degrees with factors 0.4 and 1.05 the bounds are 20 and 147 degrees. Doubling the finger
  // distance gives z = 0.1155 and takes about 0.85 off the start value, so 1.309 becomes 0.46.
  return std::min(std::max(start - z * hi / lo, lo), hi);
}

// The bounds themselves count as inside, and so does NaN, since both comparisons fail.
bool Outside(float v, const SphereViewLimits::Range& r) { return v < r.min || v > r.max; }
}  // namespace

// Free pitch, but fov and distance fixed to one value each, so clamping to these limits allows no
// zoom.
SphereViewLimits::SphereViewLimits()
    : pitch{-FLT_MAX, FLT_MAX}, fov{kDeg95, kDeg95}, distance{0.0f, 0.0f}, fourth{FLT_MIN, FLT_MAX} {}

SphereViewLimits::SphereViewLimits(float pitchMin, float pitchMax, float fovMin, float fovMax, float distanceMin,
                                   float distanceMax, float fourthMin, float fourthMax)
    : pitch{pitchMin, pitchMax},
      fov{fovMin, fovMax},
      distance{distanceMin, distanceMax},
      fourth{fourthMin, fourthMax} {}

SphereViewMode::SphereViewMode()
    : fov_(kDeg95), viewAngle_(0.0f), limits_(), animate_(false), type_(kCustomType) {}

SphereViewMode::SphereViewMode(float pitch, float fov, float distance, float pitchMin, float fovMin,
                               float distanceMin, float pitchMax, float fovMax, float distanceMax, bool animate)
    : fov_(fov),
      viewAngle_(0.0f, pitch, 0.0f, distance),
      limits_(pitchMin, pitchMax, fovMin, fovMax, distanceMin, distanceMax, FLT_MIN, FLT_MAX),
      animate_(animate),
      type_(kCustomType) {}

SphereViewMode SphereViewMode::MakeDefaultMode(bool animate) {
  return Preset(0, kDeg75, 0.0f, 0.6f, kDeg140, 0.01f, 1.8f, animate);
}

SphereViewMode SphereViewMode::MakeCentreMode(bool animate) {
  // The distance range is 0 to 0, so wheel and pinch leave the distance alone here and change just
  // the fov.
  return Preset(1, kDeg90, 0.0f, 0.0f, kDeg140, 0.0f, 0.0f, animate);
}

SphereViewMode SphereViewMode::MakeTopDownMode(bool animate) {
  return Preset(2, kDeg137, -kDeg90, 1.0f, kDeg150, 0.01f, 1.8f, animate);
}

SphereViewMode SphereViewMode::MakeOutsideMode(bool animate) {
  return Preset(3, kDeg75, 0.0f, 1.8f, kDeg140, 0.01f, 1.8f, animate);
}

SphereViewMode SphereViewMode::OfType(int type, bool animate) {
  switch (type) {
    case 0: return MakeDefaultMode(animate);
    case 1: return MakeCentreMode(animate);
    case 2: return MakeTopDownMode(animate);
    case 3: return MakeOutsideMode(animate);
    default: break;
  }
  CHECK(false) << "Unknown mode: " << type;
  return MakeDefaultMode(animate);
}

CameraController::CameraController(const SphereViewMode& mode)
    : BaseCameraController(kAnglesMode), limits_(mode.GetLimits()), modeType_(mode.GetType()) {
  // The limits are not applied to the starting values; a mode is expected to bring a view that
  // fits its own range.
  const glm::vec4 a = mode.GetViewAngle();
  SetViewAngle(a.x, a.y, a.z, a.w);
  SetFov(mode.GetFov());
  if (mode.GetType() == SphereViewMode::kCustomType) customMode_ = std::make_shared<SphereViewMode>(mode);
}

CameraController::~CameraController() = default;

void CameraController::SetClock(std::function<int64_t()> clock) {
  // Kept as a member as well, because StopAnimations replaces the two animators with new ones that
  // need the clock again.
  clock_ = std::move(clock);
  fling_.SetClock(clock_);
  zoomAnimation_.SetClock(clock_);
  viewAnimation_.SetClock(clock_);
}

void CameraController::ApplySphereViewMode(const SphereViewMode& mode, bool applyYaw) {
  modeType_ = mode.GetType();
  // The latest custom mode is remembered so that NextViewMode can come back to it after the
  // presets.
  if (mode.GetType() == SphereViewMode::kCustomType) customMode_ = std::make_shared<SphereViewMode>(mode);
  // The new limits hold from here on, even while an animation is still on its way; OnFrame does
  // not clamp animated values.
  limits_ = mode.GetLimits();
  const glm::vec4 a = mode.GetViewAngle();
  if (!mode.GetAnimate()) {
    if (applyYaw) SetYaw(a.x);
    SetPitch(a.y);
    SetDistance(a.w);
    SetFov(mode.GetFov());
    return;
  }
  // Without applyYaw the current yaw is also the target, so the user keeps facing the same way
  // while the other values move.
  const ViewValue target(applyYaw ? a.x : GetYaw(), a.y, a.w, mode.GetFov());
  viewAnimation_.BeginWith(0.0f, GetAnimatedView());
  viewAnimation_.Keyframe(1.0f, target, Oryol::Ptr<Oryol::TimeInterpolator>(new Oryol::AccelerateDecelerateInterpolator()));
  viewAnimation_.SetDuration(kModeAnimationDuration);
  viewAnimation_.Start();
}

void CameraController::StopAnimations() {
  fling_.Reset();
  // Assigning fresh animators drops their keyframes and running state, and with them the clock,
  // which is set again below.
  zoomAnimation_ = ZoomAnimation();
  viewAnimation_ = ViewAnimation();
  zoomAnimation_.SetClock(clock_);
  viewAnimation_.SetClock(clock_);
}

void CameraController::JumpToView(const ViewValue& view) {
  // Must come first: an animation left running would overwrite the new view on the next frame.
  StopAnimations();
  SetYaw(std::get<0>(view));
  SetPitch(std::get<1>(view));
  SetDistance(std::get<2>(view));
  SetFov(std::get<3>(view));
}

CameraController::ViewValue CameraController::GetAnimatedView() const {
  return ViewValue(GetYaw(), GetPitch(), GetDistance(), GetFov());
}

void CameraController::ReplaceViewAnimation(const ViewAnimation& animation) {
  StopAnimations();
  viewAnimation_ = animation;
  // With no clock of its own, the controller leaves the one in the given animation untouched.
  if (clock_) viewAnimation_.SetClock(clock_);
}

void CameraController::SetViewChangedCallback(ViewChangedCallback callback) {
  Guard lock(Mutex());
  viewChanged_ = std::move(callback);
}

void CameraController::ClearViewChangedCallback() {
  Guard lock(Mutex());
  viewChanged_ = nullptr;
}

void CameraController::SetEventFilter(EventFilter filter) {
  Guard lock(Mutex());
  eventFilter_ = std::move(filter);
}

void CameraController::ClearEventFilter() {
  Guard lock(Mutex());
  eventFilter_ = nullptr;
}

unsigned CameraController::AddFrameTask(std::function<void()> task) {
  Guard lock(Mutex());
  // Ids start at 0, so 0 is a valid id and cannot stand for "no task".
  const unsigned id = nextTaskId_++;
  frameTasks_.emplace_back(id, std::move(task));
  return id;
}

void CameraController::RemoveFrameTask(unsigned id) {
  Guard lock(Mutex());
  // An unknown id is ignored. A task removed while OnFrame is running its copy of the list can
  // still be called once in that frame.
  for (auto it = frameTasks_.begin(); it != frameTasks_.end(); ++it) {
    if (it->first == id) {
      frameTasks_.erase(it);
      return;
    }
  }
}

// Scales the turn with the angle of the sphere in view, so a drag moves the picture at a similar
// pace at different zooms. For distance 0.6 and fov 75 degrees about 2.06 radians are seen against
// a reference of 2.79, giving roughly 0.0015 per unit of movement.
float CameraController::CameraDragSensitivity() const {
  // The visible angle of the sphere at fov 90 degrees and distance 0.8125.
  static const float kReference = 2.0f * (std::asin(std::sin(kPi / 4.0f) * 0.8125f) + kPi / 4.0f);
  const float half = GetFov() / 2.0f;
  float seen = 2.0f * (std::asin(GetDistance() * std::sin(half)) + half);
  // asin has no result once the edge of the view misses the sphere, as at distance 1.8 with fov 75
  // degrees, where its argument is about 1.096. Half a turn is then used.
  if (std::isnan(seen)) seen = kPi;
  return seen / kReference * 0.002f;
}

void CameraController::OnInputEvent(const Oryol::InputEvent& event) {
  Guard lock(Mutex());
  // During the spring back input is dropped, so no gesture works against the zoom animation.
  if (!active_ || zoomAnimation_.IsActive()) return;
  if (eventFilter_) {
    // The filter runs from a copy and without the lock, so it may call the locking methods, even
    // ClearEventFilter, without deadlock or destroying itself mid-call. Returning true consumes
    // the event.
    EventFilter filter = eventFilter_;
    lock.unlock();
    if (filter(event)) return;
    lock.lock();
  }
  if (HandleInputEvent(event)) NotifyViewChanged(lock);
}

bool CameraController::HandleInputEvent(const Oryol::InputEvent& event) {
  using Oryol::InputEvent;
  using Oryol::Key;
  // A press or touch during a fling just stops it; the event goes no further, yet it counts as a
  // change and is reported.
  if (fling_.IsFlinging() && (event.Type == InputEvent::MouseButtonDown || event.Type == InputEvent::TouchBegan)) {
    fling_.Reset();
    return true;
  }
  switch (event.Type) {
    case InputEvent::TouchDoubleTapped:
      NextViewMode();
      return true;
    case InputEvent::Panning:
      RotateYaw(CameraDragSensitivity() * event.TouchMovement[0].x);
      RotatePitch(CameraDragSensitivity() * event.TouchMovement[0].y);
      ClampPitchIntoRange();
      return true;
    case InputEvent::Fling: {
      float vx = event.Velocity.x, vy = event.Velocity.y;
      // A fling follows its stronger axis alone, and a tie goes to the vertical. A velocity of
      // (5000, 300) becomes (4000, 0) after the clamp.
      if (std::fabs(vx) > std::fabs(vy)) {
        vy = 0.0f;
      } else {
        vx = 0.0f;
      }
      vx = std::min(std::max(vx, -kFlingMaxVelocity), kFlingMaxVelocity);
      vy = std::min(std::max(vy, -kFlingMaxVelocity), kFlingMaxVelocity);
      const glm::vec2 p = event.FlingEndPosition[0];
      fling_.Fling(p.x, p.y, vx, vy, -kFlingBound, kFlingBound, -kFlingBound, kFlingBound);
      // Makes the next OnFrame measure from the start of this fling instead of the last position
      // of an earlier one.
      flingDragValid_ = false;
      Oryol::Log::Info("fling: position: %.2f, %.2f, vx: %.2f, vy: %.2f, clamped vx: %.2f, clamped vy: %.2f\n", p.x,
                       p.y, event.Velocity.x, event.Velocity.y, vx, vy);
      return true;
    }
    case InputEvent::MouseScroll:
      HandleWheel(event.Scrolling.y);
      return true;
    case InputEvent::KeyDown:
      switch (event.KeyCode) {
        case Key::Enter:
          NextViewMode();
          return true;
        case Key::Down:
          SetDistance(limits_.ClampDistance(GetDistance() + kKeyDistanceStep));
          return true;
        case Key::Up:
          SetDistance(limits_.ClampDistance(GetDistance() - kKeyDistanceStep));
          return true;
        // The keypad turns in steps, without clamping and without a notice.
        case Key::Num4: RotateYaw(-kKeypadTurn); return false;
        case Key::Num6: RotateYaw(kKeypadTurn); return false;
        case Key::Num2: RotatePitch(-kKeypadTurn); return false;
        case Key::Num8: RotatePitch(kKeypadTurn); return false;
        default: return false;
      }
    case InputEvent::PinchingStarted:
      pinching_ = true;
      // Pinch events are scaled against the finger distance at the start, so the values of that
      // moment are needed rather than the current ones.
      pinchStartFov_ = GetFov();
      pinchStartDistance_ = GetDistance();
      return false;
    case InputEvent::Pinching:
      if (!pinching_) return false;
      HandlePinch(event);
      return true;
    case InputEvent::PinchingEnded:
    case InputEvent::PinchingCancelled:
      pinching_ = false;
      // Without an overshoot there is nothing to animate and no change to report.
      if (!Outside(GetFov(), limits_.fov) && !Outside(GetDistance(), limits_.distance)) return false;
      HandlePinchEnd();
      return true;
    default:
      return false;
  }
}

void CameraController::HandleWheel(float scroll) {
  const SphereViewLimits::Range& f = limits_.fov;
  const SphereViewLimits::Range& d = limits_.distance;
  // Scrolling up narrows the fov. The distance then follows to the same fraction of its own range:
  // in the default preset one step takes the fov from 1.309 to 1.209, which is 0.214 of its range,
  // and sets the distance to about 0.39.
  const float fov = limits_.ClampFov(GetFov() - 0.1f * scroll);
  float distance = GetDistance();
  if (std::fabs(d.max - d.min) > 1e-6f) {
    // With a fixed fov each step moves the distance a fifth of its range up.
    const float t = std::fabs(f.max - f.min) > 1e-6f ? (fov - f.min) / (f.max - f.min)
                                                     : (distance - d.min) / (d.max - d.min) + 0.2f;
    distance = limits_.ClampDistance(d.min + t * (d.max - d.min));
  }
  SetFov(fov);
  SetDistance(distance);
}

void CameraController::HandlePinch(const Oryol::InputEvent& event) {
  const float d0 = glm::length(event.TouchStartPosition[0] - event.TouchStartPosition[1]);
  const float d1 = glm::length(event.TouchPosition[0] - event.TouchPosition[1]);
  if (!(d0 > 0.0f)) return;  // fingers that started together give no scale
  // The logarithm makes spreading and closing by the same factor equal and opposite. Fingers that
  // meet give minus infinity, which PinchValue turns into its upper bound.
  const float z = std::log(d1 / d0) / 6.0f;
  SetFov(PinchValue(GetFov(), pinchStartFov_, z, limits_.fov, pinchUpperFactor_, pinchLowerFactor_));
  SetDistance(
      PinchValue(GetDistance(), pinchStartDistance_, z, limits_.distance, pinchUpperFactor_, pinchLowerFactor_));
}

void CameraController::HandlePinchEnd() {
  const std::tuple<float, float> from(GetFov(), GetDistance());
  // A value already within its limits has the same start and end, so just the one that overshot
  // moves.
  const std::tuple<float, float> to(limits_.ClampFov(GetFov()), limits_.ClampDistance(GetDistance()));
  zoomAnimation_.BeginWith(0.0f, from);
  zoomAnimation_.Keyframe(1.0f, to, Oryol::Ptr<Oryol::TimeInterpolator>(new Oryol::DecelerateInterpolator(1.0f)));
  zoomAnimation_.SetDuration(kSpringBackDuration);
  zoomAnimation_.Start();
}

void CameraController::NextViewMode() {
  // Steps through types 0 to 3, then the stored custom mode if there is one, then back to 0. A
  // custom mode has type 100, so the step after it yields 101 and also lands on 0.
  const int next = modeType_ + 1;
  SphereViewMode mode;
  if (next <= 3) {
    mode = SphereViewMode::OfType(next, true);
  } else if (next == 4 && customMode_) {
    mode = *customMode_;
  } else {
    mode = SphereViewMode::OfType(0, true);
  }
  ApplySphereViewMode(mode, false);
}

void CameraController::ClampPitchIntoRange() {
  const float p = GetPitch();
  // SetPitch skips tiny changes, so a pitch less than 0.01 degree past the limit stays where it
  // is.
  if (Outside(p, limits_.pitch)) SetPitch(limits_.ClampPitch(p));
}

void CameraController::NotifyViewChanged(Guard& lock) {
  if (!viewChanged_) return;
  // Called from a copy and unlocked, so the callback can take the lock or clear itself. The lock
  // is held again on return, as the caller's guard expects; state read before the call may have
  // changed.
  ViewChangedCallback callback = viewChanged_;
  lock.unlock();
  callback(this);
  lock.lock();
}

void CameraController::OnFrame() {
  Guard lock(Mutex());
  // Tasks may add or remove tasks while they run, which would invalidate iterators into the live
  // list. Tasks added here first run on the next frame.
  const auto tasks = frameTasks_;
  for (const auto& task : tasks) {
    if (!task.second) continue;
    lock.unlock();
    task.second();
    lock.lock();
  }

  bool changed = false;
  if (fling_.IsFlinging()) {
    fling_.ComputeOffset();
    const glm::vec2 p(fling_.GetCurrentX(), fling_.GetCurrentY());
    // The scroller reports absolute positions, so the turn is the difference to the previous
    // frame, or to the start on the first one.
    const glm::vec2 prev = flingDragValid_ ? lastFlingPosition_ : glm::vec2(fling_.GetStartX(), fling_.GetStartY());
    RotateYaw(CameraDragSensitivity() * (p.x - prev.x));
    RotatePitch(CameraDragSensitivity() * (p.y - prev.y));
    ClampPitchIntoRange();
    lastFlingPosition_ = p;
    flingDragValid_ = true;
    changed = true;
  } else {
    flingDragValid_ = false;
  }

  if (zoomAnimation_.IsActive()) {
    const auto v = zoomAnimation_.Evaluate(zoomAnimation_.Advance());
    SetFov(std::get<0>(v));
    SetDistance(std::get<1>(v));
    changed = true;
  }
  // Runs last and writes yaw, pitch, fov and distance, so it overrides what a fling or spring back
  // set earlier in the same frame.
  if (viewAnimation_.IsActive()) {
    const ViewValue v = viewAnimation_.Evaluate(viewAnimation_.Advance());
    SetYaw(std::get<0>(v));
    SetPitch(std::get<1>(v));
    SetFov(std::get<3>(v));
    SetDistance(std::get<2>(v));
    changed = true;
  }
  // One notice covers the whole frame, sent after the last write because the lock is released
  // during the callback.
  if (changed) NotifyViewChanged(lock);
}

}  // namespace zetrender
