//------------------------------------------------------------------------------
//  OffscreenEnv.cc
//------------------------------------------------------------------------------
#include "Engine/Render/OffscreenEnv.h"
#if ORYOL_GLFW
#include <GLFW/glfw3.h>
#else
#include <QOpenGLContext>
#endif
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Gfx/Gfx.h"

namespace Oryol {

// Builds a private AppContext with its own Core and Gfx, so that code without an App can render
// offscreen, and takes it down in reverse order. The constructor sets up Core and then Gfx; a
// successful Gfx setup leaves a GL context current, which takeCurrentContext records so that
// MakeCurrent can come back to it later. Destruction runs discardGfx, forgetContext, the Core's
// discard and the delete of the context. The two preprocessor branches supply the same four
// helpers, one on pooled GLFW windows, the other on Qt contexts.
OffscreenEnv::OffscreenEnv(AppContext* shareWith) : OffscreenEnv(shareWith, 0) {
}

OffscreenEnv::OffscreenEnv(AppContext* shareWith, int sampleCount) {
    this->appContext = new AppContext();
    this->appContext->platformData = new PlatformData();
    this->appContext->core()->Setup();

    this->appContext->setGfx(new Gfx(), [](Gfx* gfx) { delete gfx; });
    this->appContext->gfx()->SetAppContext(this->appContext);
    GfxSetup gfxSetup = GfxSetup::Offscreen(shareContextOf(shareWith));
    // A positive count wins, then the setup of a valid sharing context, then 4. So (nullptr, 0)
    // gives 4 and (nullptr, 1) gives 1.
    if (sampleCount > 0) {
        gfxSetup.SampleCount = sampleCount;
    }
    else if (shareWith && shareWith->gfx() && shareWith->gfx()->IsValid()) {
        gfxSetup.SampleCount = shareWith->gfx()->GetGfxSetup().SampleCount;
    }
    else {
        gfxSetup.SampleCount = 4;
    }
    // After a failure the Core and the Gfx object still exist but no GL context is recorded:
    // IsValid is false, and the destructor skips discardGfx and still discards the Core.
    if (!this->appContext->gfx()->Setup(gfxSetup)) {
        Log::Error("OffscreenEnv: no offscreen display could be set up\n");
        return;
    }
    this->takeCurrentContext();
}

OffscreenEnv::~OffscreenEnv() {
    o_assert(this->appContext);
    Gfx* gfx = this->appContext->gfx();
    if (gfx && gfx->IsValid()) {
        this->discardGfx(gfx);
    }
    // Must precede the delete below, because the Qt form still reads platformData here.
    this->forgetContext();
    if (this->appContext->core()->IsValid()) {
        this->appContext->core()->Discard();
    }
    delete this->appContext;
    this->appContext = nullptr;
}

#if ORYOL_GLFW
QOpenGLContext*
OffscreenEnv::shareContextOf(AppContext* /*shareWith*/) {
    // pooled windows have unshared contexts: there is nothing to share with
    return nullptr;
}

void
OffscreenEnv::takeCurrentContext() {
    // the display left its pooled window's context current
    this->window = glfwGetCurrentContext();
}

void
OffscreenEnv::discardGfx(Gfx* gfx) {
    // the display releases the context and hands its window back
    GLFWwindow* previous = glfwGetCurrentContext();
    this->MakeCurrent();
    gfx->Discard();
    // The caller's context is restored only when it was another one; this environment's own window
    // has just been handed back.
    if (previous && previous != this->window) {
        glfwMakeContextCurrent(previous);
    }
}

void
OffscreenEnv::forgetContext() {
    this->window = nullptr;
}

bool
OffscreenEnv::MakeCurrent() const {
    if (nullptr == this->window) {
        return false;
    }
    glfwMakeContextCurrent(this->window);
    // glfwMakeContextCurrent returns nothing, so success is read back from GLFW.
    return glfwGetCurrentContext() == this->window;
}
#else
QOpenGLContext*
OffscreenEnv::shareContextOf(AppContext* shareWith) {
    return shareWith && shareWith->platformData ? shareWith->platformData->shareContext : nullptr;
}

void
OffscreenEnv::takeCurrentContext() {
    // the display left its context current; another environment that shares
    // with this one takes it from the platform data
    this->glContext = QOpenGLContext::currentContext();
    if (nullptr == this->appContext->platformData->shareContext) {
        this->appContext->platformData->shareContext = this->glContext;
    }
}

void
OffscreenEnv::discardGfx(Gfx* gfx) {
    // the GL objects to delete live in this environment's context; the
    // context of another environment in use stays current afterwards
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    // Qt needs a surface to make a context current, so it is kept together with the context;
    // without one nothing is restored.
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    this->MakeCurrent();
    gfx->Discard();
    if (previous && previous != this->glContext && previousSurface) {
        previous->makeCurrent(previousSurface);
    }
}

void
OffscreenEnv::forgetContext() {
    // A share context that came from elsewhere is left in place.
    if (this->appContext->platformData &&
        this->appContext->platformData->shareContext == this->glContext) {
        this->appContext->platformData->shareContext = nullptr;
    }
    this->glContext = nullptr;
}

bool
OffscreenEnv::MakeCurrent() const {
    // The context is made current on the surface it was last used with; if it has none, there is
    // nothing to bind and the result is false.
    if (nullptr == this->glContext || nullptr == this->glContext->surface()) {
        return false;
    }
    return this->glContext->makeCurrent(this->glContext->surface());
}
#endif

bool
OffscreenEnv::IsValid() const {
    return this->appContext && this->appContext->gfx() && this->appContext->gfx()->IsValid();
}

Core*
OffscreenEnv::core() const {
    o_assert(this->appContext);
    return this->appContext->core();
}

Gfx*
OffscreenEnv::gfx() const {
    o_assert(this->appContext);
    return this->appContext->gfx();
}

void
OffscreenEnv::RunLoops() {
    o_assert(this->appContext);
    Core* core = this->appContext->core();
    if (!core->IsValid()) {
        return;
    }
    core->PreRunLoop()->Run();
    core->PostRunLoop()->Run();
}

} // namespace Oryol
