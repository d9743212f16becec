#pragma once
//------------------------------------------------------------------------------
//  Core/App.h
//  Base class of an engine application: a state machine (Init, Running,
//  Cleanup, Destroy, with Blocked as parking state) driven by a repeating
//  frame closure on the application's own render thread.
//
//  A subclass constructor builds its members and calls StartMainLoop as
//  its last step; Quit must have returned before the App is destroyed.
//------------------------------------------------------------------------------
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include "Core/AppState.h"
#include "Core/AppContext.h"
#include "Core/Containers/Set.h"
#include "Core/Looper/Message.h"

namespace Oryol {

namespace _priv { class qtBridge; }

class App {
public:
    /// builds an App with fresh platform data
    App();
    /// builds an App that uses the given platform data
    explicit App(PlatformData* platformData);
    virtual ~App();

    virtual AppState::Code OnInit();
    virtual AppState::Code OnRunning();
    virtual AppState::Code OnCleanup();
    virtual AppState::Code OnDestroy();
    /// one state-machine step
    virtual void onFrame();
    /// requests the end and joins the render thread
    virtual void Quit();

    /// starts the render thread; returns when its core and frame timer exist
    void StartMainLoop();
    bool IsInsideRenderThread() const;
    /// states in the blocker set may not be entered (render thread)
    void AddBlocker(AppState::Code state) {
        if (!this->blockedStates.Contains(state)) {
            this->blockedStates.Add(state);
        }
    }
    void RemoveBlocker(AppState::Code state) { this->blockedStates.Erase(state); }
    /// changes the frame rate from the next tick
    void SetFps(double fps);
    double GetFps() const { return this->fps.load(); }

    AppContext* GetAppContext() const { return this->appContext; }
    Core* core() const;
    Gfx* gfx() const;
    Input* input() const;
    _priv::qtBridge* bridge() const { return this->bridge_; }

protected:
    AppState::Code curState;
    AppState::Code nextState;
    Set<AppState::Code> blockedStates;
    std::shared_ptr<Message> frameTimer;

private:
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void construct(PlatformData* platformData);
    static void StartMainLoopForWindowApp(App* app, std::promise<void>* ready);
    /// runs on every tick of the frame timer
    void frameClosure();

    /// OnInit has run and OnCleanup not yet (render thread only): what
    /// Init set up is torn down on the render thread, whatever state Quit meets
    bool needsCleanup = false;
    _priv::qtBridge* bridge_;
    std::thread renderThread;
    std::atomic<std::thread::id> renderThreadId;
    std::atomic<double> fps;
    AppContext* appContext;
};

} // namespace Oryol
