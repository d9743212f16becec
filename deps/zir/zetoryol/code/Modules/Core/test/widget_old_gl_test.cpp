// The OpenGL widget on a driver older than 3.3 (run with
// MESA_GL_VERSION_OVERRIDE=3.2): it stays blank and never starts its
// renderer, instead of ending the program.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <atomic>
#include "Core/App.h"
#include "Core/private/qt/oryolWidget.h"
#include "Core/test/qt_test_main.h"
#include "Gfx/Gfx.h"

using namespace Oryol;

namespace {

// Counts how often OnInit runs; the test expects that the widget never gets that far.
class CountingApp : public App {
public:
    CountingApp() { StartMainLoop(); }
    AppState::Code OnInit() override {
        inits++;
        return gfx()->Setup(GfxSetup::Window(64, 48, "old gl")) ? AppState::Running : AppState::Destroy;
    }
    AppState::Code OnRunning() override {
        gfx()->BeginPass();
        gfx()->EndPass();
        gfx()->CommitFrame();
        return AppState::Running;
    }
    AppState::Code OnCleanup() override {
        // Setup may have failed, and then there is nothing to discard.
        if (gfx()->IsValid()) gfx()->Discard();
        return AppState::Destroy;
    }
    // Atomic, since the App runs on its render thread and the test reads the count from the GUI
    // thread.
    std::atomic<int> inits{0};
};

} // namespace

TEST(OryolWidgetOnOldOpenGL, StaysBlankAndStartsNoRenderer) {
    OryolWidget widget;
    widget.resize(64, 48);
    CountingApp app;
    widget.setRenderer(&app);
    widget.show();
    QElapsedTimer t;
    t.start();
    // No signal tells that a renderer was not started, so repaints are requested for a fixed 1.5
    // seconds.
    while (t.elapsed() < 1500) {
        widget.update();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_NE(widget.context(), nullptr);
    // Without the override a newer driver may start the renderer, and the count below would prove
    // nothing.
    ASSERT_LT(widget.context()->format().version(), qMakePair(3, 3)) << "MESA_GL_VERSION_OVERRIDE=3.2 not applied";
    EXPECT_EQ(app.inits, 0);
    app.Quit();
    // The app is declared after the widget and destroyed before it, so it is detached here.
    widget.removeRenderer();
}

int main(int argc, char** argv) {
    return Oryol::RunTestsInQtApplication<QApplication>(argc, argv);
}
