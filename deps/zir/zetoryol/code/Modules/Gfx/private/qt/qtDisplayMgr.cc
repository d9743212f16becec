//------------------------------------------------------------------------------
//  qtDisplayMgr.cc
//------------------------------------------------------------------------------
#include "Gfx/private/qt/qtDisplayMgr.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/gl_impl.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/private/qt/platform.h"
#include "Core/private/qt/qtBridge.h"
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <cmath>
#include <cstdio>

namespace Oryol {
namespace _priv {

//------------------------------------------------------------------------------
//  qtDisplayMgr
//------------------------------------------------------------------------------
qtDisplayMgr::~qtDisplayMgr() {
    // DiscardDisplay asserts a valid display on the on-screen path, so one that was never set up
    // or is already discarded is skipped.
    if (this->IsDisplayValid()) {
        this->DiscardDisplay();
    }
}

// Needs a current context and loads nothing itself: the entry points are linked directly. A null
// version string shows that no context is usable, and checking it first avoids reading version
// numbers that would stay 0.
bool
qtDisplayMgr::loadGLEntryPoints() {
    if (nullptr == glGetString(GL_VERSION)) {
        std::fprintf(stderr, "Error: no usable OpenGL context is current.\n");
        return false;
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Anything above 32 passes: 3.3 gives 33 and 4.0 gives 40, while 3.2 gives 32 and is refused.
    if ((major * 10 + minor) > 32) {
        return true;
    }
    std::fprintf(stderr, "Error: OpenGL version 3.3 not supported.\n");
    std::fprintf(stderr, "       Your version is %d.%d.\n", major, minor);
    std::fprintf(stderr, "       Try updating your graphics driver.\n");
    return false;
}

namespace {
QSurfaceFormat formatFor(const GfxSetup& setup) {
    // Starting from the application's default format keeps the settings that are not overridden
    // below.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Red));
    format.setGreenBufferSize(PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Green));
    format.setBlueBufferSize(PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Blue));
    format.setAlphaBufferSize(PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Alpha));
    format.setDepthBufferSize(PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Depth));
    format.setStencilBufferSize(PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Stencil));
    if (setup.SampleCount > 1) {
        format.setSamples(setup.SampleCount);
    }
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // Asks for a debug context, so that the driver has messages to offer to the
    // QOpenGLDebugLogger.
    format.setOption(QSurfaceFormat::DebugContext);
    return format;
}
} // anonymous namespace

// Sets up one of two forms. Offscreen, the display owns a context and borrows a surface;
// on-screen, it uses the context and framebuffers of the widget's bridge, which it does not own.
// In both, the context must be current before the version check, the logger and glCaps.
bool
qtDisplayMgr::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
    o_assert(!this->IsDisplayValid());
    o_assert(this->bridge_ == nullptr);
    displayMgrBase::SetupDisplay(setup, ptrs);

    if (setup.IsOffscreen()) {
        // The argument is true from two samples up: counts of 0 and 1 ask for a plain surface, 4
        // for a multisampled one.
        this->surface = OffscreenSurfacePoolAcquire(setup.SampleCount > 1);
        if (nullptr == this->surface) {
            // the pool does not grow: this display fails, the program goes on
            Log::Error("Offscreen surface resource insufficient!\n");
            displayMgrBase::DiscardDisplay();
            return false;
        }
        this->context = new QOpenGLContext();
        if (setup.ShareContext) {
            Log::Info("offscreen context create with shared context: %p\n", (void*)setup.ShareContext);
            // Qt applies the share context and the format in create(), so both have to be set
            // before it.
            this->context->setShareContext(setup.ShareContext);
        }
        QSurfaceFormat format = formatFor(setup);
        // the context's depth and stencil must match the pooled surface, or
        // making it current silently leaves no usable GL context
        format.setDepthBufferSize(this->surface->format().depthBufferSize());
        format.setStencilBufferSize(this->surface->format().stencilBufferSize());
        this->context->setFormat(format);
        bool success = this->context->create();
        if (!success) {
            Log::Info("offscreen context create failed, recreate with default format: %p\n", (void*)this->context);
            // The second context gets neither the format nor the share context. If sharing was
            // requested, the check below therefore turns this fallback into a failure.
            delete this->context;
            this->context = new QOpenGLContext();
            success = this->context->create();
        }
        Log::Info("is offscreen context valid: %s, surface valid: %s\n",
                  this->context->isValid() ? "yes" : "no", this->surface->isValid() ? "yes" : "no");
        // Qt can create a context successfully without the requested sharing, so success alone
        // does not prove it.
        if (success && setup.ShareContext && !QOpenGLContext::areSharing(this->context, setup.ShareContext)) {
            // the resources of the other context are not visible here
            Log::Error("offscreen context does not share with the requested context\n");
            success = false;
        }
        // After a failed creation makeCurrent is not tried, as the first condition already
        // decides.
        if (!success || !this->context->makeCurrent(this->surface)) {
            Log::Error("offscreen context could not be made current\n");
            this->failOffscreen();
            return false;
        }
        if (!loadGLEntryPoints()) {
            this->failOffscreen();
            return false;
        }
        // The logger binds to the context that is current at initialize(), so it is made after
        // makeCurrent.
        this->debugLogger = new QOpenGLDebugLogger();
        this->debugLogger->initialize();
        glCaps::Setup(glCaps::GL_3_3_CORE);
        // Set last, once nothing can fail any more. Failures before this point go through
        // failOffscreen, which does not look at the flag.
        this->offscreen = true;
        return true;
    }

    // on-screen: the widget's bridge
    o_assert(this->appContext);
    PlatformData* platformData = this->appContext->platformData.get();
    o_assert(platformData != nullptr);
    this->bridge_ = platformData->bridge;
    o_assert(bridge_ != nullptr);
    // The bridge must have its GL side ready before a display is set up on it.
    o_assert(bridge_->isGLInited());
    qtBridge::DisplayParam param;
    param.redBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Red);
    param.greenBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Green);
    param.blueBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Blue);
    param.alphaBits = PixelFormat::NumBits(setup.ColorFormat, PixelChannel::Alpha);
    param.depthBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Depth);
    param.stencilBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Stencil);
    // Counts of 0 and 1 become 0, meaning no multisampling; 4 stays 4.
    param.samples = setup.SampleCount < 2 ? 0 : setup.SampleCount;
    param.majorVersion = 3;
    param.minorVersion = 3;
    if (!this->bridge_->createDisplay(param)) {
        Log::Error("qtDisplayMgr: the bridge could not create the display\n");
        displayMgrBase::DiscardDisplay();
        return false;
    }
    if (this->appContext->core() && this->appContext->core()->IsValid()) {
        // The callback refreshes displayAttrs from the bridge, and ProcessSystemEvents later acts
        // on the difference. It captures this object, so it has to be removed by its id before the
        // object goes away.
        this->runLoopId = this->appContext->core()->PreRunLoop()->Add([this] { this->queryBridgeSize(); });
    }
    this->bridge_->makeCurrent();
    if (!loadGLEntryPoints()) {
        this->bridge_->discardDisplay();
        if (this->appContext->core() && this->appContext->core()->IsValid()) {
            this->appContext->core()->PreRunLoop()->Remove(this->runLoopId);
        }
        displayMgrBase::DiscardDisplay();
        return false;
    }
    this->bridge_->bindDefaultFramebuffer();
    this->debugLogger = new QOpenGLDebugLogger();
    this->debugLogger->initialize();
    // These values serve the log line; queryBridgeSize fetches them again and stores them.
    int w = 0, h = 0;
    double ratio = 1.0;
    this->bridge_->getFramebufferSize(&w, &h, &ratio);
    Log::Info("framebuffer size: %dx%d, devicePixelRatio: %.2f\n", w, h, ratio);
    this->queryBridgeSize();
    // Taken after the query, so that the first ProcessSystemEvents sees equal sizes and does not
    // resize at once.
    this->lastFramebufferWidth = this->displayAttrs.FramebufferWidth;
    this->lastFramebufferHeight = this->displayAttrs.FramebufferHeight;
    glCaps::Setup(glCaps::GL_3_3_CORE);
    return true;
}

// Undoes a half-finished offscreen set-up. It runs before the logger exists, so there is none to
// delete. The context is released and deleted before the surface goes back to the pool, where
// another display may pick it up.
void
qtDisplayMgr::failOffscreen() {
    if (this->context) {
        this->context->doneCurrent();
        delete this->context;
        this->context = nullptr;
    }
    OffscreenSurfacePoolRelease(this->surface);
    this->surface = nullptr;
    displayMgrBase::DiscardDisplay();
}

void
qtDisplayMgr::queryBridgeSize() {
    if (!this->bridge_) {
        return;
    }
    int w = 0, h = 0;
    double ratio = 1.0;
    this->bridge_->getFramebufferSize(&w, &h, &ratio);
    this->displayAttrs.FramebufferWidth = w;
    this->displayAttrs.FramebufferHeight = h;
    this->displayAttrs.DevicePixelRatio = ratio;
    // The window size is given in framebuffer pixels as well, not divided by the ratio: a
    // 1600x1200 framebuffer at ratio 2.0 reports a 1600x1200 window.
    this->displayAttrs.WindowWidth = w;
    this->displayAttrs.WindowHeight = h;
    this->displayAttrs.WindowPosX = 0;
    this->displayAttrs.WindowPosY = 0;
}

// Takes the display down in reverse: logger, then context and surface or the bridge's display,
// then the base. Call it with the display's context current, since the logger reads from that
// context.
void
qtDisplayMgr::DiscardDisplay() {
    if (this->debugLogger) {
        Log::Info("==== start dump gl message ===\n");
        // loggedMessages() fetches what the driver has stored and empties its log, so each message
        // is printed once.
        for (const QOpenGLDebugMessage& msg : this->debugLogger->loggedMessages()) {
            Log::Info("%s\n", msg.message().toUtf8().constData());
        }
        Log::Info("==== end dump gl message finish ===\n");
        delete this->debugLogger;
        this->debugLogger = nullptr;
    }
    if (this->offscreen) {
        if (this->context) {
            // The surface must not be in use by this context when it returns to the pool, so the
            // context is released first. Deleting it can wait until after that.
            this->context->doneCurrent();
        }
        OffscreenSurfacePoolRelease(this->surface);
        this->surface = nullptr;
        delete this->context;
        this->context = nullptr;
        this->offscreen = false;
    }
    else {
        o_assert(this->IsDisplayValid());
        o_assert(nullptr != this->bridge_);
        // At shutdown the core may already be gone or invalid, and then there is no run loop left
        // to remove the callback from.
        if (this->appContext && this->appContext->core() && this->appContext->core()->IsValid()) {
            this->appContext->core()->PreRunLoop()->Remove(this->runLoopId);
        }
        this->bridge_->discardDisplay();
    }
    displayMgrBase::DiscardDisplay();
}

void
qtDisplayMgr::Present() {
    if (this->offscreen) {
        // An offscreen surface has nothing to swap, so the commands are just handed to the driver,
        // without waiting for their completion.
        glFlush();
        return;
    }
    o_assert(this->IsDisplayValid());
    this->bridge_->present();
}

void
qtDisplayMgr::glBindDefaultFramebuffer() {
    if (this->offscreen) {
        // Qt may render to a framebuffer object of its own, so the id is asked from the context
        // instead of assuming 0.
        glBindFramebuffer(GL_FRAMEBUFFER, this->context->defaultFramebufferObject());
        return;
    }
    o_assert(this->IsDisplayValid());
    this->bridge_->bindDefaultFramebuffer();
}

// Polls no events, as Qt's own loop does that. It compares the size last stored in displayAttrs
// with the size last handled, and returns early when they are equal.
void
qtDisplayMgr::ProcessSystemEvents() {
    const int w = this->displayAttrs.FramebufferWidth;
    const int h = this->displayAttrs.FramebufferHeight;
    if ((w == this->lastFramebufferWidth) && (h == this->lastFramebufferHeight)) {
        return;
    }
    if (!this->offscreen && this->bridge_) {
        Log::Info("size changed, %dx%d => %dx%d\n", this->lastFramebufferWidth, this->lastFramebufferHeight, w, h);
        // The bridge is resized before the handlers are told, so they find its display already at
        // the new size: after 800x600 => 1024x768 they can draw at 1024x768 straight away.
        this->bridge_->resizeDisplay(w, h);
        if (this->pointers.renderer) {
            // The bridge may have changed GL state behind the renderer's back, so the cached state
            // is dropped.
            this->pointers.renderer->resetStateCache();
        }
    }
    // Stored before notifying, so a handler that calls back into this method does not trigger the
    // same change twice.
    this->lastFramebufferWidth = w;
    this->lastFramebufferHeight = h;
    this->notifyEventHandlers(GfxEvent(GfxEvent::DisplayModified, this->displayAttrs));
}

} // namespace _priv
} // namespace Oryol
