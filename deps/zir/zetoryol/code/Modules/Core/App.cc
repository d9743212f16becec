//------------------------------------------------------------------------------
//  App.cc
//------------------------------------------------------------------------------
#include "Core/App.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Core/Assertion.h"
#include "Core/private/qt/qtBridge.h"
#include "Gfx/Gfx.h"
#if ORYOL_HAS_INPUT
#include "Input/Input.h"
#endif
#include <chrono>
#include <exception>

namespace Oryol {

// Runs an application as a state machine on a render thread of its own. StartMainLoop spawns that
// thread, whose frame timer calls frameClosure on each tick; this steps the bridge, which was
// given a callback to onFrame. onFrame enters the pending state unless it is blocked, calls the
// hook of that state and keeps the returned state as the next one. Quit and SetFps post closures
// to the core, so their changes happen on the render thread. Once curState is InvalidAppState, the
// core is told to quit and the thread winds down.
const char*
AppStateName(AppState::Code c) {
    switch (c) {
        case AppState::Init: return "Init";
        case AppState::Running: return "Running";
        case AppState::Cleanup: return "Cleanup";
        case AppState::Destroy: return "Destroy";
        case AppState::Blocked: return "Blocked";
        default: return "InvalidAppState";
    }
}

//------------------------------------------------------------------------------
App::App() {
    this->construct(nullptr);
    Log::Info("create App(no platform data)\n");
}

App::App(PlatformData* platformData) {
    this->construct(platformData);
    Log::Info("create App\n");
}

void
App::construct(PlatformData* platformData) {
    this->curState = AppState::Init;
    this->nextState = AppState::InvalidAppState;
    this->bridge_ = nullptr;
    // A default id matches no running thread, so IsInsideRenderThread is false everywhere until
    // the thread has started.
    this->renderThreadId = std::thread::id();
    this->fps = 60.0;
    this->appContext = new AppContext();
    this->appContext->setGfx(new Gfx(), [](Gfx* gfx) { delete gfx; });
    this->appContext->gfx()->SetAppContext(this->appContext);
#if ORYOL_HAS_INPUT
    this->appContext->setInput(new Input(), [](Input* input) { delete input; });
#endif
    this->appContext->platformData = platformData ? platformData : new PlatformData();
    this->bridge_ = new _priv::qtBridge();
    // Attached last, when the context already holds its modules and platform data. The second
    // callback calls the virtual onFrame, so a subclass override takes effect.
    this->bridge_->attach(this->appContext,
                          [this] { this->RemoveBlocker(AppState::Init); },
                          [this] { this->onFrame(); });
}

App::~App() {
    Log::Info("destruct App\n");
    if (this->bridge_) {
        // The bridge was attached to appContext, so it is discarded before the context is deleted.
        this->bridge_->discard();
        delete this->bridge_;
        this->bridge_ = nullptr;
    }
    delete this->appContext;
    this->appContext = nullptr;
    if (this->renderThread.joinable()) {
        Log::Error("App destroyed while its render thread still runs\n");
        std::terminate();
    }
    this->frameTimer.reset();
}

// With none of the four hooks overridden, the App spends one unblocked frame in each state: Init,
// Running, Cleanup, Destroy.
AppState::Code App::OnInit() { return AppState::Running; }
AppState::Code App::OnRunning() { return AppState::Cleanup; }
AppState::Code App::OnCleanup() { return AppState::Destroy; }
AppState::Code App::OnDestroy() { return AppState::InvalidAppState; }

Core*
App::core() const {
    o_assert(this->appContext);
    return this->appContext->core();
}

Gfx*
App::gfx() const {
    o_assert(this->appContext);
    return this->appContext->gfx();
}

Input*
App::input() const {
    o_assert(this->appContext);
    return this->appContext->input();
}

bool
App::IsInsideRenderThread() const {
    return this->renderThreadId.load() == std::this_thread::get_id();
}

void
App::StartMainLoop() {
    // Assigning to a joinable std::thread would terminate the process as well; the check adds an
    // error line first.
    if (this->renderThread.joinable()) {
        Log::Error("App::StartMainLoop() called twice\n");
        std::terminate();
    }
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    this->renderThread = std::thread(&App::StartMainLoopForWindowApp, this, &ready);
    // The promise lives on this stack frame, so the wait must last until the new thread has called
    // set_value.
    started.wait();
}

void
App::StartMainLoopForWindowApp(App* app, std::promise<void>* ready) {
    o_assert(app->appContext);
    app->renderThreadId = std::this_thread::get_id();
    Core* core = app->core();
    core->Setup();
    Log::Info("=> App::StartMainLoopForWindowApp()\n");

    // curState must differ from Init here. onFrame consults the blockers only when the pending
    // state is a new one, so starting in Init would run OnInit despite the blocker.
    app->curState = AppState::NoState;
    app->nextState = AppState::Init;
    // Init waits until the bridge knows the widget's GL context
    app->AddBlocker(AppState::Init);

    // The interval is in milliseconds: 60 frames per second give about 16.7.
    app->frameTimer = core->PostIntervalClosure([app] { app->frameClosure(); }, 1000.0 / app->fps.load());
    ready->set_value();

    core->Run();
    core->Discard();
    Log::Info("<= App::StartMainLoopForWindowApp()\n");
}

void
App::frameClosure() {
    o_assert(this->appContext);
    this->bridge_->frameStep();
    // Tested after the step, so the frame that handles Destroy is also the one that stops the
    // core.
    if (AppState::InvalidAppState == this->curState) {
        this->core()->Quit();
    }
}

void
App::onFrame() {
    const AppState::Code n = this->nextState;
    // InvalidAppState means that nothing is pending. A hook that returns its own state, such as
    // OnRunning returning Running, causes no switch and is called again in the next frame.
    if ((AppState::InvalidAppState != n) && (n != this->curState)) {
        if (this->blockedStates.Contains(n)) {
            if (AppState::Blocked != this->curState) {
                Log::Info("App::onFrame(): state '%s' is blocked, switching to Blocked state!\n", AppStateName(n));
                // nextState is kept, so each later frame tries the same state again and enters it
                // once its blocker is gone.
                this->curState = AppState::Blocked;
            }
        }
        else {
            Log::Info("App::onFrame(): Switching to app state '%s'\n", AppStateName(n));
            this->curState = n;
            this->nextState = AppState::InvalidAppState;
        }
    }
    if (AppState::Blocked == this->curState) {
        // a parked App does not spin
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    Core* core = this->core();
    core->PreRunLoop()->Run();
    switch (this->curState) {
        case AppState::Init:
            // Read by the closure that Quit posts, to choose between Cleanup and Destroy.
            this->needsCleanup = true;
            this->nextState = this->OnInit();
            break;
        case AppState::Running:
            this->nextState = this->OnRunning();
            break;
        case AppState::Cleanup:
            this->needsCleanup = false;
            this->nextState = this->OnCleanup();
            break;
        case AppState::Destroy:
            // Set before the hook runs, so whatever OnDestroy returns cannot keep the App going.
            this->curState = AppState::InvalidAppState;
            this->nextState = this->OnDestroy();
            break;
        default:
            Log::Warn("App::onFrame(): UNHANDLED APP STATE '%s'!\n", AppStateName(this->curState));
            break;
    }
    core->PostRunLoop()->Run();
}

void
App::SetFps(double newFps) {
    Log::Info("set fps: %.2f\n", newFps);
    // The rate and the timer change together when the closure runs, so GetFps may report the old
    // value for a moment. A rate of 50 sets an interval of 20 ms.
    this->core()->PostClosure([this, newFps] {
        this->fps.exchange(newFps);
        if (this->frameTimer) {
            this->frameTimer->Set("interval", 1000.0 / newFps);
        }
    }, 0);
}

void
App::Quit() {
    if (!this->renderThread.joinable()) {
        // never started, or already joined
        return;
    }
    this->core()->PostClosure([this] {
        // An App parked in Blocked after its Init (Running blocked) or
        // quit within its Init frame still cleans up here, not later in
        // the destructor on the quitting thread.
        this->nextState = this->needsCleanup ? AppState::Cleanup : AppState::Destroy;
        this->RemoveBlocker(AppState::Init);
        // Takes a step at once instead of waiting for the next timer tick.
        this->frameClosure();
    }, 0);
    if (this->IsInsideRenderThread()) {
        // the render thread cannot join itself: the App ends on its own,
        // the creating thread's Quit joins it
        Log::Warn("App::Quit() called on the render thread, not joining\n");
        return;
    }
    this->renderThread.join();
}

} // namespace Oryol
