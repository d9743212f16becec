// Qt platform set-up and the offscreen surface pool (needs a display).
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>
#include <set>
#include <vector>
#include <QOpenGLContext>
#include <atomic>
#include <chrono>
#include <thread>
#include "Core/App.h"
#include "Core/AppContext.h"
#include "Core/private/qt/platform.h"
#include "Core/private/qt/qtBridge.h"

using namespace Oryol;

// No stage is called here: the values must already be in place from the set-up done before the
// tests start.
TEST(PlatformQtTest, Stage0SetsTheDefaultSurfaceFormat) {
    const QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    EXPECT_EQ(f.majorVersion(), 3);
    EXPECT_EQ(f.minorVersion(), 3);
    EXPECT_EQ(f.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(f.depthBufferSize(), 24);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity));
}

TEST(PlatformQtTest, StagesRunOnce) {
    QSurfaceFormat changed = QSurfaceFormat::defaultFormat();
    // 16 serves as a marker: if stage 0 ran its body again, it would put the depth back to 24.
    changed.setDepthBufferSize(16);
    QSurfaceFormat::setDefaultFormat(changed);
    PlatformSetupStage0();
    EXPECT_EQ(QSurfaceFormat::defaultFormat().depthBufferSize(), 16);
    // The default format belongs to the whole process, so the engine's value is restored for the
    // other tests.
    changed.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(changed);
    // a second fill would make more than ten multisampled surfaces available
    PlatformSetupStage1(QCoreApplication::instance());
    std::vector<QOffscreenSurface*> got;
    while (QOffscreenSurface* s = OffscreenSurfacePoolAcquire(true)) got.push_back(s);
    EXPECT_EQ(got.size(), 10u);
    // The pool is shared by the tests of this process, and a surface kept here would be missing in
    // the next one.
    for (QOffscreenSurface* s : got) OffscreenSurfacePoolRelease(s);
}

TEST(PlatformQtTest, ExhaustedPoolAnswersNull) {
    std::vector<QOffscreenSurface*> multi;
    for (int i = 0; i < 10; i++) {
        QOffscreenSurface* s = OffscreenSurfacePoolAcquire(true);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_TRUE(s->isValid());
        multi.push_back(s);
    }
    // the 11th multisampled request fails this one caller, not the program
    EXPECT_EQ(OffscreenSurfacePoolAcquire(true), nullptr);
    std::vector<QOffscreenSurface*> single;
    for (int i = 0; i < 5; i++) {
        QOffscreenSurface* s = OffscreenSurfacePoolAcquire(false);
        ASSERT_NE(s, nullptr) << i;
        single.push_back(s);
    }
    EXPECT_EQ(OffscreenSurfacePoolAcquire(false), nullptr);
    std::set<QOffscreenSurface*> distinct(multi.begin(), multi.end());
    distinct.insert(single.begin(), single.end());
    // 10 multisampled and 5 single-sampled surfaces make 15 different pointers, so none was handed
    // out twice or under both kinds.
    EXPECT_EQ(distinct.size(), 15u);

    // a released surface is the next one handed out of its kind
    OffscreenSurfacePoolRelease(multi[3]);
    OffscreenSurfacePoolRelease(multi[7]);
    // Both released surfaces are free now, and the one at index 3 comes back before the one at
    // index 7.
    EXPECT_EQ(OffscreenSurfacePoolAcquire(true), multi[3]);
    EXPECT_EQ(OffscreenSurfacePoolAcquire(true), multi[7]);
    // Null is accepted and changes nothing, so the result of a failed acquire may be passed back.
    OffscreenSurfacePoolRelease(nullptr);
    for (QOffscreenSurface* s : multi) OffscreenSurfacePoolRelease(s);
    for (QOffscreenSurface* s : single) OffscreenSurfacePoolRelease(s);
}

TEST(PlatformQtDeathTest, MisuseAborts) {
    QOffscreenSurface* s = OffscreenSurfacePoolAcquire(false);
    ASSERT_NE(s, nullptr);
    // The first release is the valid one. It leaves the surface unused, which is what makes the
    // release inside the death statement a double release.
    OffscreenSurfacePoolRelease(s);
    EXPECT_DEATH(OffscreenSurfacePoolRelease(s), "item.isUsing");
    int notASurface = 0;
    // An address the pool did not hand out is reported with its own message, separate from the
    // double release.
    EXPECT_DEATH(OffscreenSurfacePoolRelease(reinterpret_cast<QOffscreenSurface*>(&notASurface)),
                 "Surface not alloc by pool");
}

namespace {
// Counts the calls of its two states. The counters are atomic because the app's loop advances on
// another thread while the test sleeps and polls them.
class GLReadyApp : public App {
public:
    // The counters are initialised before this body runs, so the loop cannot reach OnInit or
    // OnRunning with unset members.
    GLReadyApp() { StartMainLoop(); }
    AppState::Code OnInit() override { inits++; return AppState::Running; }
    AppState::Code OnRunning() override { runs++; return AppState::Running; }
    std::atomic<int> inits{0};
    std::atomic<int> runs{0};
};
} // namespace

TEST(PlatformQtTest, WidgetContextThroughTheBridgeUnblocksInit) {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext widgetContext;
    ASSERT_TRUE(widgetContext.create());
    ASSERT_TRUE(widgetContext.makeCurrent(&surface));
    EXPECT_GE(widgetContext.format().majorVersion(), 3);
    // Leaves the context current on no thread before the bridge builds a sharing context from it.
    widgetContext.doneCurrent();

    // Declared after the surface and the widget's context, so it is destroyed before them and the
    // shared context does not outlive its partner during the app's shutdown.
    GLReadyApp app;
    _priv::qtBridge* bridge = app.GetAppContext()->platformData->bridge;
    ASSERT_EQ(bridge, app.bridge());
    EXPECT_FALSE(bridge->isGLInited());
    // Gives the loop time to reach OnInit if nothing held it back; without this pause a count of 0
    // would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(app.inits, 0) << "Init ran before the widget reported GL";

    bridge->notifyGLInited(&widgetContext, 256, 128, 1.0);
    EXPECT_TRUE(bridge->isGLInited());
    ASSERT_NE(bridge->context(), nullptr);
    // The bridge does not use the widget's context itself but creates one of its own in the same
    // share group.
    EXPECT_TRUE(bridge->context()->shareGroup()->shares().contains(&widgetContext));
    // Polls up to 5000 times with 1 ms sleeps, so about five seconds or a little more, and stops
    // as soon as two runs are seen.
    for (int i = 0; i < 5000 && app.runs < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // At least two runs with a single init show that OnInit is not repeated once it has answered
    // Running.
    EXPECT_EQ(app.inits, 1);
    EXPECT_GE(app.runs, 2);
    int w = 0, h = 0;
    double ratio = 0.0;
    bridge->getFramebufferSize(&w, &h, &ratio);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(ratio, 1.0);
    app.Quit();
}

TEST(QtBridgeTest, ListenersAndFrontBeforeAnyPresent) {
    struct Counter : _priv::qtBridge::UpdateListener {
        int n = 0;
        void contentUpdated() override { n++; }
    };
    _priv::qtBridge bridge;
    Counter a, b;
    bridge.addUpdateListener(&a);
    bridge.addUpdateListener(&a);
    bridge.addUpdateListener(&b);
    bridge.removeUpdateListener(&b);
    bridge.removeUpdateListener(&b);
    bridge.notifyUpdateListeners();
    // Adding the same listener twice registers it once, so one notification gives one call.
    // Removing b a second time has no effect.
    EXPECT_EQ(a.n, 1);
    EXPECT_EQ(b.n, 0);
    // nothing presented yet: nothing to show
    _priv::qtBridge::FrontInfo info;
    // A false answer means nothing was locked, so no unlock follows.
    EXPECT_FALSE(bridge.lockFront(&info));
    // no input listener: events are dropped
    bridge.forwardMouseEvent(0, nullptr);
    bridge.forwardKeyEvent(0, nullptr);
}

// The GUI thread delivers input while the render thread may discard its
// input manager: clearing the listener waits for a delivery under way, so the
// listener is never called once it has been cleared (and may be destroyed).
TEST(QtBridgeTest, ClearingTheInputListenerWaitsForADeliveryUnderWay) {
    struct SlowListener : _priv::qtBridge::InputEventListener {
        std::atomic<bool> inside{false};
        std::atomic<bool> cleared{false};
        std::atomic<int> callsAfterClear{0};
        void onMouseEvent(int, QInputEvent*) override { deliver(); }
        void onKeyEvent(int, QInputEvent*) override { deliver(); }
        // The test sets cleared right after the clearing call returns. If that call did not wait,
        // the flag would turn true during the 50 ms sleep and the second check would count it; the
        // first check catches a delivery that starts too late.
        void deliver() {
            if (cleared) callsAfterClear++;
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (cleared) callsAfterClear++;  // cleared while still inside
            inside = false;
        }
    };
    _priv::qtBridge bridge;
    SlowListener listener;
    bridge.setInputEventListener(&listener);
    std::thread gui([&] {
        bridge.forwardKeyEvent(0, nullptr);
        // This second event may still be delivered before the clearing takes hold, or be dropped
        // after it. Both are correct and leave callsAfterClear at 0.
        bridge.forwardMouseEvent(0, nullptr);
    });
    while (!listener.inside) std::this_thread::yield();
    // Called while the key event is being delivered, since the loop above has waited for inside to
    // be set.
    bridge.setInputEventListener(nullptr);
    listener.cleared = true;
    gui.join();
    EXPECT_EQ(listener.callsAfterClear, 0);
    // a listener may clear itself from its own callback
    struct SelfClearing : _priv::qtBridge::InputEventListener {
        _priv::qtBridge* bridge = nullptr;
        int calls = 0;
        // The clearing call comes from the delivering thread itself, so it must not wait for the
        // delivery under way, or it would wait for itself forever.
        void onMouseEvent(int, QInputEvent*) override { calls++; bridge->setInputEventListener(nullptr); }
        void onKeyEvent(int, QInputEvent*) override { calls++; }
    } self;
    self.bridge = &bridge;
    bridge.setInputEventListener(&self);
    bridge.forwardMouseEvent(0, nullptr);
    bridge.forwardMouseEvent(0, nullptr);
    // The second mouse event finds no listener, so the count stays at 1.
    EXPECT_EQ(self.calls, 1);
}

TEST(QtBridgeTest, WidgetOfAnotherShareGroupIsSkipped) {
    AppContext ctx;
    _priv::qtBridge bridge;
    bridge.attach(&ctx, [] {}, [] {});
    EXPECT_EQ(ctx.platformData->bridge, &bridge);
    QOpenGLContext first, sameGroup, stranger;
    ASSERT_TRUE(first.create());
    // The share context has to be set before create(), which is when the group is decided.
    // stranger gets none and so ends up in a group of its own.
    sameGroup.setShareContext(&first);
    ASSERT_TRUE(sameGroup.create());
    ASSERT_TRUE(stranger.create());
    bridge.notifyGLInited(&first, 100, 50, 1.0);
    ASSERT_NE(bridge.context(), nullptr);
    EXPECT_TRUE(QOpenGLContext::areSharing(bridge.context(), &first));
    bridge.notifyGLInited(&sameGroup, 120, 60, 1.0);
    int w = 0, h = 0;
    // The ratio pointer may be null when the caller does not need it. The size has moved from 100
    // to 120, so a later widget of the same group updates it.
    bridge.getFramebufferSize(&w, &h, nullptr);
    EXPECT_EQ(w, 120);
    // another window's widget cannot show this App: logged and left out
    bridge.notifyGLInited(&stranger, 10, 10, 1.0);
    // The refused widget changes neither the remembered context nor the size: the width stays 120
    // instead of becoming 10.
    EXPECT_EQ(bridge.widgetGLContext(), &first);
    bridge.getFramebufferSize(&w, &h, nullptr);
    EXPECT_EQ(w, 120);
    // Runs while the widget contexts that the bridge's own context shares with still exist.
    bridge.discard();
    // The bridge is declared after ctx and is destroyed first, so the pointer is cleared to keep
    // ctx from holding a dangling one.
    ctx.platformData->bridge = nullptr;
}
