// Device notices and per-frame flags, the mouse drag and fling, the
// subscriber table (including changes made from inside a notice) and
// gamepad mappings.
#include <gtest/gtest.h>
#include <vector>
#include "Input/private/inputMgrBase.h"

using namespace Oryol;
using namespace Oryol::_priv;

namespace {

// Drives the device objects directly, without a host layer, and records each notice in order. Time
// stands still unless a test advances now, so velocities are repeatable.
class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        mgr.setup(InputSetup());
        mgr.keyboard.attached = true;
        mgr.mouse.attached = true;
        // The clock returns microseconds, so adding 16000 to now is a step of 16 ms.
        mgr.subscribers.setClock([this] { return now; });
        mgr.subscribers.add([this](const InputEvent& e) { events.push_back(e); });
    }
    std::vector<int> types() const {
        std::vector<int> t;
        for (const auto& e : events) t.push_back(e.Type);
        return t;
    }
    // Sets the position without onMove, so a press gives a button notice but no MouseMove.
    void press(float x, float y) { mgr.mouse.position = {x, y}; mgr.mouse.onButtonDown(MouseButton::Left); }
    // The last stretch of a drag is also set directly: the release position reaches the pan end
    // and the fling without a MouseMove.
    void release(float x, float y) { mgr.mouse.position = {x, y}; mgr.mouse.onButtonUp(MouseButton::Left); }
    int64_t now = 1000000;
    inputMgrBase mgr;
    std::vector<InputEvent> events;
};

} // namespace

// A key that goes down and up within one frame shows both flags but is not held. The reset clears
// the per-frame flags and keeps the held state.
TEST_F(Devices, KeyboardFrameFlags) {
    mgr.keyboard.onKeyDown(Key::A);
    mgr.keyboard.onKeyUp(Key::A);
    EXPECT_TRUE(mgr.keyboard.KeyDown(Key::A));
    EXPECT_TRUE(mgr.keyboard.KeyUp(Key::A));
    EXPECT_FALSE(mgr.keyboard.KeyPressed(Key::A));
    mgr.keyboard.onKeyDown(Key::Menu);
    mgr.reset();
    EXPECT_FALSE(mgr.keyboard.KeyDown(Key::A));
    EXPECT_FALSE(mgr.keyboard.KeyUp(Key::A));
    EXPECT_TRUE(mgr.keyboard.KeyPressed(Key::Menu));
    // AnyKeyDown looks at the keys that went down in this frame, so the still held Menu key does
    // not count.
    EXPECT_FALSE(mgr.keyboard.AnyKeyDown());
    EXPECT_EQ(events[0].KeyCode, Key::A);
    // A key notice leaves the button invalid, so a subscriber can't mistake it for a mouse notice.
    EXPECT_EQ(events[0].Button, MouseButton::InvalidMouseButton);
}

TEST_F(Devices, TextStopsAt128ButEveryCharIsNotified) {
    for (int i = 0; i < 129; i++) {
        mgr.keyboard.onChar(wchar_t('a' + i % 26));
    }
    EXPECT_EQ(mgr.keyboard.CapturedTextCount(), 128);
    // Index 128 holds the terminator. The 129th character is notified but not stored.
    EXPECT_EQ(mgr.keyboard.CapturedText()[128], 0);
    EXPECT_EQ(events.size(), 129u);
    EXPECT_EQ(events.back().Type, InputEvent::WChar);
    mgr.reset();
    EXPECT_EQ(mgr.keyboard.CapturedText()[0], 0);
}

// The pointer goes from 10 to 20, 36 and 52 in steps of 16 ms. The first 10 px start the pan, and
// the later steps of 16 px give 1000 px per second.
TEST_F(Devices, DragPansAndFlings) {
    press(10, 10);
    now += 16000;
    mgr.mouse.onMove({20, 10});
    now += 16000;
    mgr.mouse.onMove({36, 10});
    now += 16000;
    release(52, 10);
    // The raw mouse notice comes before the pan notice derived from it, and the fling comes last.
    EXPECT_EQ(types(), (std::vector<int>{InputEvent::MouseButtonDown, InputEvent::MouseMove,
                                         InputEvent::PanningStarted, InputEvent::MouseMove,
                                         InputEvent::Panning, InputEvent::MouseButtonUp,
                                         InputEvent::PanningEnded, InputEvent::Fling}));
    const InputEvent& fling = events.back();
    EXPECT_EQ(fling.FlingStartPosition[0], glm::vec2(10, 10));
    EXPECT_EQ(fling.FlingEndPosition[0], glm::vec2(52, 10));
    EXPECT_NEAR(fling.Velocity.x, 1000.0f, 0.5f);
    // The pan movement is the step 36 - 20, while the start position stays at the press for the
    // whole drag.
    EXPECT_EQ(events[4].TouchMovement[0], glm::vec2(16, 0));
    EXPECT_EQ(events[4].TouchStartPosition[0], glm::vec2(10, 10));
    EXPECT_EQ(events[1].Movement, glm::vec2(10, 0));
}

// Two drags that end without a fling: one rests for 40 ms before the release, the other is
// released 1 ms after the pan began.
TEST_F(Devices, ReleaseAfterRestOrTooSoonHasNoFling) {
    press(0, 0);
    now += 16000;
    mgr.mouse.onMove({10, 0});
    now += 16000;
    mgr.mouse.onMove({26, 0});
    now += 40000;
    release(26, 0);
    EXPECT_EQ(events.back().Type, InputEvent::PanningEnded);

    events.clear();
    press(0, 0);
    now += 16000;
    mgr.mouse.onMove({10, 0});
    now += 1000;
    // The last 2 px in 1 ms would amount to 2000 px per second, yet so short a pan must not fling.
    release(12, 0);
    EXPECT_EQ(events.back().Type, InputEvent::PanningEnded);
}

// A click in place makes no pan notices, and the press itself does not count as movement.
TEST_F(Devices, ClickWithoutMoveAndOtherButtons) {
    press(5, 5);
    release(5, 5);
    EXPECT_EQ(types(), (std::vector<int>{InputEvent::MouseButtonDown, InputEvent::MouseButtonUp}));
    EXPECT_EQ(mgr.mouse.Movement(), glm::vec2(0, 0));

    events.clear();
    press(0, 0);
    mgr.mouse.onMove({30, 0});
    // Only the left button controls the drag, so pressing and releasing the right one leaves it
    // running.
    mgr.mouse.onButtonDown(MouseButton::Right);
    mgr.mouse.onButtonUp(MouseButton::Right);
    EXPECT_TRUE(mgr.mouse.dragging);
    // a left press while still dragging cancels the drag first
    mgr.mouse.onButtonDown(MouseButton::Left);
    EXPECT_EQ(events[events.size() - 2].Type, InputEvent::PanningCancelled);
    EXPECT_EQ(events.back().Type, InputEvent::MouseButtonDown);
    mgr.mouse.onButtonDoubleClick(MouseButton::Left);
    EXPECT_EQ(events.back().Type, InputEvent::MouseDoubleClick);
    EXPECT_TRUE(mgr.mouse.ButtonDown(MouseButton::Left));
    // No left release was sent, so the button is still held after the reset, though it no longer
    // counts as newly pressed.
    mgr.reset();
    EXPECT_FALSE(mgr.mouse.ButtonDown(MouseButton::Left));
    EXPECT_TRUE(mgr.mouse.ButtonPressed(MouseButton::Left));
}

// Calls the notice methods of the pad itself, bypassing the gesture detectors, to check which
// touch data each notice copies.
TEST_F(Devices, TouchpadNoticesCarryTheirTouches) {
    Touchpad& pad = mgr.touchpad;
    pad.onTapped({3, 4});
    pad.onPanning({20, 5}, {10, 5});  // moves from where the tap left the touch
    // The first two arguments are the current positions of both touches, the last two their start
    // positions.
    pad.onPinchingStarted({1, 2}, {30, 40}, {0, 0}, {25, 35});
    pad.onPinching({2, 2}, {33, 44}, {0, 0}, {25, 35});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].TouchPosition[0], glm::vec2(3, 4));
    EXPECT_EQ(events[0].TouchStartPosition[0], glm::vec2(3, 4));
    // The movement is (20 - 3, 5 - 4). The start position passed in has no part in it.
    EXPECT_EQ(events[1].TouchMovement[0], glm::vec2(17, 1));
    EXPECT_EQ(events[1].TouchStartPosition[0], glm::vec2(10, 5));
    EXPECT_EQ(events[2].TouchPosition[1], glm::vec2(30, 40));
    EXPECT_EQ(events[2].TouchStartPosition[1], glm::vec2(25, 35));
    EXPECT_EQ(events[3].TouchPosition[1], glm::vec2(33, 44));
    // The second touch moved from (30, 40) to (33, 44).
    EXPECT_EQ(events[3].TouchMovement[1], glm::vec2(3, 4));
    EXPECT_EQ(pad.Position(1), glm::vec2(33, 44));
    EXPECT_EQ(pad.StartPosition(1), glm::vec2(25, 35));
    EXPECT_EQ(pad.StartPosition(0), glm::vec2(0, 0));
}

// Ids count up from 1. A subscriber added during a notice is first called for the next one, and a
// subscriber may remove itself while it runs.
TEST(InputSubscribers, OrderIdsAndChangesDuringNotice) {
    inputSubscribers subs;
    std::vector<int> calls;
    int third = 0;
    const int a = subs.add([&](const InputEvent&) {
        calls.push_back(1);
        // The guard makes the first subscriber add the third just once, although it runs for both
        // notices.
        if (third == 0) {
            third = subs.add([&](const InputEvent&) { calls.push_back(3); });
        }
    });
    // The lambda reads b by reference, which works because it first runs in notify, after add has
    // returned the id.
    const int b = subs.add([&](const InputEvent&) {
        calls.push_back(2);
        subs.remove(b);  // removes itself while it runs
    });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    subs.notify(InputEvent(0));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    calls.clear();
    subs.notify(InputEvent(0));
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    subs.remove(a);
    // Removing an unknown id does nothing.
    subs.remove(99);
    // Ids are not reused: 1 and 2 are free again, but the next one is 4. Subscribers 3 and 4
    // remain.
    EXPECT_EQ(subs.add([](const InputEvent&) {}), 4);
    EXPECT_EQ(subs.size(), 2);

    // a subscriber that removes a later one stops it for this notice too
    inputSubscribers s2;
    int laterCalls = 0;
    int later = 0;
    // The id in later is filled in by the next statement, before notify runs, so the reference is
    // current when the removal happens.
    s2.add([&](const InputEvent&) { s2.remove(later); });
    later = s2.add([&](const InputEvent&) { laterCalls++; });
    s2.notify(InputEvent(0));
    EXPECT_EQ(laterCalls, 0);
}

// An unknown pad name falls back to the "__default" mapping.
TEST(GamepadMappings, DefaultAndNamed) {
    inputMgrBase mgr;
    GamepadMapping def;
    def.Buttons[0] = 3;
    GamepadMapping named;
    named.Buttons[0] = 5;
    // Logical axis 1 reads raw axis 2 as value * scale + bias: 1.0 * -2.0 + 0.5 = -1.5.
    named.Axes[1].Axis = 2;
    named.Axes[1].Scale = -2.0f;
    named.Axes[1].Bias = 0.5f;
    InputSetup setup;
    setup.GamepadMappings.Add(StringAtom("__default"), def);
    setup.GamepadMappings.Add(StringAtom("pad"), named);
    mgr.setup(setup);
    EXPECT_EQ(mgr.GamepadMappingFor("other").Buttons[0], 3);
    EXPECT_EQ(mgr.GamepadMappingFor("pad").Buttons[0], 5);

    Gamepad& g = mgr.gamepads[0];
    g.mapping = named;
    // Sets the bit of raw button 5, which the mapping presents as logical button 0.
    g.down = 1u << 5;
    g.axes[2] = 1.0f;
    EXPECT_TRUE(g.ButtonDown(0));
    EXPECT_FALSE(g.ButtonDown(1));  // unmapped
    EXPECT_FLOAT_EQ(g.Axis(1), -1.5f);
    EXPECT_FLOAT_EQ(g.Axis(0), 0.0f);
    g.attached = true;
    // The reset also clears the raw state of the pad, both the button bits and the axes.
    mgr.reset();
    EXPECT_FALSE(g.RawButtonDown(5));
    EXPECT_EQ(g.RawAxis(2), 0.0f);
}
