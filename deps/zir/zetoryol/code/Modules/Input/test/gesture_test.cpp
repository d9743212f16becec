// The gesture stage: tap and double-tap timing and distance, pan start
// threshold, pan cancelled by a second finger, pinch start/end/cancel.
#include <gtest/gtest.h>
#include <vector>
#include "Input/private/inputMgrBase.h"

using namespace Oryol;
using namespace Oryol::_priv;

namespace {

// Builds one touch event as a host would deliver it. Touch i gets the id firstId + i, so with the
// default the ids are 1, 2 and so on, and successive calls describe the same fingers.
touchEvent touch(int32_t type, int64_t timeMs, std::vector<glm::vec2> pts, uint64_t firstId = 1) {
    touchEvent e;
    e.type = type;
    // Engine time is in microseconds: 500 ms becomes 500000, the value the double-tap test reads
    // back from Time.
    e.time = timeMs * 1000;
    e.numTouches = int32_t(pts.size());
    for (size_t i = 0; i < pts.size(); i++) {
        e.points[i].identifier = firstId + i;
        e.points[i].pos = pts[i];
    }
    return e;
}

/// a manager with the touchpad attached that records the notice types
class GestureStage : public ::testing::Test {
protected:
    // Each test gets a fresh manager. The touchpad must be marked attached, or the stage stays
    // idle as DetachedTouchpadIsIdle shows.
    void SetUp() override {
        mgr.setup(InputSetup());
        mgr.touchpad.attached = true;
        mgr.subscribers.add([this](const InputEvent& e) { types.push_back(e.Type); events.push_back(e); });
    }
    void feed(const touchEvent& e) { mgr.onTouchEvent(e); }
    // Counts the notices of one type since the last types.clear().
    int count(int type) const {
        int n = 0;
        for (int t : types) n += (t == type);
        return n;
    }
    inputMgrBase mgr;
    std::vector<int> types;
    std::vector<InputEvent> events;
};

} // namespace

// The second touch begins 300 ms after the first release and about 22 px away (20 across, 10
// down), close enough for a double tap. The second tap is still reported as a plain tap before the
// double tap.
TEST_F(GestureStage, DoubleTapGivesTwoTapsThenDoubleTap) {
    feed(touch(touchEvent::began, 0, {{100, 100}}));
    feed(touch(touchEvent::ended, 100, {{101, 100}}));
    feed(touch(touchEvent::began, 400, {{120, 110}}));
    feed(touch(touchEvent::ended, 500, {{121, 110}}));
    std::vector<int> taps;
    for (int t : types) {
        if (t == InputEvent::TouchTapped || t == InputEvent::TouchDoubleTapped) taps.push_back(t);
    }
    EXPECT_EQ(taps, (std::vector<int>{InputEvent::TouchTapped, InputEvent::TouchTapped, InputEvent::TouchDoubleTapped}));
    // The double tap carries the position and time of the second release, not those of the first
    // tap.
    EXPECT_EQ(events.back().TouchPosition[0], glm::vec2(121, 110));
    EXPECT_EQ(events.back().Time, 500000);
}

// Both limits are exclusive: a press of exactly 250 ms or a travel of exactly 40 px is no longer a
// tap.
TEST_F(GestureStage, TapThresholds) {
    // released too late (250 ms) or too far (40 px): no tap
    feed(touch(touchEvent::began, 0, {{0, 0}}));
    feed(touch(touchEvent::ended, 250, {{0, 0}}));
    feed(touch(touchEvent::began, 1000, {{0, 0}}));
    feed(touch(touchEvent::ended, 1010, {{40, 0}}));
    EXPECT_EQ(count(InputEvent::TouchTapped), 0);
    // 39 px and 249 ms: a tap
    feed(touch(touchEvent::began, 2000, {{0, 0}}));
    feed(touch(touchEvent::ended, 2249, {{39, 0}}));
    EXPECT_EQ(count(InputEvent::TouchTapped), 1);
}

// The second touch begins 750 ms after the first release (800 - 50), so both count as single taps.
TEST_F(GestureStage, SecondTouchAfter750MsRestartsDoubleTap) {
    feed(touch(touchEvent::began, 0, {{0, 0}}));
    feed(touch(touchEvent::ended, 50, {{0, 0}}));
    feed(touch(touchEvent::began, 800, {{0, 0}}));
    feed(touch(touchEvent::ended, 850, {{0, 0}}));
    EXPECT_EQ(count(InputEvent::TouchTapped), 2);
    EXPECT_EQ(count(InputEvent::TouchDoubleTapped), 0);
    // a third quick tap completes a double tap with the second
    feed(touch(touchEvent::began, 900, {{0, 0}}));
    // This touch began only 50 ms after the release at 850 ms. The late second tap must therefore
    // have been kept as the first half of a new pair.
    feed(touch(touchEvent::ended, 950, {{0, 0}}));
    EXPECT_EQ(count(InputEvent::TouchDoubleTapped), 1);
}

// The pan threshold is inclusive: 9 px of travel starts nothing, 10 px starts a pan.
TEST_F(GestureStage, PanStartsAtTenPixels) {
    feed(touch(touchEvent::began, 0, {{50, 50}}));
    feed(touch(touchEvent::moved, 10, {{59, 50}}));
    EXPECT_EQ(count(InputEvent::PanningStarted), 0);
    feed(touch(touchEvent::ended, 20, {{59, 50}}));
    EXPECT_EQ(count(InputEvent::PanningEnded), 0);
    // A touch that never became a pan can still be a tap, here 20 ms and 9 px.
    EXPECT_EQ(count(InputEvent::TouchTapped), 1);

    // Only the type list is emptied. Notices go on being appended to both lists, so types.back()
    // and events.back() still describe the same one.
    types.clear();
    feed(touch(touchEvent::began, 1000, {{50, 50}}));
    feed(touch(touchEvent::moved, 1010, {{60, 50}}));
    EXPECT_EQ(count(InputEvent::PanningStarted), 1);
    EXPECT_TRUE(mgr.touchpad.Panning());
    feed(touch(touchEvent::moved, 1026, {{76, 50}}));
    EXPECT_EQ(count(InputEvent::Panning), 1);
    // Movement is measured from the previous position, 76 - 60, not from the touch start.
    EXPECT_EQ(mgr.touchpad.Movement(0), glm::vec2(16, 0));
    feed(touch(touchEvent::ended, 1042, {{92, 50}}));
    EXPECT_EQ(count(InputEvent::PanningEnded), 1);
    // The fling comes after the pan end. Its speed follows from 16 px every 16 ms, which is 1000
    // px per second.
    ASSERT_EQ(types.back(), InputEvent::Fling);
    EXPECT_NEAR(events.back().Velocity.x, 1000.0f, 1.0f);
    // The fling starts where the finger went down, not at x = 60 where the pan was recognized.
    EXPECT_EQ(events.back().FlingStartPosition[0], glm::vec2(50, 50));
}

TEST_F(GestureStage, SecondFingerCancelsPanAndStartsPinch) {
    feed(touch(touchEvent::began, 0, {{50, 50}}));
    feed(touch(touchEvent::moved, 10, {{80, 50}}));
    ASSERT_TRUE(mgr.touchpad.Panning());
    types.clear();
    // The first finger keeps id 1 and the new one gets id 2. This single event must both cancel
    // the pan and start the pinch.
    feed(touch(touchEvent::began, 20, {{80, 50}, {200, 50}}));
    EXPECT_EQ(count(InputEvent::PanningCancelled), 1);
    EXPECT_EQ(count(InputEvent::PinchingStarted), 1);
    feed(touch(touchEvent::moved, 30, {{70, 50}, {210, 50}}));
    EXPECT_EQ(count(InputEvent::Pinching), 1);
    // Index 1 is the second finger, which went from 200 to 210.
    EXPECT_EQ(mgr.touchpad.Movement(1), glm::vec2(10, 0));
    feed(touch(touchEvent::ended, 40, {{70, 50}, {210, 50}}));
    EXPECT_EQ(count(InputEvent::PinchingEnded), 1);
    EXPECT_FALSE(mgr.touchpad.Pinching());
}

// The third finger arrives in a moved event, so the touch count alone has to end the pinch,
// without a began event.
TEST_F(GestureStage, ThreeFingersCancelPinch) {
    feed(touch(touchEvent::began, 0, {{0, 0}, {100, 0}}));
    feed(touch(touchEvent::moved, 10, {{0, 0}, {100, 0}, {50, 50}}));
    EXPECT_EQ(count(InputEvent::PinchingCancelled), 1);
    EXPECT_FALSE(mgr.touchpad.Pinching());
}

// The same press would be a valid tap on an attached pad; here not even the raw touch is reported.
TEST_F(GestureStage, DetachedTouchpadIsIdle) {
    mgr.touchpad.attached = false;
    feed(touch(touchEvent::began, 0, {{0, 0}}));
    feed(touch(touchEvent::ended, 10, {{0, 0}}));
    EXPECT_TRUE(types.empty());
}

// Calls the detector directly. EXPECT_DEATH runs the statement in a child process and matches the
// text against its error output, so the text must follow the wording of the asserted condition.
TEST(GestureDeathTest, PinchWithoutTouchesIsFatal) {
    pinchDetector p;
    touchEvent e;
    e.type = touchEvent::moved;
    EXPECT_DEATH(p.detect(e), "newEvent.numTouches > 0");
}
