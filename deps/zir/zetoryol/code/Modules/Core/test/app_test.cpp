// Application state machine on its own render thread: start-up blocking,
// the state sequence, blockers, frame pacing and quitting.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "Core/App.h"
#include "Core/Core.h"
#include "Gfx/Gfx.h"

using namespace Oryol;

namespace {

// Runs small apps on their real render threads and checks which handlers ran, in what order and
// when. TestApp's handlers log their names under a mutex and publish progress through atomics; the
// test thread polls those with waitFor, which tries up to 10000 times with 1 ms sleeps and then
// gives the condition a last look. Init stays blocked until a test calls unblockInit, which leaves
// time to set the app's options first. Changes to the blockers are posted as closures, and the
// final log is compared after Quit.
template<class F> bool waitFor(F cond) {
    for (int i = 0; i < 10000 && !cond(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

class TestApp : public App {
public:
    AppState::Code runningResult = AppState::Running;
    AppState::Code destroyResult = AppState::InvalidAppState;
    bool blockRunningInInit = false;

    // Starts the thread in the constructor body, when the members above and below are already
    // initialised.
    TestApp() { StartMainLoop(); }

    AppState::Code OnInit() override {
        record("Init");
        // The handler still asks for Running, so the app has a pending request that is parked by
        // its own blocker.
        if (blockRunningInInit) AddBlocker(AppState::Running);
        return AppState::Running;
    }
    AppState::Code OnRunning() override {
        record("Running");
        TimePoint t;
        // The frame timer may have no due time to offer; such a frame counts as a run but adds
        // nothing to due.
        if (frameTimer->Find<TimePoint>("executeTime", &t)) {
            std::lock_guard<std::mutex> lock(mutex);
            due.push_back(t);
            frameTimer->Find<double>("interval", &lastInterval);
        }
        // Raised after the event is logged, so a test that sees runs >= 1 also finds Running in
        // the log.
        runs++;
        return runningResult;
    }
    AppState::Code OnCleanup() override { record("Cleanup"); return AppState::Destroy; }
    AppState::Code OnDestroy() override { record("Destroy"); return destroyResult; }
    void onFrame() override {
        App::onFrame();
        // Copies the state after the base class has processed the frame, so the test thread can
        // read it without touching curState.
        observed = curState;
    }

    /// what a widget's GL start-up does through the bridge
    void unblockInit() { core()->PostClosure([this] { RemoveBlocker(AppState::Init); }, 0); }
    void post(Closure c) { core()->PostClosure(c, 0); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::vector<TimePoint> dueTimes() {
        std::lock_guard<std::mutex> lock(mutex);
        return due;
    }
    /// the handlers' events with repeats of Running folded into one
    std::vector<std::string> sequence() {
        std::vector<std::string> out;
        for (const std::string& e : events()) {
            // Only neighbouring repeats are folded, so a state that was entered again later would
            // still show up.
            if (out.empty() || out.back() != e) out.push_back(e);
        }
        return out;
    }

    std::atomic<int> runs{0};
    std::atomic<int> observed{-1};
    std::atomic<bool> wrongThread{false};
    // Not atomic: it is written under the mutex and read by the tests after Quit.
    double lastInterval = 0.0;

private:
    void record(const char* what) {
        // Stays set once any handler has run on a foreign thread, so one check at the end covers
        // the whole run.
        if (!IsInsideRenderThread()) wrongThread = true;
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(what);
    }
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<TimePoint> due;
};

} // namespace

TEST(AppTest, RunsInitRunningCleanupDestroyOnItsRenderThread) {
    TestApp* app = new TestApp();
    EXPECT_FALSE(app->IsInsideRenderThread());
    // the context carries an unset graphics module bound to it
    ASSERT_NE(app->gfx(), nullptr);
    EXPECT_EQ(app->gfx()->GetAppContext(), app->GetAppContext());
    // The module exists but was not set up, so it must report itself as not valid.
    EXPECT_FALSE(app->gfx()->IsValid());
#if ORYOL_HAS_INPUT
    EXPECT_NE(app->input(), nullptr);
#endif
    app->unblockInit();
    ASSERT_TRUE(waitFor([&] { return app->runs >= 3; }));
    app->Quit();
    EXPECT_EQ(app->sequence(), (std::vector<std::string>{"Init", "Running", "Cleanup", "Destroy"}));
    EXPECT_FALSE(app->wrongThread);
    EXPECT_EQ(app->observed, int(AppState::InvalidAppState));
    delete app;
}

TEST(AppTest, AppWithoutGLStaysBlockedAndStillQuits) {
    TestApp app;
    ASSERT_TRUE(waitFor([&] { return app.observed == int(AppState::Blocked); }));
    app.Quit();
    // Init did not run, so there is nothing to clean up and Cleanup must be missing.
    EXPECT_EQ(app.events(), (std::vector<std::string>{"Destroy"}));
}

TEST(AppTest, RunningBlockedDuringInitParksUntilRemoved) {
    TestApp app;
    app.blockRunningInInit = true;
    app.unblockInit();
    // Blocked alone would prove nothing, as the app is also blocked before Init. The logged event
    // shows that Init has run and that Running is what is blocked now.
    ASSERT_TRUE(waitFor([&] { return !app.events().empty() && app.observed == int(AppState::Blocked); }));
    EXPECT_EQ(app.events(), (std::vector<std::string>{"Init"}));
    // the request for Running survives the blocked frames
    app.post([&app] { app.RemoveBlocker(AppState::Running); });
    ASSERT_TRUE(waitFor([&] { return app.runs >= 1; }));
    // blocking Running while Running changes nothing
    app.post([&app] { app.AddBlocker(AppState::Running); app.AddBlocker(AppState::Running); });
    const int runsNow = app.runs;
    // Frames keep coming even though Running was blocked twice while it was the current state.
    ASSERT_TRUE(waitFor([&] { return app.runs >= runsNow + 3; }));
    EXPECT_EQ(app.observed, int(AppState::Running));
    app.Quit();
    EXPECT_EQ(app.sequence(), (std::vector<std::string>{"Init", "Running", "Cleanup", "Destroy"}));
}

TEST(AppTest, QuitWhileParkedAfterInitStillCleansUpOnTheRenderThread) {
    // Running blocked before the first Running frame (a renderer paused
    // while its start failed): what Init set up is torn down by Cleanup,
    // not left to the destructor on the quitting thread.
    TestApp app;
    app.blockRunningInInit = true;
    app.unblockInit();
    ASSERT_TRUE(waitFor([&] { return !app.events().empty() && app.observed == int(AppState::Blocked); }));
    app.Quit();
    // Compares the unfolded log: Running must not appear at all, yet Cleanup must.
    EXPECT_EQ(app.events(), (std::vector<std::string>{"Init", "Cleanup", "Destroy"}));
    EXPECT_FALSE(app.wrongThread);
}

TEST(AppTest, SetFpsChangesTheFrameInterval) {
    TestApp app;
    app.unblockInit();
    ASSERT_TRUE(waitFor([&] { return app.runs >= 2; }));
    app.SetFps(30);
    const int runsAtChange = app.runs;
    // Eight runs after the change put the five steps measured below well behind the switch to the
    // new rate.
    ASSERT_TRUE(waitFor([&] { return app.runs >= runsAtChange + 8; }));
    app.Quit();
    EXPECT_DOUBLE_EQ(app.GetFps(), 30.0);
    // The interval is in milliseconds: 1000 / 30 = 33.333.
    EXPECT_NEAR(app.lastInterval, 33.333, 0.001);
    const std::vector<TimePoint> due = app.dueTimes();
    ASSERT_GE(due.size(), 8u);
    // the last steps are paced at 33.333 ms from the previous due time
    int exact = 0;
    // With at least 8 entries the smallest index read is 8 - 5 - 1 = 2, so the loop stays inside
    // the vector.
    for (size_t i = due.size() - 5; i < due.size(); i++) {
        const int64_t step = (due[i] - due[i - 1]).count();
        // 1000000000 / 30 gives 33333333 whole nanoseconds. A late frame may stretch a step but
        // none may be shorter, and two exact steps out of five are enough on a busy machine.
        EXPECT_GE(step, 33333333);
        if (step == 33333333) exact++;
    }
    EXPECT_GE(exact, 2);
}

TEST(AppTest, QuitFromAForeignThread) {
    TestApp app;
    app.unblockInit();
    ASSERT_TRUE(waitFor([&] { return app.runs >= 1; }));
    std::thread other([&app] { app.Quit(); });
    // Once the foreign thread is joined, its Quit has returned and the log is final.
    other.join();
    EXPECT_EQ(app.sequence(), (std::vector<std::string>{"Init", "Running", "Cleanup", "Destroy"}));
    // a second Quit has nothing left to join
    app.Quit();
}

TEST(AppTest, AppThatEndsItselfIsFinishedWhateverDestroyReturns) {
    TestApp app;
    // Both results are set while Init is still blocked, so no handler can read them too early.
    app.runningResult = AppState::Cleanup;
    app.destroyResult = AppState::Running;
    app.unblockInit();
    ASSERT_TRUE(waitFor([&] { return app.observed == int(AppState::InvalidAppState); }));
    app.Quit();
    // Running appears exactly once because its first call asks for Cleanup. The Running returned
    // by OnDestroy must not start the app again.
    EXPECT_EQ(app.events(), (std::vector<std::string>{"Init", "Running", "Cleanup", "Destroy"}));
}

TEST(AppTest, StateNames) {
    EXPECT_STREQ(AppStateName(AppState::Init), "Init");
    EXPECT_STREQ(AppStateName(AppState::Blocked), "Blocked");
    // Both values share one name, so the text cannot tell them apart.
    EXPECT_STREQ(AppStateName(AppState::NoState), "InvalidAppState");
    EXPECT_STREQ(AppStateName(AppState::InvalidAppState), "InvalidAppState");
}
