#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/qt/qtDisplayMgr.h
//  The display of one Gfx object: an own offscreen GL context on a pooled
//  surface, or the Qt bridge's framebuffers of a widget (on-screen).
//------------------------------------------------------------------------------
#include <functional>
#include "Core/Containers/Map.h"
#include "Core/RunLoop.h"
#include "Gfx/GfxEvent.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLDebugLogger;

namespace Oryol {

class AppContext;

namespace _priv {

class qtBridge;

class displayMgrBase {
public:
    typedef std::function<void(const GfxEvent&)> eventHandler;
    typedef uint32_t eventHandlerId;

    displayMgrBase() {}
    virtual ~displayMgrBase();

    void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
    void DiscardDisplay();
    bool IsDisplayValid() const { return this->displayValid; }
    /// takes new attributes from a setup and tells the subscribers
    void ModifyDisplay(const GfxSetup& setup);
    bool QuitRequested() const { return false; }
    const DisplayAttrs& GetDisplayAttrs() const { return this->displayAttrs; }
    eventHandlerId Subscribe(eventHandler handler);
    void Unsubscribe(eventHandlerId id);

    AppContext* appContext = nullptr;

protected:
    void notifyEventHandlers(const GfxEvent& event);

    bool displayValid = false;
    GfxSetup gfxSetup;
    DisplayAttrs displayAttrs;
    Map<eventHandlerId, eventHandler> handlers;
    eventHandlerId uniqueIdCounter = 0;
    gfxPointers pointers;
    int lastFramebufferWidth = 0;
    int lastFramebufferHeight = 0;
};

class qtDisplayMgr : public displayMgrBase {
public:
    qtDisplayMgr() {}
    ~qtDisplayMgr() override;

    /// false when no GL 3.3 context could be set up
    bool SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
    void DiscardDisplay();
    void Present();
    void glBindDefaultFramebuffer();
    void ProcessSystemEvents();

    QOpenGLContext* Context() const { return this->context; }

    /// checks the current context for GL 3.3; logs to stderr when it is older
    static bool loadGLEntryPoints();

private:
    void queryBridgeSize();
    void failOffscreen();

    qtBridge* bridge_ = nullptr;
    RunLoop::Id runLoopId = 0;
    QOpenGLDebugLogger* debugLogger = nullptr;
    bool offscreen = false;
    QOpenGLContext* context = nullptr;
    QOffscreenSurface* surface = nullptr;
};

} // namespace _priv
} // namespace Oryol
