// Routing of input events to interaction areas: rectangle edges, equal
// priorities, adjusted priorities, default areas, broadcasts, frame calls
// and moving a dispatcher.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Core/AppContext.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Core/RunLoop.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Input/Input.h"
#include "Input/private/inputMgr.h"

using namespace Oryol;

namespace {

// Recording areas are registered with a dispatcher, events are sent in, and the tests compare what
// each area collected. Fixture tests build the dispatcher with false and call OnInputEvent and
// OnFrame by hand. The last two tests pass true, so frames arrive from the Core's pre run loop and
// events from the Mouse. A positioned area gets an event whose reference point lies in its
// rectangle, and default areas get what no rectangle caught. Areas are registered by address and
// stay owned by the test.
class Area : public InteractionArea {
public:
    void OnInputEvent(const InputEvent& e) override { events.push_back(e.Type); }
    void Activate() override {}
    void DeActivate() override {}
    bool IsActive() override { return true; }
    void OnFrame() override { frames++; }
    std::vector<int> events;
    int frames = 0;
};

// The dispatcher routes a pan by its start point, so only (x, y) decides the target. The current
// position is 500 further on both axes, outside all rectangles used here; routing by it would send
// every pan to the default areas.
InputEvent panAt(float x, float y) {
    InputEvent e(0);
    e.Type = InputEvent::Panning;
    e.TouchStartPosition[0] = glm::vec2(x, y);
    e.TouchPosition[0] = glm::vec2(x + 500, y + 500);  // the pointer left the rectangle
    return e;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // No Input is set up on ctx, so the dispatcher starts inactive and would drop every event
        // without this call.
        d.Activate();
    }
    AppContext ctx;
    // Declared after ctx because it takes its address: ctx is constructed first and destroyed
    // last.
    InteractionDispatcher d{&ctx, false};
};

} // namespace

TEST_F(Dispatcher, InactiveUntilActivatedWithoutInput) {
    InteractionDispatcher fresh(&ctx, false);
    EXPECT_FALSE(fresh.IsActive());
    Area a;
    fresh.AddDefaultInteractionArea(&a);
    fresh.OnInputEvent(panAt(0, 0));
    EXPECT_TRUE(a.events.empty());
    fresh.Activate();
    fresh.OnInputEvent(panAt(0, 0));
    // One event, not two: the one sent while inactive was dropped, not queued for activation.
    EXPECT_EQ(a.events.size(), 1u);
}

TEST_F(Dispatcher, RectangleEdgesAndDefaults) {
    Area inside, fallback;
    // The vec4 is x, y, width, height. The hit range is half open: 10 <= x < 110 and 20 <= y < 70.
    d.AddInteractionArea(&inside, glm::vec4(10, 20, 100, 50), 0);
    d.AddDefaultInteractionArea(&fallback);
    struct Case { float x, y; bool hit; };
    const Case cases[] = {
        {10, 20, true},     // left/top edge: inside
        {109.9f, 69.9f, true},
        {110, 30, false},   // right edge: outside
        {50, 70, false},    // bottom edge: outside
        {9.9f, 30, false},
    };
    for (const Case& c : cases) {
        // Both records are emptied per case, so the counts below belong to this point alone.
        inside.events.clear();
        fallback.events.clear();
        d.OnInputEvent(panAt(c.x, c.y));
        EXPECT_EQ(inside.events.size(), c.hit ? 1u : 0u) << c.x << "," << c.y;
        EXPECT_EQ(fallback.events.size(), c.hit ? 0u : 1u) << c.x << "," << c.y;
    }
}

TEST_F(Dispatcher, EqualPrioritiesLaterWinsAndAdjustKeepsPlace) {
    Area first, second, high;
    const glm::vec4 r(0, 0, 100, 100);
    // Areas are kept in ascending priority and the match nearest the back gets the event. An equal
    // priority is inserted behind the existing one, which gives [first, second].
    d.AddInteractionArea(&first, r, 1);
    d.AddInteractionArea(&second, r, 1);
    d.OnInputEvent(panAt(5, 5));
    EXPECT_EQ(second.events.size(), 1u);
    EXPECT_TRUE(first.events.empty());

    // adjusting first to a high priority does not re-sort it
    d.AdjustInteractionArea(&first, r, 10);
    // The order is still [first(10), second(1)], so second at the back keeps winning despite its
    // lower priority.
    d.OnInputEvent(panAt(5, 5));
    EXPECT_EQ(second.events.size(), 2u);
    EXPECT_TRUE(first.events.empty());
    // a later add sorts around the stored priorities: it goes in front of
    // first (10) although second (1) comes after it
    d.AddInteractionArea(&high, r, 5);
    // The new 5 is placed before the first larger priority, here the 10 at index 0, which gives
    // [high(5), first(10), second(1)]. The event below therefore still goes to second.
    EXPECT_EQ(d.Areas()[0].area, &high);
    EXPECT_EQ(d.Areas()[1].area, &first);
    EXPECT_EQ(d.Areas()[2].area, &second);
    d.OnInputEvent(panAt(5, 5));
    EXPECT_EQ(second.events.size(), 3u);
    EXPECT_TRUE(high.events.empty());
}

TEST_F(Dispatcher, ReferencePointsPerType) {
    Area box, fallback;
    d.AddInteractionArea(&box, glm::vec4(0, 0, 10, 10), 0);
    d.AddDefaultInteractionArea(&fallback);
    // A move is tested at Position minus Movement: 50 - 45 = 5 is inside the box, while Position
    // itself would reach the fallback.
    InputEvent move(0);
    move.Type = InputEvent::MouseMove;
    move.Position = glm::vec2(50, 50);
    move.Movement = glm::vec2(45, 45);  // started at (5, 5)
    d.OnInputEvent(move);
    InputEvent fling(0);
    fling.Type = InputEvent::Fling;
    // A fling counts from where it started; its end at (90, 90) is outside the box and has no
    // influence.
    fling.FlingStartPosition[0] = glm::vec2(2, 2);
    fling.FlingEndPosition[0] = glm::vec2(90, 90);
    d.OnInputEvent(fling);
    InputEvent began(0);
    began.Type = InputEvent::TouchBegan;
    // A touch that begins is tested at TouchPosition, and 20 is beyond the box's edge at 10.
    began.TouchPosition[0] = glm::vec2(20, 20);
    d.OnInputEvent(began);
    EXPECT_EQ(box.events, (std::vector<int>{InputEvent::MouseMove, InputEvent::Fling}));
    EXPECT_EQ(fallback.events, (std::vector<int>{InputEvent::TouchBegan}));
}

TEST_F(Dispatcher, BroadcastsReachEveryAreaAndUnknownTypesNone) {
    Area a, b, c;
    d.AddInteractionArea(&a, glm::vec4(0, 0, 10, 10), 0);
    d.AddInteractionArea(&b, glm::vec4(0, 0, 10, 10), 3);
    d.AddDefaultInteractionArea(&c);
    // The first two types ignore rectangles and priorities. The three bare numbers must reach
    // nobody, not even the default area.
    for (int type : {int(InputEvent::KeyDown), int(InputEvent::PanningCancelled), 21, 22, 40}) {
        InputEvent e(0);
        e.Type = type;
        d.OnInputEvent(e);
    }
    for (Area* x : {&a, &b, &c}) {
        // Comparing the whole list catches a missed broadcast as well as an extra delivery from
        // 21, 22 or 40.
        EXPECT_EQ(x->events, (std::vector<int>{InputEvent::KeyDown, InputEvent::PanningCancelled}));
    }
    d.OnFrame();
    // One frame call gives a total of 3: two positioned areas and one default area.
    EXPECT_EQ(a.frames + b.frames + c.frames, 3);
}

TEST_F(Dispatcher, RemoveAndAdjustUnknownAreas) {
    Area a, stranger;
    d.AddDefaultInteractionArea(&a);
    d.RemoveInteractionArea(&stranger);
    EXPECT_EQ(d.DefaultAreas().Size(), 1);
    // a default area that is adjusted becomes positioned
    d.AdjustInteractionArea(&a, glm::vec4(0, 0, 1, 1), 0);
    EXPECT_EQ(d.DefaultAreas().Size(), 0);
    EXPECT_EQ(d.Areas().Size(), 1);
    // Registration is looked up by pointer, and the move between the lists has kept it.
    EXPECT_TRUE(d.IsRepeatedArea(&a));
    d.RemoveInteractionArea(&a);
    EXPECT_FALSE(d.IsRepeatedArea(&a));
}

TEST_F(Dispatcher, AdjustOfUnknownAreaLogsTheRectangle) {
    struct Capture : Logger {
        // Formats each message into a fixed buffer, where longer text is cut off, and keeps only
        // the latest warning.
        void VPrint(Log::Level level, const char* fmt, va_list args) override {
            char buf[512];
            vsnprintf(buf, sizeof(buf), fmt, args);
            if (level == Log::Level::Warn) last = buf;
        }
        std::string last;
    };
    Ptr<Capture> cap(new Capture());
    Log::AddLogger(cap);
    Area stranger;
    d.AdjustInteractionArea(&stranger, glm::vec4(0, 0, 1, 1), 7);
    // Only a fragment is searched for, so the text around it may change. The trailing 7 is the
    // priority passed above.
    EXPECT_NE(cap->last.find("adjust does nothing(vec4(0.000000, 0.000000, 1.000000, 1.000000), 7)"),
              std::string::npos) << cap->last;
}

TEST(DispatcherDeathTest, AddingAnAreaTwiceIsFatal) {
    AppContext ctx;
    InteractionDispatcher d(&ctx, false);
    Area a;
    d.AddDefaultInteractionArea(&a);
    // The area is a default one and is now added with a rectangle, so the duplicate check has to
    // cover both lists.
    EXPECT_DEATH(d.AddInteractionArea(&a, glm::vec4(0), 0), "IsRepeatedArea");
}

TEST(DispatcherMove, FrameCallbackFollowsTheMove) {
    AppContext ctx;
    ctx.core()->Setup();
    {
        Area a;
        InteractionDispatcher src(&ctx, true);
        src.Activate();
        src.AddDefaultInteractionArea(&a);
        InteractionDispatcher dst(std::move(src));
        EXPECT_TRUE(dst.IsActive());
        EXPECT_FALSE(src.IsActive());
        EXPECT_EQ(src.DefaultAreas().Size(), 0);
        // A frame callback still bound to src would find no areas there and leave the count at 0.
        ctx.core()->PreRunLoop()->Run();
        EXPECT_EQ(a.frames, 1);
        dst.OnInputEvent(panAt(0, 0));
        EXPECT_EQ(a.events.size(), 1u);
        dst.DeActivate();
        // The count stays at 1 because DeActivate also ends the frame calls.
        ctx.core()->PreRunLoop()->Run();
        EXPECT_EQ(a.frames, 1);
    }
    // Runs after the inner scope, so both dispatchers are destroyed while the Core is still set
    // up.
    ctx.core()->Discard();
}

TEST(DispatcherWithInput, ButtonsRouteByMousePositionAndMovesKeepTheSubscription) {
    AppContext ctx;
    ctx.core()->Setup();
    Input* input = new Input();
    input->Setup(&ctx);
    // The deleter is handed over with the pointer; the test never deletes input itself.
    ctx.setInput(input, [](Input* in) { delete in; });
    Mouse& mouse = input->Mgr()->mouse;
    {
        Area box, fallback;
        // Held by pointer so that src can be destroyed below while dst is still in use.
        auto src = std::make_unique<InteractionDispatcher>(&ctx, true);
        EXPECT_TRUE(src->IsActive());  // input was set up: active at once
        src->AddInteractionArea(&box, glm::vec4(0, 0, 10, 10), 0);
        src->AddDefaultInteractionArea(&fallback);
        // Button events are routed by the mouse position at that moment, so it is set first. Down
        // at (5, 5) hits the box and up at (50, 50) does not: a press does not tie its release to
        // the same area.
        mouse.position = glm::vec2(5, 5);
        mouse.onButtonDown(MouseButton::Left);
        mouse.position = glm::vec2(50, 50);
        mouse.onButtonUp(MouseButton::Left);
        EXPECT_EQ(box.events, (std::vector<int>{InputEvent::MouseButtonDown}));
        EXPECT_EQ(fallback.events, (std::vector<int>{InputEvent::MouseButtonUp}));

        InteractionDispatcher dst(std::move(*src));
        // The mouse is still at (50, 50), so scrolling goes to the fallback.
        mouse.onScroll(glm::vec2(0, 1));
        EXPECT_EQ(fallback.events.size(), 2u);  // delivered once, by dst
        src.reset();                            // unsubscribes nothing
        mouse.onScroll(glm::vec2(0, 1));
        EXPECT_EQ(fallback.events.size(), 3u);
        dst.DeActivate();
        mouse.onScroll(glm::vec2(0, 1));
        EXPECT_EQ(fallback.events.size(), 3u);
    }
    // Input is taken off the context before the Core is discarded, and after the dispatcher using
    // it is gone.
    ctx.setInput(nullptr, nullptr);
    ctx.core()->Discard();
}
