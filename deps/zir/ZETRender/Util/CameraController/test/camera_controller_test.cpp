// The interactive sphere camera: presets, stepping through view modes,
// drag, fling, wheel, keys and pinch, the spring-back after a pinch, and
// callbacks and frame tasks that take the controller's lock themselves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Input/Key.h"
#include "Util/CameraController/CameraController.h"

using namespace zetrender;
using Oryol::InputEvent;
using Oryol::Key;

namespace {
// Radians per degree; the controller's angles are in radians.
constexpr float kDeg = 0.017453292f;

// A controller on a hand-driven clock, counting view-changed notices.
struct Rig {
  // Both lambdas keep this, so a Rig has to stay where it was built. Notices sent while c itself
  // is constructed are not counted.
  explicit Rig(const SphereViewMode& mode = SphereViewMode::MakeDefaultMode(false)) : c(mode) {
    c.SetClock([this] { return now; });
    c.SetViewChangedCallback([this](CameraController*) { notices++; });
  }
  void Send(const InputEvent& e) { c.OnInputEvent(e); }
  void Key(int code) {
    InputEvent e(now);
    e.Type = InputEvent::KeyDown;
    e.KeyCode = code;
    Send(e);
  }
  // The clock moves before OnFrame, so the frame sees the new time. Calling it with no argument
  // runs a frame at an unchanged time.
  void Frame(int64_t advance = 0) {
    now += advance;
    c.OnFrame();
  }
  // runs animations to their end
  void Settle() {
    // Five steps make 2000000 ticks, twice the 1000000 a mode change takes.
    for (int i = 0; i < 5; i++) Frame(400000);
  }
  // now and notices are declared before c, so they exist before the controller and outlive it, as
  // its callbacks use them.
  int64_t now = 1000000;
  int notices = 0;
  CameraController c;
};

InputEvent Event(int type) {
  InputEvent e(0);
  e.Type = type;
  return e;
}

// The first finger stays at (100, 100) and the second moves along x only, so the gap is exactly
// the finger distance. A start gap of 100 and a gap of 400 move the second finger from x 200 to x
// 500.
InputEvent Pinch(int type, float startGap, float gap) {
  InputEvent e = Event(type);
  e.TouchStartPosition[0] = glm::vec2(100, 100);
  e.TouchStartPosition[1] = glm::vec2(100 + startGap, 100);
  e.TouchPosition[0] = glm::vec2(100, 100);
  e.TouchPosition[1] = glm::vec2(100 + gap, 100);
  return e;
}

// Positive notches narrow the fov, negative ones widen it.
InputEvent Wheel(float notches) {
  InputEvent e = Event(InputEvent::MouseScroll);
  e.Scrolling = glm::vec2(0, notches);
  return e;
}
}  // namespace

TEST(SphereViewMode, PresetTable) {
  struct Case { int type; float fov, pitch, distance, fovMin, fovMax, distMin, distMax; } cases[] = {
      {0, 75 * kDeg, 0, 0.6f, 50 * kDeg, 140 * kDeg, 0.01f, 1.8f},
      {1, 90 * kDeg, 0, 0.0f, 50 * kDeg, 140 * kDeg, 0.0f, 0.0f},
      {2, 137 * kDeg, -90 * kDeg, 1.0f, 50 * kDeg, 150 * kDeg, 0.01f, 1.8f},
      {3, 75 * kDeg, 0, 1.8f, 50 * kDeg, 140 * kDeg, 0.01f, 1.8f},
  };
  for (const Case& k : cases) {
    const SphereViewMode m = SphereViewMode::OfType(k.type, true);
    EXPECT_EQ(m.GetType(), k.type);
    EXPECT_TRUE(m.GetAnimate());
    EXPECT_NEAR(m.GetFov(), k.fov, 1e-6f) << k.type;
    // Yaw, roll and distance must match exactly. The pitch is compared with itself here because it
    // needs a tolerance, which the next check gives it.
    EXPECT_EQ(m.GetViewAngle(), glm::vec4(0, m.GetViewAngle().y, 0, k.distance)) << k.type;
    EXPECT_NEAR(m.GetViewAngle().y, k.pitch, 1e-6f) << k.type;
    const SphereViewLimits& l = m.GetLimits();
    EXPECT_EQ(l.pitch.min, -FLT_MAX);
    EXPECT_EQ(l.pitch.max, FLT_MAX);
    EXPECT_NEAR(l.fov.min, k.fovMin, 1e-6f);
    EXPECT_NEAR(l.fov.max, k.fovMax, 1e-6f);
    EXPECT_EQ(l.distance.min, k.distMin);
    EXPECT_EQ(l.distance.max, k.distMax);
    // FLT_MIN is the smallest positive normal float, not the lowest one, so this range starts just
    // above zero, unlike the pitch range, which starts at -FLT_MAX.
    EXPECT_EQ(l.fourth.min, FLT_MIN);
    EXPECT_EQ(l.fourth.max, FLT_MAX);
  }
  const SphereViewMode custom;
  EXPECT_EQ(custom.GetType(), 100);
  EXPECT_NEAR(custom.GetFov(), 95 * kDeg, 1e-6f);
  EXPECT_EQ(custom.GetLimits().distance.max, 0.0f);
  // An unknown type must end the process with this message; the death test runs the call in a
  // child process, so the test itself goes on.
  EXPECT_DEATH(SphereViewMode::OfType(7, false), "Unknown mode: 7");
}

TEST(CameraController, EnterStepsThroughPresetsAndTheStoredCustomMode) {
  Rig r;
  r.c.SetYaw(0.5f);
  std::vector<int> seen;
  // No custom mode has been applied yet, so the step after preset 3 wraps straight to 0.
  for (int i = 0; i < 4; i++) {
    r.Key(Key::Enter);
    r.Settle();
    seen.push_back(r.c.GetModeType());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_NEAR(r.c.GetFov(), 75 * kDeg, 1e-5f);
  EXPECT_NEAR(r.c.GetDistance(), 0.6f, 1e-5f);
  EXPECT_NEAR(r.c.GetYaw(), 0.5f, 1e-5f);  // stepping keeps the yaw

  // after a mode of the application's own: 0, 1, 2, 3, that mode, 0
  SphereViewMode own(0.3f, 1.0f, 0.2f, -1.0f, 0.9f, 0.1f, 1.0f, 1.1f, 0.3f, false);
  r.c.ApplySphereViewMode(own, true);
  seen.clear();
  for (int i = 0; i < 6; i++) {
    r.Key(Key::Enter);
    r.Settle();
    seen.push_back(r.c.GetModeType());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 100, 0}));

  r.Key(Key::Enter);  // preset 1 again, then a double tap to preset 2
  r.Send(Event(InputEvent::TouchDoubleTapped));
  // No frame ran between the key and the double tap, so the mode type has to change when a step
  // begins and not when its animation ends.
  EXPECT_EQ(r.c.GetModeType(), 2);
}

TEST(CameraController, AnimatedModeEasesFromTheCurrentView) {
  Rig r;
  r.c.ApplySphereViewMode(SphereViewMode::MakeOutsideMode(true), false);
  EXPECT_TRUE(r.c.IsAnimatingView());
  r.Frame(500000);  // half way: the accelerate-decelerate curve is at 0.5
  // The distance runs from 0.6 to 1.8, so half way is 1.2.
  EXPECT_NEAR(r.c.GetDistance(), 0.6f + 0.5f * 1.2f, 1e-4f);
  // This brings the total to 1100000 ticks, past the end, where the distance must sit on the
  // target and not beyond it.
  r.Frame(600000);
  EXPECT_FALSE(r.c.IsAnimatingView());
  EXPECT_NEAR(r.c.GetDistance(), 1.8f, 1e-6f);
  EXPECT_GT(r.notices, 0);
}

TEST(CameraController, ModeWithoutAnimationAppliesAtOnce) {
  Rig r;
  r.c.SetYaw(1.0f);
  SphereViewMode own(0.3f, 1.2f, 0.4f, -1.0f, 0.9f, 0.1f, 1.0f, 1.3f, 0.5f, false);
  // The order is yaw, pitch, roll, distance. This replaces the view the constructor gave, and the
  // yaw of 2.0 differs from the controller's 1.0 so that the test can tell which one wins.
  own.SetViewAngle(2.0f, 0.3f, 0.7f, 0.4f);
  r.c.ApplySphereViewMode(own, false);
  EXPECT_FALSE(r.c.IsAnimatingView());
  // With false the controller keeps its own yaw and takes only the pitch, distance and fov; with
  // true, further down, it takes the mode's yaw as well.
  EXPECT_EQ(r.c.GetYaw(), 1.0f);
  EXPECT_EQ(r.c.GetPitch(), 0.3f);
  EXPECT_EQ(r.c.GetDistance(), 0.4f);
  EXPECT_EQ(r.c.GetFov(), 1.2f);
  EXPECT_EQ(r.c.GetRoll(), 0.0f);  // the mode's roll is not applied
  r.c.ApplySphereViewMode(own, true);
  EXPECT_EQ(r.c.GetYaw(), 2.0f);
}

TEST(CameraController, DragTurnsBySensitivityAndClampsPitch) {
  Rig preset0;
  EXPECT_NEAR(preset0.c.CameraDragSensitivity(), 0.00147f, 0.00001f);
  Rig preset3(SphereViewMode::MakeOutsideMode(false));
  // Presets 0 and 3 share their fov and ranges but stand at distances 0.6 and 1.8; a dragged pixel
  // turns the view more from farther out.
  EXPECT_NEAR(preset3.c.CameraDragSensitivity(), 0.00225f, 0.00001f);

  InputEvent pan = Event(InputEvent::Panning);
  pan.TouchMovement[0] = glm::vec2(100, 0);
  preset0.Send(pan);
  // 100 pixels at about 0.00147 radians each.
  EXPECT_NEAR(preset0.c.GetYaw(), 0.147f, 0.001f);
  EXPECT_EQ(preset0.notices, 1);

  // After the starting values come the lower bounds of pitch, fov and distance, then their upper
  // bounds, so the pitch is held to -0.1 .. 0.1 here.
  SphereViewMode narrow(0.0f, 1.3f, 0.6f, -0.1f, 0.9f, 0.01f, 0.1f, 2.4f, 1.8f, false);
  Rig r(narrow);
  // At preset 0's sensitivity 500 pixels would be about 0.7 radians, far beyond the 0.1 bound.
  pan.TouchMovement[0] = glm::vec2(0, 500);
  r.Send(pan);
  EXPECT_FLOAT_EQ(r.c.GetPitch(), 0.1f);
}

TEST(CameraController, FlingKeepsTheMainAxisAndClampsIt) {
  // The larger component survives, cut to 4000 either way, and the other becomes 0. In the second
  // case both are equal and the vertical one wins.
  struct Case { glm::vec2 v, expected; } cases[] = {
      {{3000, -5000}, {0, -4000}},
      {{2000, -2000}, {0, -2000}},
      {{-6000, 100}, {-4000, 0}},
  };
  for (const Case& k : cases) {
    Rig r;
    InputEvent fling = Event(InputEvent::Fling);
    fling.FlingEndPosition[0] = glm::vec2(50, 60);
    fling.Velocity = k.v;
    r.Send(fling);
    // The velocity the controller passes on is not read directly. A second scroller is flung with
    // the expected velocity from the same point and time, and equal end points and durations show
    // that both got the same input.
    Oryol::FlingScroller ref;
    ref.SetClock([&] { return r.now; });
    ref.Fling(50, 60, k.expected.x, k.expected.y, -100000, 100000, -100000, 100000);
    EXPECT_TRUE(r.c.IsFlinging());
    EXPECT_EQ(r.c.GetFlingScroller().GetFinalX(), ref.GetFinalX()) << k.v.x;
    EXPECT_EQ(r.c.GetFlingScroller().GetFinalY(), ref.GetFinalY()) << k.v.x;
    EXPECT_EQ(r.c.GetFlingScroller().GetDuration(), ref.GetDuration());
  }
}

TEST(CameraController, FlingContinuesOnFramesAndStopsOnPress) {
  for (int press : {int(InputEvent::MouseButtonDown), int(InputEvent::TouchBegan)}) {
    Rig r;
    InputEvent fling = Event(InputEvent::Fling);
    fling.Velocity = glm::vec2(2000, 0);
    r.Send(fling);
    r.Frame(50000);
    const float yaw = r.c.GetYaw();
    EXPECT_GT(yaw, 0.0f);
    // Taken after the frame, so the one extra notice below can come only from the press.
    const int notices = r.notices;
    r.Send(Event(press));
    EXPECT_FALSE(r.c.IsFlinging());
    EXPECT_EQ(r.notices, notices + 1);
    r.Frame(50000);
    // Exact equality: a stopped fling must not move the view by even a small remainder on later
    // frames.
    EXPECT_EQ(r.c.GetYaw(), yaw);
  }
}

TEST(CameraController, WheelZoomsFovAndDistance) {
  // preset 1: the distance range is 0 .. 0, only the fov moves
  Rig centre(SphereViewMode::MakeCentreMode(false));
  centre.Send(Wheel(2));
  // Each notch takes 0.1 radians off the fov.
  EXPECT_NEAR(centre.c.GetFov(), 90 * kDeg - 0.2f, 1e-6f);
  EXPECT_EQ(centre.c.GetDistance(), 0.0f);

  // preset 0: the distance follows the fov's place in its range
  Rig r;
  r.Send(Wheel(-100));
  // 100 notches would add 10 radians, so the fov stops at its upper bound, and the distance lands
  // on its own upper bound with it.
  EXPECT_NEAR(r.c.GetFov(), 140 * kDeg, 1e-6f);
  EXPECT_NEAR(r.c.GetDistance(), 1.8f, 1e-6f);

  // a fixed fov: every step moves the distance 0.2 of its range up
  SphereViewMode fixedFov(0.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, false);
  Rig f(fixedFov);
  const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
  for (int i = 0; i < 6; i++) {
    // The wheel direction alternates, yet the distance climbs each time because a fov range of
    // zero width gives no place to follow. The sixth step stays at the bound of 1.0.
    f.Send(Wheel(i % 2 ? 1.0f : -1.0f));
    EXPECT_NEAR(f.c.GetDistance(), expected[i], 1e-5f) << i;
    EXPECT_EQ(f.c.GetFov(), 1.0f);
  }
}

TEST(CameraController, KeysStepTheDistanceAndTurnWithoutNotice) {
  Rig r;
  r.Key(Key::Down);
  // One key press moves the distance by 0.0125; two presses up from 0.6125 give 0.5875.
  EXPECT_NEAR(r.c.GetDistance(), 0.6125f, 1e-6f);
  r.Key(Key::Up);
  r.Key(Key::Up);
  EXPECT_NEAR(r.c.GetDistance(), 0.5875f, 1e-6f);
  EXPECT_EQ(r.notices, 3);

  SphereViewMode narrow(0.0f, 1.3f, 0.6f, -0.05f, 0.9f, 0.01f, 0.05f, 2.4f, 1.8f, false);
  Rig k(narrow);
  k.Key(Key::Num8);
  k.Key(Key::Num8);
  k.Key(Key::Num6);
  // Two presses of 5 degrees make about 0.175 radians against a bound of 0.05. A drag is clamped
  // to the range, these keys are not.
  EXPECT_NEAR(k.c.GetPitch(), 10 * kDeg, 1e-6f);  // beyond the pitch range
  EXPECT_NEAR(k.c.GetYaw(), 5 * kDeg, 1e-6f);
  k.Key(Key::Num4);
  k.Key(Key::Num2);
  EXPECT_NEAR(k.c.GetYaw(), 0.0f, 1e-6f);
  EXPECT_NEAR(k.c.GetPitch(), 5 * kDeg, 1e-6f);
  EXPECT_EQ(k.notices, 0);
}

TEST(CameraController, PinchZoomsAndSpringsBack) {
  Rig r;
  r.Send(Pinch(InputEvent::PinchingStarted, 100, 100));
  r.Send(Pinch(InputEvent::Pinching, 100, 100 * std::exp(0.6f)));  // z = 0.1
  const float fov0 = 75 * kDeg, fovMin = 50 * kDeg, fovMax = 140 * kDeg;
  // The factor is 1.05 * 140 / (0.4 * 50) = 7.35, so z = 0.1 takes 0.735 radians off 1.309. The
  // result of about 0.574 is already below the 50 degree minimum of 0.873, which a running pinch
  // may pass.
  EXPECT_NEAR(r.c.GetFov(), fov0 - 0.1f * (1.05f * fovMax) / (0.4f * fovMin), 1e-4f);
  // spreading further passes the range: lower bound 0.4 * min
  r.Send(Pinch(InputEvent::Pinching, 100, 400));
  // The hard floor is 20 degrees for the fov and 0.004 for the distance.
  EXPECT_NEAR(r.c.GetFov(), 0.4f * fovMin, 1e-5f);
  EXPECT_NEAR(r.c.GetDistance(), 0.4f * 0.01f, 1e-6f);
  const int notices = r.notices;
  r.Send(Pinch(InputEvent::PinchingEnded, 100, 400));
  EXPECT_TRUE(r.c.IsSpringingBack());
  EXPECT_EQ(r.notices, notices + 1);

  // events are dropped while it springs back
  InputEvent pan = Event(InputEvent::Panning);
  pan.TouchMovement[0] = glm::vec2(100, 0);
  r.Send(pan);
  EXPECT_EQ(r.c.GetYaw(), 0.0f);
  r.Frame(150000);  // decelerating: 0.75 of the way at half time
  // It starts at 0.4 of the minimum and covers 0.75 of the missing 0.6, so it stands at 0.85 of
  // the minimum, 42.5 degrees.
  EXPECT_NEAR(r.c.GetFov(), 0.4f * fovMin + 0.75f * 0.6f * fovMin, 1e-4f);
  r.Frame(200000);
  EXPECT_FALSE(r.c.IsSpringingBack());
  EXPECT_NEAR(r.c.GetFov(), fovMin, 1e-6f);
  EXPECT_NEAR(r.c.GetDistance(), 0.01f, 1e-6f);
  // The same pan that was dropped before now turns the view, so input is accepted again once the
  // spring-back is over.
  r.Send(pan);
  EXPECT_GT(r.c.GetYaw(), 0.0f);

  // a pinch that ends inside the ranges starts nothing and tells nobody
  Rig in(SphereViewMode::MakeCentreMode(false));
  in.Send(Pinch(InputEvent::PinchingStarted, 100, 100));
  in.Send(Pinch(InputEvent::Pinching, 100, 110));
  const int n = in.notices;
  in.Send(Pinch(InputEvent::PinchingEnded, 100, 110));
  EXPECT_FALSE(in.c.IsSpringingBack());
  EXPECT_EQ(in.notices, n);
}

TEST(CameraController, PinchStaysFiniteOnZeroRanges) {
  // A start gap of 0 makes the gap ratio infinite, and fingers that meet make it 0, whose
  // logarithm is minus infinity. Ranges of zero width would divide by zero if a value's place in
  // them were computed.
  struct Case { SphereViewMode mode; float startGap, gap; } cases[] = {
      {SphereViewMode::MakeCentreMode(false), 100, 300},  // distance 0 .. 0
      {SphereViewMode(), 100, 300},                       // fov fixed, distance 0 .. 0
      {SphereViewMode::MakeDefaultMode(false), 0, 300},   // fingers started together
      {SphereViewMode::MakeDefaultMode(false), 100, 0},   // fingers meet
  };
  for (const Case& k : cases) {
    Rig r(k.mode);
    const float fov = r.c.GetFov(), distance = r.c.GetDistance();
    r.Send(Pinch(InputEvent::PinchingStarted, k.startGap, k.startGap));
    r.Send(Pinch(InputEvent::Pinching, k.startGap, k.gap));
    EXPECT_TRUE(std::isfinite(r.c.GetFov())) << k.mode.GetType();
    EXPECT_TRUE(std::isfinite(r.c.GetDistance())) << k.mode.GetType();
    // Without a start gap there is no ratio to zoom by, so the view must not change at all.
    if (k.startGap == 0) {
      EXPECT_EQ(r.c.GetFov(), fov);
      EXPECT_EQ(r.c.GetDistance(), distance);
    }
    if (k.mode.GetLimits().distance.max == 0.0f) EXPECT_EQ(r.c.GetDistance(), 0.0f);
    if (k.mode.GetType() == 100) EXPECT_EQ(r.c.GetFov(), fov);
  }
}

TEST(CameraController, InactiveIgnoresInputButFramesRun) {
  Rig r;
  InputEvent fling = Event(InputEvent::Fling);
  fling.Velocity = glm::vec2(2000, 0);
  // The fling has to start before DeActivate, since an inactive controller would ignore the event.
  r.Send(fling);
  r.c.DeActivate();
  EXPECT_FALSE(r.c.IsActive());
  r.Key(Key::Down);
  EXPECT_NEAR(r.c.GetDistance(), 0.6f, 1e-6f);
  r.Frame(50000);
  EXPECT_GT(r.c.GetYaw(), 0.0f);  // the running fling goes on
}

TEST(CameraController, CallbacksFiltersAndTasksMayTakeTheLock) {
  Rig r;
  r.c.SetViewChangedCallback([](CameraController* c) {
    // If the notice were sent with a non-recursive lock held, this call would never return; the
    // filter and the frame task test the same for their own calls.
    c->Lock();
    c->SetRoll(0.25f);
    c->Unlock();
  });
  int filtered = 0;
  r.c.SetEventFilter([&](const InputEvent& e) {
    r.c.Lock();
    r.c.Unlock();
    filtered++;
    return e.Type == InputEvent::MouseScroll;  // eats the wheel
  });
  int ran = 0;
  const unsigned a = r.c.AddFrameTask([&] {
    r.c.RunLocked([&] { ran++; });
  });
  // An empty task still gets the next id, and the frames below must run with it in the list.
  const unsigned b = r.c.AddFrameTask(nullptr);
  EXPECT_EQ(b, a + 1);

  r.Send(Wheel(3));
  // The filter returned true for the wheel, so the fov stays at the preset's value.
  EXPECT_NEAR(r.c.GetFov(), 75 * kDeg, 1e-6f);
  r.Key(Key::Down);
  EXPECT_EQ(filtered, 2);
  // The key passed the filter and changed the distance, which sent the notice whose callback sets
  // this roll.
  EXPECT_EQ(r.c.GetRoll(), 0.25f);
  r.Frame();
  r.Frame();
  EXPECT_EQ(ran, 2);
  r.c.RemoveFrameTask(a);
  // Removing an id that was never given out must do nothing.
  r.c.RemoveFrameTask(999);
  r.Frame();
  EXPECT_EQ(ran, 2);
}

TEST(CameraController, JumpAndReplaceStopRunningMotion) {
  Rig r;
  r.c.ApplySphereViewMode(SphereViewMode::MakeOutsideMode(true), true);
  r.c.JumpToView(CameraController::ViewValue(0.4f, 0.1f, 0.3f, 1.1f));
  EXPECT_FALSE(r.c.IsAnimatingView());
  r.Frame(500000);
  // The stopped animation would otherwise overwrite the jump on this frame, so the view is
  // compared exactly.
  EXPECT_EQ(r.c.GetAnimatedView(), CameraController::ViewValue(0.4f, 0.1f, 0.3f, 1.1f));

  CameraController::ViewAnimation a;
  a.BeginWith(0, r.c.GetAnimatedView());
  // Only the third component, the distance, differs from the current view.
  a.Keyframe(1, CameraController::ViewValue(0.4f, 0.1f, 1.3f, 1.1f));
  a.SetDuration(100000);
  // The animation needs the rig's clock before Start, or its start time would not fit the times of
  // later frames.
  a.SetClock([&] { return r.now; });
  a.Start();
  r.c.ReplaceViewAnimation(a);
  r.Frame(50000);
  // Half of 100000 ticks on a straight line from 0.3 to 1.3.
  EXPECT_NEAR(r.c.GetDistance(), 0.8f, 1e-5f);
}
