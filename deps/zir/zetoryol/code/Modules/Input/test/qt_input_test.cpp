// Qt host translation: synthetic Qt mouse, wheel and key events go through
// the bridge, are posted to the looper and come out as input notices.
#include <gtest/gtest.h>
#include <vector>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include "Core/AppContext.h"
#include "Core/Core.h"
#include "Core/PlatformData.h"
#include "Core/RunLoop.h"
#include "Core/private/qt/qtBridge.h"
#include "Input/Input.h"
#include "Input/private/inputMgr.h"

using namespace Oryol;
using namespace Oryol::_priv;

namespace {

// Takes host events through the real path: the bridge turns them into closures on the looper, and
// nothing reaches the subscribers until drain runs them. Input has to be set up after the core and
// the bridge, which it depends on.
class QtInput : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.platformData = new PlatformData();
        ctx.platformData->bridge = &bridge;
        // With a pixel ratio of 1.0 the Qt positions arrive unchanged.
        bridge.setFramebufferSize(640, 480, 1.0);
        ctx.core()->Setup();
        input.Setup(&ctx);
        // The clock can be replaced only once Setup has created the manager.
        input.Mgr()->subscribers.setClock([this] { return now; });
        input.Subscribe([this](const InputEvent& e) { events.push_back(e); });
    }
    void TearDown() override {
        // The discard test has already shut the input down, so it must not be discarded twice.
        // Input goes before the core whose looper it uses.
        if (input.IsValid()) {
            input.Discard();
        }
        ctx.core()->Discard();
        // The bridge is a member of the fixture and is destroyed before ctx, so the platform data
        // must not keep pointing to it.
        ctx.platformData->bridge = nullptr;
    }
    /// runs the closures posted so far on this (the render) thread
    void drain() {
        Core* core = ctx.core();
        // The quit closure is queued behind the host events, so Run handles those first and then
        // returns. Without it Run would not come back.
        core->PostClosure([core] { core->Quit(); }, 0);
        core->Run();
    }
    // The kinds used here are 0 press, 1 release, 2 double click and 3 move; the wheel goes
    // through the same bridge call as 4.
    void mouse(int kind, QEvent::Type type, int x, int y, Qt::MouseButton b) {
        QMouseEvent e(type, QPointF(x, y), b, b, Qt::NoModifier);
        bridge.forwardMouseEvent(kind, &e);
    }
    // The deltas are Qt angle deltas, where 120 is one notch of a common wheel. The pixel delta
    // stays zero.
    void wheel(int dx, int dy) {
        QWheelEvent e(QPointF(1, 1), QPointF(1, 1), QPoint(0, 0), QPoint(dx, dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        bridge.forwardMouseEvent(4, &e);
    }
    void key(int kind, int qtKey) {
        QKeyEvent e(kind == 0 ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        bridge.forwardKeyEvent(kind, &e);
    }
    std::vector<int> types() const {
        std::vector<int> t;
        for (const auto& e : events) t.push_back(e.Type);
        return t;
    }

    AppContext ctx;
    qtBridge bridge;
    Input input;
    int64_t now = 5000000;
    std::vector<InputEvent> events;
};

} // namespace

TEST_F(QtInput, PressDragReleaseGivesPansAndFling) {
    // the looper runs once, after all host events were posted; 16 ms of
    // engine time pass after every button and move notice
    input.Subscribe([this](const InputEvent& e) {
        if (e.Type == InputEvent::MouseButtonDown || e.Type == InputEvent::MouseMove ||
            e.Type == InputEvent::MouseButtonUp) {
            // The closures run back to back in one drain. Without this step they would all share
            // one time, and no speed could be derived from them.
            now += 16000;
        }
    });
    mouse(0, QEvent::MouseButtonPress, 100, 100, Qt::LeftButton);
    mouse(3, QEvent::MouseMove, 110, 100, Qt::NoButton);
    mouse(3, QEvent::MouseMove, 126, 100, Qt::NoButton);
    mouse(1, QEvent::MouseButtonRelease, 142, 100, Qt::LeftButton);
    drain();
    ASSERT_EQ(types(), (std::vector<int>{InputEvent::MouseButtonDown, InputEvent::MouseMove,
                                         InputEvent::PanningStarted, InputEvent::MouseMove,
                                         InputEvent::Panning, InputEvent::MouseButtonUp,
                                         InputEvent::PanningEnded, InputEvent::Fling}));
    EXPECT_EQ(events[0].Button, MouseButton::Left);
    EXPECT_EQ(events[2].TouchStartPosition[0], glm::vec2(100, 100));
    // The second move went from 110 to 126; at 16 ms per step that is 1000 px per second.
    EXPECT_EQ(events[4].TouchMovement[0], glm::vec2(16, 0));
    EXPECT_NEAR(events.back().Velocity.x, 1000.0f, 0.5f);
    EXPECT_NEAR(events.back().Velocity.y, 0.0f, 0.5f);
    // No move event led to x = 142, so the release must bring its own position.
    EXPECT_EQ(events.back().FlingEndPosition[0], glm::vec2(142, 100));
    EXPECT_EQ(events.back().FlingStartPosition[0], glm::vec2(100, 100));
}

// An angle delta of -240 gives two notches down and 60 gives half a notch sideways. A zero delta
// makes no notice, so three wheel events leave two.
TEST_F(QtInput, WheelNotchesAndZeroDelta) {
    wheel(0, -240);
    wheel(0, 0);
    wheel(60, 0);
    drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Type, InputEvent::MouseScroll);
    EXPECT_EQ(events[0].Scrolling, glm::vec2(0, -2));
    EXPECT_EQ(events[1].Scrolling, glm::vec2(0.5f, 0));
    // The state holds the latest scroll, not the sum of the frame, which would have been (0.5,
    // -2).
    EXPECT_EQ(input.MouseScroll(), glm::vec2(0.5f, 0));
    // the per-frame reset runs in the post run loop
    ctx.core()->PostRunLoop()->Run();
    EXPECT_EQ(input.MouseScroll(), glm::vec2(0, 0));
}

// Host positions are scaled by the pixel ratio of 1.5 and rounded to whole pixels.
TEST_F(QtInput, PixelRatioButtonsAndDoubleClick) {
    bridge.setFramebufferSize(960, 720, 1.5);
    std::vector<glm::vec2> positions;
    // The position is read inside the notice, since by the end of drain later events have
    // overwritten it.
    input.Subscribe([this, &positions](const InputEvent&) { positions.push_back(input.MousePosition()); });
    mouse(0, QEvent::MouseButtonPress, 3, 5, Qt::LeftButton);
    mouse(2, QEvent::MouseButtonDblClick, 9, 9, Qt::LeftButton);
    mouse(0, QEvent::MouseButtonPress, 9, 9, Qt::BackButton);  // dropped
    mouse(0, QEvent::MouseButtonPress, 9, 9, Qt::MiddleButton);
    mouse(1, QEvent::MouseButtonRelease, 9, 9, Qt::RightButton);
    drain();
    // Five host events give four notices, because the unsupported back button is dropped before it
    // reaches the subscribers.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].Button, MouseButton::Left);
    EXPECT_EQ(positions[0], glm::vec2(5, 8));  // 4.5 and 7.5 round away from zero
    EXPECT_EQ(events[1].Type, InputEvent::MouseDoubleClick);
    EXPECT_EQ(positions[1], glm::vec2(5, 8));  // a double click does not move
    EXPECT_EQ(events[2].Button, MouseButton::Middle);
    // 9 * 1.5 = 13.5, rounded up to 14.
    EXPECT_EQ(positions[2], glm::vec2(14, 14));
    EXPECT_EQ(events[3].Type, InputEvent::MouseButtonUp);
    EXPECT_EQ(events[3].Button, MouseButton::Right);
    // The position jumped from (5, 8) to (14, 14) through button events alone, which do not count
    // as movement.
    EXPECT_EQ(input.MouseMovement(), glm::vec2(0, 0));
}

// Return and the keypad Enter have separate codes. A key without an entry, here volume up, is
// still notified, with code 0.
TEST_F(QtInput, KeysMapThroughTheTable) {
    key(0, Qt::Key_1);
    key(0, Qt::Key_Shift);
    key(0, Qt::Key_Return);
    key(0, Qt::Key_Enter);
    key(1, Qt::Key_VolumeUp);
    drain();
    ASSERT_EQ(events.size(), 5u);
    const int expected[] = {96, 116, 52, 110, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(events[i].KeyCode, expected[i]) << i;
    }
    EXPECT_EQ(events[4].Type, InputEvent::KeyUp);
    EXPECT_TRUE(input.KeyPressed(Key::Code(96)));
    // The mapping function can be called without a manager or an event, which covers further
    // entries of the table.
    EXPECT_EQ(qtInputMgr::mapQtKey(Qt::Key_F25), 94);
    EXPECT_EQ(qtInputMgr::mapQtKey(Qt::Key_Z), 44);
}

// Closures may outlive the input they were posted for. They still run in the drain but must find
// it gone and do nothing.
TEST_F(QtInput, QueuedClosuresAfterDiscardAreDropped) {
    wheel(0, 120);
    key(0, Qt::Key_A);
    input.Discard();  // closures are still queued
    wheel(0, 120);    // the bridge no longer forwards
    drain();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(input.IsValid());
    // The keyboard state can still be read after the discard and then reports a detached device.
    EXPECT_FALSE(input.Keyboard().Attached());
}
