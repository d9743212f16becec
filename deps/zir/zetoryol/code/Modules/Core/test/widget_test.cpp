// An App on its render thread drawing through Gfx into the bridge's
// framebuffers, shown by the OpenGL widget on the GUI thread.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <atomic>
#include "Core/App.h"
#include "Core/private/qt/oryolWidget.h"
#include "Core/private/qt/platform.h"
#include "Core/private/qt/qtBridge.h"
#include "Core/test/qt_test_main.h"
#include "Core/PlatformData.h"
#include "Gfx/Gfx.h"
#include "Gfx/GfxEvent.h"
#include <mutex>
#include <vector>

using namespace Oryol;

namespace {

// Clears each frame to one colour and records what happened. It runs on the render thread while
// the test reads from the GUI thread, so the flags and counters are atomic and the event list has
// a mutex.
class ClearApp : public App {
public:
    explicit ClearApp(GfxColor c) : color(c) { StartMainLoop(); }
    AppState::Code OnInit() override {
        GfxSetup setup = GfxSetup::Window(64, 48, "test");
        setupOk = gfx()->Setup(setup);
        if (setupOk) {
            gfx()->Subscribe([this](const GfxEvent& event) {
                std::lock_guard<std::mutex> lock(mutex);
                events.push_back(event);
            });
        }
        return setupOk ? AppState::Running : AppState::Destroy;
    }
    AppState::Code OnRunning() override {
        gfx()->BeginPass(PassAction::Clear(color));
        gfx()->EndPass();
        gfx()->CommitFrame();
        // Counted after CommitFrame, so a value of 3 means that three frames were committed.
        frames++;
        return AppState::Running;
    }
    AppState::Code OnCleanup() override {
        // Cleanup can follow a failed Setup, which leaves nothing to discard.
        if (gfx()->IsValid()) gfx()->Discard();
        return AppState::Destroy;
    }
    GfxColor color;
    std::atomic<bool> setupOk{false};
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::vector<GfxEvent> events;
    // Takes the mutex itself, so it must not be called with that lock held: std::mutex is not
    // recursive.
    size_t numEvents() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

/// runs the GUI event loop until cond holds (or a generous limit passes)
template<class F> bool pumpUntil(F cond) {
    QElapsedTimer t;
    t.start();
    // The limit is 20 seconds, and each pass handles events for at most about 10 ms before cond is
    // checked again.
    while (!cond() && t.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Evaluates cond once more after the loop, so a condition with side effects runs at least
    // twice and the last run decides.
    return cond();
}

} // namespace

TEST(OryolWidgetTest, ShowsThePresentedClearColour) {
    OryolWidget widget;
    widget.resize(64, 48);
    ClearApp app(GfxColor(1.0f, 0.0f, 0.0f, 1.0f));
    widget.setRenderer(&app);
    widget.show();
    // Waits on committed frames, because the App starts on another thread and needs the GUI loop
    // to keep running meanwhile.
    ASSERT_TRUE(pumpUntil([&] { return app.frames >= 3; })) << "the App never reached Running";
    EXPECT_TRUE(app.setupOk);
    bool red = false;
    // A committed frame need not be on screen yet, so each try repaints, handles events and reads
    // the centre pixel again. The result is kept in red, which is why the return value is not
    // used.
    pumpUntil([&] {
        widget.update();
        QApplication::processEvents();
        const QImage img = widget.grabFramebuffer();
        const QRgb px = img.pixel(img.width() / 2, img.height() / 2);
        // Full red in the clear colour, 1.0, reads back as 255 and the other channels as 0.
        red = (qRed(px) == 255) && (qGreen(px) == 0) && (qBlue(px) == 0);
        return red;
    });
    EXPECT_TRUE(red);

    // a resize reaches the App as one display notice with the new size
    EXPECT_EQ(app.numEvents(), 0u);
    widget.resize(80, 60);
    ASSERT_TRUE(pumpUntil([&] { return app.numEvents() >= 1; }));
    // Five more frames give a second, unwanted notice time to arrive before the count is checked
    // to be exactly one.
    const int framesNow = app.frames;
    pumpUntil([&] { return app.frames >= framesNow + 5; });
    {
        // The App is still running and may add events. The scope releases the lock before Quit, so
        // the render thread can't be stuck on it.
        std::lock_guard<std::mutex> lock(app.mutex);
        // Stops the test here on an empty list, because the next lines read element 0.
        ASSERT_EQ(app.events.size(), 1u);
        EXPECT_EQ(app.events[0].Type, GfxEvent::DisplayModified);
        EXPECT_EQ(app.events[0].Attrs.FramebufferWidth, 80);
        EXPECT_EQ(app.events[0].Attrs.FramebufferHeight, 60);
    }
    // The app is destroyed before the widget, being declared later, so it is told to quit and
    // detached while both exist.
    app.Quit();
    widget.removeRenderer();
}

namespace {

/// a parent that records the events its child passes on
class RecordingParent : public QWidget {
public:
    // One list for mouse and keys, so the order across both kinds is checked too.
    std::vector<QEvent::Type> seen;
    std::vector<int> keys;
protected:
    // The handlers don't call QWidget's versions, which would ignore the event and pass it further
    // up.
    void mousePressEvent(QMouseEvent*) override { seen.push_back(QEvent::MouseButtonPress); }
    void mouseReleaseEvent(QMouseEvent*) override { seen.push_back(QEvent::MouseButtonRelease); }
    void keyPressEvent(QKeyEvent* e) override { seen.push_back(QEvent::KeyPress); keys.push_back(e->key()); }
    void keyReleaseEvent(QKeyEvent* e) override { seen.push_back(QEvent::KeyRelease); keys.push_back(e->key()); }
};

struct RecordingInput : _priv::qtBridge::InputEventListener {
    std::vector<int> mouse, key;
    // Keeps kinds 0 and 1, the press and release of a click, so that other mouse events can't
    // disturb the comparison.
    void onMouseEvent(int kind, QInputEvent*) override { if (kind == 0 || kind == 1) mouse.push_back(kind); }
    void onKeyEvent(int kind, QInputEvent*) override { key.push_back(kind); }
};

} // namespace

// Clicks and keys reach the App through the bridge and then the parent widget.
TEST(OryolWidgetTest, PressReleaseAndKeysReachTheAppAndTheParent) {
    RecordingParent parent;
    parent.resize(100, 80);
    // Owned by the parent, as usual for Qt widgets, and deleted with it; the test must not delete
    // it.
    OryolWidget* widget = new OryolWidget(&parent);
    widget->resize(64, 48);
    ClearApp app(GfxColor(0.0f, 0.0f, 1.0f, 1.0f));
    widget->setRenderer(&app);
    parent.show();
    ASSERT_TRUE(pumpUntil([&] { return app.frames >= 2; })) << "the App never reached Running";
    // Fetched after the App has drawn frames, when its context and platform data are in place.
    _priv::qtBridge* bridge = app.GetAppContext()->platformData->bridge;
    ASSERT_NE(bridge, nullptr);
    RecordingInput input;
    // The listener is a local object declared after the app and destroyed before it, so it has to
    // be unregistered before the test ends.
    bridge->setInputEventListener(&input);
    widget->setFocus();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::keyClick(widget, Qt::Key_F5);
    bridge->setInputEventListener(nullptr);
    EXPECT_EQ(input.mouse, (std::vector<int>{0, 1}));
    EXPECT_EQ(input.key, (std::vector<int>{0, 1}));
    // One press and one release each, mouse first: the App's listener sees the events without
    // taking them from the parent.
    EXPECT_EQ(parent.seen, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                                      QEvent::KeyPress, QEvent::KeyRelease}));
    // The same key appears twice, once for the press and once for the release.
    EXPECT_EQ(parent.keys, (std::vector<int>{Qt::Key_F5, Qt::Key_F5}));
    app.Quit();
    widget->removeRenderer();
}

int main(int argc, char** argv) {
    return RunTestsInQtApplication<QApplication>(argc, argv);
}
