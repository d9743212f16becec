//------------------------------------------------------------------------------
//  glfwDisplayMgr.cc
//------------------------------------------------------------------------------
#include "Gfx/private/glfw/glfwDisplayMgr.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/gl_impl.h"
#include <GLFW/glfw3.h>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace Oryol {
namespace _priv {

namespace {

/// the live on-screen display's window (offscreen displays are many and
/// live on several render threads; only an on-screen one registers here)
std::atomic<GLFWwindow*> onscreenWindow{nullptr};

/// the GL entry points and capabilities, once per process
void setupGLOnce() {
    // Displays may be set up on several render threads at once. call_once lets one thread run the
    // block while the others wait for it to finish, so glCaps is filled before any of them goes
    // on. The caller must have made a context current first, because glGetIntegerv reads the
    // version from the current context.
    static std::once_flag once;
    std::call_once(once, [] {
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // The version is folded into one number: 3.3 gives 33, 4.1 gives 41, and 3.2 gives 32,
        // which falls below the limit.
        if ((major * 10 + minor) < 33) {
            std::fprintf(stderr, "Error: OpenGL version 3.3 not supported.\n");
            std::fprintf(stderr, "       Your version is %d.%d.\n", major, minor);
        }
        glCaps::Setup(glCaps::GL_3_3_CORE);
    });
}

} // anonymous namespace

//------------------------------------------------------------------------------
//  OffscreenWindowPool
//------------------------------------------------------------------------------
struct OffscreenWindowPool::state {
    // Mutable so that the const getters can lock it too.
    mutable std::mutex lock;
    // Holds just the windows not lent out. Acquire takes from the front and Release appends at the
    // back, so the windows are used in turn.
    std::deque<GLFWwindow*> idle;
    bool initialized = false;
    // The number of windows made by InitPool. It does not drop when windows are lent out;
    // IdleCount reports that.
    int poolSize = 0;
};

OffscreenWindowPool&
OffscreenWindowPool::Get() {
    static OffscreenWindowPool pool;
    return pool;
}

OffscreenWindowPool::state*
OffscreenWindowPool::st() {
    // A function-local static keeps the mutex and the queue out of the header, and C++ guarantees
    // that it is constructed once even when threads race to the first call.
    static state s;
    return &s;
}

const OffscreenWindowPool::state*
OffscreenWindowPool::st() const {
    // The cast does no harm to constness here: the state is a separate static object, not a part
    // of the pool object.
    return const_cast<OffscreenWindowPool*>(this)->st();
}

// GLFW requires windows to be created on the main thread, so this must run there. The lock is held
// for the whole loop, and an Acquire from a render thread waits until the pool is filled.
bool
OffscreenWindowPool::InitPool(int count) {
    // One generic set-up serves all the pooled windows, which differ just in their title. A
    // borrower's size and formats therefore have no influence on the window it gets.
    GfxSetup setup = GfxSetup::Offscreen(nullptr);
    std::lock_guard<std::mutex> guard(this->st()->lock);
    int created = 0;
    for (int i = 0; i < count; i++) {
        setup.Title = String(("offscreen" + std::to_string(i)).c_str());
        GLFWwindow* window = glfwDisplayMgr::createWindow(setup);
        if (nullptr == window) {
            // the windows made so far serve; the hubs past them get no frames
            Log::Error("create glfw window failed: %d of %d\n", i, count);
            break;
        }
        Log::Info("create glfw window: %p\n", (void*)window);
        this->st()->idle.push_back(window);
        created++;
    }
    // A partly filled pool counts as usable. With count 15 and a failure at i = 4, the size is 4
    // and the result is true; a failure at i = 0 gives size 0 and false, which lets a later call
    // try again.
    this->st()->poolSize = created;
    this->st()->initialized = created > 0;
    return this->st()->initialized;
}

// Does not wait for a window to come back: the caller gets null at once and has to handle it.
GLFWwindow*
OffscreenWindowPool::Acquire() {
    std::lock_guard<std::mutex> guard(this->st()->lock);
    if (!this->st()->initialized) {
        Log::Error("acquire offscreen window, but window pool not inited. Make sure PlatformSetupStage0 and "
                   "PlatformSetupStage1 is called in main thread\n");
        return nullptr;
    }
    if (this->st()->idle.empty()) {
        Log::Error("offscreen window is not sufficient, pool size: %d\n", this->st()->poolSize);
        return nullptr;
    }
    GLFWwindow* window = this->st()->idle.front();
    this->st()->idle.pop_front();
    return window;
}

// Takes back a window got from Acquire, once per Acquire, or the queue would hold it twice and two
// displays would share it. Its context must no longer be current on any thread, since the next
// borrower may live on another one.
void
OffscreenWindowPool::Release(GLFWwindow* window) {
    if (nullptr == window) {
        return;
    }
    std::lock_guard<std::mutex> guard(this->st()->lock);
    this->st()->idle.push_back(window);
}

// Destroys the windows found in the queue, on the main thread as GLFW demands. Resetting the flag
// makes later Acquire calls return null until InitPool has run again.
void
OffscreenWindowPool::Destroy() {
    std::lock_guard<std::mutex> guard(this->st()->lock);
    while (!this->st()->idle.empty()) {
        GLFWwindow* window = this->st()->idle.front();
        this->st()->idle.pop_front();
        Log::Info("destroy glfw window: %p\n", (void*)window);
        glfwDestroyWindow(window);
    }
    this->st()->initialized = false;
    this->st()->poolSize = 0;
}

bool
OffscreenWindowPool::IsInitialized() const {
    std::lock_guard<std::mutex> guard(this->st()->lock);
    return this->st()->initialized;
}

int
OffscreenWindowPool::PoolSize() const {
    std::lock_guard<std::mutex> guard(this->st()->lock);
    return this->st()->poolSize;
}

// With a pool of 15 and three displays alive, this gives 12.
int
OffscreenWindowPool::IdleCount() const {
    std::lock_guard<std::mutex> guard(this->st()->lock);
    return int(this->st()->idle.size());
}

//------------------------------------------------------------------------------
//  glfwDisplayMgr
//------------------------------------------------------------------------------
glfwDisplayMgr::~glfwDisplayMgr() {
    if (this->IsDisplayValid()) {
        this->DiscardDisplay();
    }
}

GLFWwindow*
glfwDisplayMgr::createWindow(const GfxSetup& setup) {
    // GLFW hints are global and stay set between calls. Without this reset, the hidden flag or the
    // EGL choice of an earlier window would carry over to this one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RED_BITS, PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Red));
    glfwWindowHint(GLFW_GREEN_BITS, PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Green));
    glfwWindowHint(GLFW_BLUE_BITS, PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Blue));
    glfwWindowHint(GLFW_ALPHA_BITS, PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Alpha));
    glfwWindowHint(GLFW_DEPTH_BITS, PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Depth));
    glfwWindowHint(GLFW_STENCIL_BITS, PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Stencil));
    // A sample count of 1 means no multisampling, for which GLFW expects 0; a count of 4 is passed
    // on as 4.
    glfwWindowHint(GLFW_SAMPLES, setup.SampleCount > 1 ? setup.SampleCount : 0);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    if (setup.IsOffscreen()) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    // A null monitor gives a normal window; the primary monitor makes it full screen.
    GLFWmonitor* monitor = setup.Windowed ? nullptr : glfwGetPrimaryMonitor();
    const std::string title = std::string(setup.Title.AsCStr()) + " (GL)";
    GLFWwindow* window = glfwCreateWindow(setup.Width, setup.Height, title.c_str(), monitor, nullptr);
    if (nullptr == window) {
        // GLX may be missing on the display: try GLFW's EGL context API
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
        window = glfwCreateWindow(setup.Width, setup.Height, title.c_str(), monitor, nullptr);
    }
    return window;
}

// The base is set up first, so each failure below has to undo it before returning false.
// Afterwards the context is current on the calling thread.
bool
glfwDisplayMgr::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
    o_assert(!this->IsDisplayValid());
    displayMgrBase::SetupDisplay(setup, ptrs);
    if (setup.IsOffscreen()) {
        this->window_ = OffscreenWindowPool::Get().Acquire();
        if (nullptr == this->window_) {
            displayMgrBase::DiscardDisplay();
            return false;
        }
        this->offscreen = true;
        // Must come before setupGLOnce, which queries the current context.
        glfwMakeContextCurrent(this->window_);
        setupGLOnce();
        // The pooled window has its own size, unrelated to this set-up, so the requested size is
        // reported instead of asking GLFW.
        this->displayAttrs.FramebufferWidth = setup.Width;
        this->displayAttrs.FramebufferHeight = setup.Height;
        this->displayAttrs.WindowWidth = setup.Width;
        this->displayAttrs.WindowHeight = setup.Height;
        this->displayAttrs.WindowPosX = 0;
        this->displayAttrs.WindowPosY = 0;
        return true;
    }
    this->window_ = createWindow(setup);
    if (nullptr == this->window_) {
        Log::Error("glfwDisplayMgr: failed to create the window\n");
        displayMgrBase::DiscardDisplay();
        return false;
    }
    this->offscreen = false;
    glfwMakeContextCurrent(this->window_);
    // Acts on the current context, so it has to follow glfwMakeContextCurrent.
    glfwSwapInterval(setup.SwapInterval);
    setupGLOnce();
    glfwGetFramebufferSize(this->window_, &this->displayAttrs.FramebufferWidth, &this->displayAttrs.FramebufferHeight);
    glfwGetWindowPos(this->window_, &this->displayAttrs.WindowPosX, &this->displayAttrs.WindowPosY);
    glfwGetWindowSize(this->window_, &this->displayAttrs.WindowWidth, &this->displayAttrs.WindowHeight);
    // Recording the starting size keeps the first ProcessSystemEvents from reporting a change that
    // did not happen.
    this->lastFramebufferWidth = this->displayAttrs.FramebufferWidth;
    this->lastFramebufferHeight = this->displayAttrs.FramebufferHeight;
    // The callback finds its display through this pointer, so the object must stay at the same
    // address while the window lives.
    glfwSetWindowUserPointer(this->window_, this);
    glfwSetFramebufferSizeCallback(this->window_, onFramebufferSize);
    onscreenWindow = this->window_;
    return true;
}

void
glfwDisplayMgr::DiscardDisplay() {
    o_assert(this->IsDisplayValid());
    o_assert(nullptr != this->window_);
    if (this->offscreen) {
        // A context can be current on one thread at a time. It is detached here, on the thread
        // that used it, before another thread can borrow the window.
        glfwMakeContextCurrent(nullptr);
        OffscreenWindowPool::Get().Release(this->window_);
    }
    else {
        GLFWwindow* expected = this->window_;
        // Clears the registration just when it still names this window; a display registered later
        // keeps its entry. The local copy is needed because a failed exchange overwrites its first
        // argument.
        onscreenWindow.compare_exchange_strong(expected, nullptr);
        glfwDestroyWindow(this->window_);
    }
    this->window_ = nullptr;
    this->offscreen = false;
    displayMgrBase::DiscardDisplay();
}

void
glfwDisplayMgr::ProcessSystemEvents() {
    // Polling is limited to the main thread by GLFW, while offscreen displays run on render
    // threads, so they skip it.
    if (!this->offscreen) {
        o_assert(nullptr != this->window_);
        // Runs onFramebufferSize from inside the call, so the sizes read below are already the new
        // ones.
        glfwPollEvents();
    }
    const int w = this->displayAttrs.FramebufferWidth;
    const int h = this->displayAttrs.FramebufferHeight;
    // Several size changes within one poll end in one event with the last size: 800x600 to 810x600
    // to 820x610 notifies once, with 820x610.
    if ((w != this->lastFramebufferWidth) || (h != this->lastFramebufferHeight)) {
        this->lastFramebufferWidth = w;
        this->lastFramebufferHeight = h;
        this->notifyEventHandlers(GfxEvent(GfxEvent::DisplayModified, this->displayAttrs));
    }
}

void
glfwDisplayMgr::Present() {
    if (this->offscreen) {
        // A hidden window has nothing to swap. The flush hands the queued commands to the driver
        // without waiting for them to finish.
        glFlush();
        return;
    }
    o_assert(nullptr != this->window_);
    glfwSwapBuffers(this->window_);
}

bool
glfwDisplayMgr::QuitRequested() const {
    if (this->offscreen) {
        return false;
    }
    o_assert(nullptr != this->window_);
    return glfwWindowShouldClose(this->window_);
}

void
glfwDisplayMgr::glBindDefaultFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLFWwindow*
glfwDisplayMgr::getGlfwWindow() {
    return onscreenWindow;
}

void
glfwDisplayMgr::onFramebufferSize(GLFWwindow* window, int width, int height) {
    // A minimised window can report a zero size. The last real size is kept, so handlers are not
    // told of an empty framebuffer.
    if (width == 0 || height == 0) {
        return;
    }
    auto* self = static_cast<glfwDisplayMgr*>(glfwGetWindowUserPointer(window));
    if (nullptr == self) {
        return;
    }
    self->displayAttrs.FramebufferWidth = width;
    self->displayAttrs.FramebufferHeight = height;
    glfwGetWindowSize(window, &self->displayAttrs.WindowWidth, &self->displayAttrs.WindowHeight);
}

} // namespace _priv

//------------------------------------------------------------------------------
//  Platform set-up
//------------------------------------------------------------------------------
namespace {
// Serialises stage 1 and the discard, and guards glfwStarted.
std::mutex platformLock;
bool glfwStarted = false;

void onGlfwError(int code, const char* description) {
    Log::Error("GLFW error: '%d', '%s'\n", code, description ? description : "");
}
} // anonymous namespace

void
PlatformSetupStage0() {
    // nothing to start on this platform
}

bool
PlatformSetupStage1() {
    std::lock_guard<std::mutex> guard(platformLock);
    // GLFW allows this before glfwInit, and setting it first gets errors of the initialisation
    // itself logged.
    glfwSetErrorCallback(onGlfwError);
    if (!glfwStarted) {
        if (!glfwInit()) {
            Log::Error("glfwDisplayMgr: failed to setup GLFW!\n");
            return false;
        }
        glfwStarted = true;
    }
    _priv::OffscreenWindowPool& pool = _priv::OffscreenWindowPool::Get();
    // Reached again after an earlier pool failure too: GLFW is then already running and just the
    // pool is tried anew.
    if (!pool.IsInitialized()) {
        return pool.InitPool(_priv::OffscreenWindowPool::DefaultPoolSize);
    }
    return true;
}

void
PlatformDiscard() {
    std::lock_guard<std::mutex> guard(platformLock);
    // The windows must go before glfwTerminate, as glfwDestroyWindow needs a running GLFW.
    _priv::OffscreenWindowPool::Get().Destroy();
    if (glfwStarted) {
        glfwTerminate();
        glfwStarted = false;
    }
}

} // namespace Oryol
