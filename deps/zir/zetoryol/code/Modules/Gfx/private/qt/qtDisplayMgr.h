#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/qt/qtDisplayMgr.h
//  The display of one Gfx object: an own offscreen GL context on a pooled
//  surface, or the Qt bridge's framebuffers of a widget (on-screen).
//------------------------------------------------------------------------------
#include "Core/RunLoop.h"
#include "Gfx/private/displayMgrBase.h"

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLDebugLogger;

namespace Oryol {

class AppContext;

namespace _priv {

class qtBridge;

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
