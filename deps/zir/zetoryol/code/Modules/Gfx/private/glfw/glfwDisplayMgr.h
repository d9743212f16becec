#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/glfw/glfwDisplayMgr.h
//  The display of one Gfx object on GLFW: an offscreen display borrows a
//  hidden window (and its OpenGL 3.3 core context) from the process-wide
//  pool; an on-screen display creates its own window.
//------------------------------------------------------------------------------
#include "Gfx/private/displayMgrBase.h"

struct GLFWwindow;

namespace Oryol {
namespace _priv {

class glfwDisplayMgr : public displayMgrBase {
public:
    glfwDisplayMgr() {}
    ~glfwDisplayMgr() override;

    /// false when no window could be had (empty pool, failed creation)
    bool SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
    void DiscardDisplay();
    void ProcessSystemEvents();
    void Present();
    bool QuitRequested() const;
    void glBindDefaultFramebuffer();

    /// this display's window, null while no display is set up
    GLFWwindow* Window() const { return this->window_; }
    /// the window of the live on-screen display, or null
    static GLFWwindow* getGlfwWindow();

    /// window hints from a set-up, then glfwCreateWindow; null on failure
    static GLFWwindow* createWindow(const GfxSetup& setup);

private:
    static void onFramebufferSize(GLFWwindow* window, int width, int height);

    GLFWwindow* window_ = nullptr;
    bool offscreen = false;
};

/// the hidden windows that offscreen displays take their context from;
/// windows are made on one thread and handed out to any
class OffscreenWindowPool {
public:
    static OffscreenWindowPool& Get();

    /// creates up to count windows; false when not one could be made
    bool InitPool(int count);
    /// the window at the front of the queue, null (with an error line)
    /// when the pool is not filled or empty
    GLFWwindow* Acquire();
    /// puts a window back at the end of the queue
    void Release(GLFWwindow* window);
    /// destroys the idle windows
    void Destroy();

    bool IsInitialized() const;
    int PoolSize() const;
    int IdleCount() const;

    static const int DefaultPoolSize = 15;

private:
    struct state;
    state* st();
    const state* st() const;
};

} // namespace _priv

/// platform set-up of the engine's GLFW form, on the host's main thread:
/// stage 0 has nothing to do on this platform, stage 1 starts GLFW and
/// fills the offscreen window pool once per process. Stage 1 answers false
/// when GLFW or the pool could not be set up (no display server); a later
/// call tries again.
void PlatformSetupStage0();
bool PlatformSetupStage1();
/// destroys the pool and ends GLFW
void PlatformDiscard();

} // namespace Oryol
