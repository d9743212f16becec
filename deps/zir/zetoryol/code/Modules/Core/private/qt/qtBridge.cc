//------------------------------------------------------------------------------
//  qtBridge.cc
//------------------------------------------------------------------------------
// GL 3.3 core prototypes before Qt pulls in the old GL header
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "Core/private/qt/qtBridge.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <algorithm>

namespace Oryol {
namespace _priv {

// Carries finished pictures from an app's render thread to a Qt widget through two framebuffers.
// After attach, notifyGLInited creates a context that shares objects with the widget's, and
// createDisplay makes it current and builds the pair. The app draws into the back one; present
// resolves it, flips frontIndex and tells the listeners, and the widget reads the front one
// between lockFront and unlockFront. frameLock guards the size, the widget context and the flip,
// while separate locks guard the update listeners and the input listener.
qtBridge::qtBridge()
: app_(false)
, widgetContext(nullptr)
, context_(nullptr)
, surface_(nullptr)
, width(0)
, height(0)
, devicePixelRatio(1.0)
, inputListener(nullptr) {}

qtBridge::~qtBridge() {
    this->discard();
}

// Setting app_ is what enables frameStep and satisfies the assertion in notifyGLInited, so this
// call comes before both.
void
qtBridge::attach(AppContext* ctx, std::function<void()> removeInitBlocker, std::function<void()> onFrame) {
    this->app_ = true;
    this->removeInitBlocker_ = std::move(removeInitBlocker);
    this->onFrame_ = std::move(onFrame);
    // Platform data that already exists is kept; only its bridge pointer is replaced.
    if (!ctx->platformData) {
        ctx->platformData = new PlatformData();
    }
    ctx->platformData->bridge = this;
}

// Can be called repeatedly, since the pointers are nulled and the destructor calls it again. It
// does not delete the display framebuffers; discardDisplay has to do that earlier, while the
// context is still current.
void
qtBridge::discard() {
    if (this->app_ || this->context_ || this->surface_) {
        Log::Info("qtBridge discard\n");
    }
    this->app_ = false;
    // Dropping the callbacks also releases whatever they captured.
    this->removeInitBlocker_ = nullptr;
    this->onFrame_ = nullptr;
    delete this->context_;
    this->context_ = nullptr;
    if (this->surface_) {
        this->surface_->destroy();
        delete this->surface_;
        this->surface_ = nullptr;
    }
}

// Handles three cases: the first widget sets everything up, a widget whose context shares with the
// first one only updates the size, and any other widget is refused without changing the bridge.
void
qtBridge::notifyGLInited(QOpenGLContext* context, int w, int h, double ratio) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    o_assert(app_);
    if (this->widgetContext) {
        // A null context gives an empty list, so once a widget is registered it is refused like a
        // foreign one.
        const auto shared = context ? context->shareGroup()->shares() : QList<QOpenGLContext*>();
        if (!shared.contains(this->widgetContext)) {
            // a widget of another window cannot show this App: keep the
            // first widget's context and size, leave the new one blank
            Log::Error("can't set renderer app to a view which its parent is not the same window!\n");
            return;
        }
        Log::Info("reuse opengl context as it share in the same context group\n");
        this->width = w;
        this->height = h;
        this->devicePixelRatio = ratio;
        return;
    }
    this->width = w;
    this->height = h;
    this->devicePixelRatio = ratio;
    // Set before context_ exists, but frameLock is held to the end of the method, so isGLInited
    // and frameStep cannot see the half-finished state.
    this->widgetContext = context;
    this->surface_ = new QOffscreenSurface();
    this->surface_->create();
    Log::Info("create shared context...\n");
    this->context_ = new QOpenGLContext();
    // Sharing must be set before create() to take effect. It makes the display textures, created
    // on the render thread, usable in the widget's context.
    this->context_->setShareContext(this->widgetContext);
    o_assert(context_->create());
    Log::Info("create shared context OK\n");
}

bool
qtBridge::isGLInited() {
    std::lock_guard<std::mutex> lock(this->frameLock);
    return nullptr != this->widgetContext;
}

QOpenGLContext*
qtBridge::widgetGLContext() {
    std::lock_guard<std::mutex> lock(this->frameLock);
    return this->widgetContext;
}

void
qtBridge::setFramebufferSize(int w, int h, double ratio) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    this->width = w;
    this->height = h;
    this->devicePixelRatio = ratio;
}

// Null pointers are skipped. The values are read under one lock, so width, height and ratio belong
// to the same update.
void
qtBridge::getFramebufferSize(int* w, int* h, double* ratio) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    if (w) *w = this->width;
    if (h) *h = this->height;
    if (ratio) *ratio = this->devicePixelRatio;
}

void
qtBridge::frameStep() {
    if (!this->app_) {
        return;
    }
    bool glReady = false;
    {
        // The lock covers only this check. The callbacks below may call present or other methods
        // that take frameLock, which is not recursive, and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(this->frameLock);
        glReady = nullptr != this->widgetContext;
    }
    if (glReady) {
        // Runs on every frame once GL is ready, not just on the first, so the callback has to
        // tolerate repeated calls.
        this->removeInitBlocker_();
    }
    this->onFrame_();
}

void
qtBridge::addUpdateListener(UpdateListener* listener) {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    // A listener added twice is still told only once per frame.
    if (std::find(this->updateListeners.begin(), this->updateListeners.end(), listener) == this->updateListeners.end()) {
        this->updateListeners.push_back(listener);
    }
}

// Waits for a notification in progress on another thread, so after this returns the listener is no
// longer being called and may be destroyed.
void
qtBridge::removeUpdateListener(UpdateListener* listener) {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    this->updateListeners.remove(listener);
}

// The callbacks run with listenerLock held. It is not recursive, so a listener must not add or
// remove listeners from contentUpdated.
void
qtBridge::notifyUpdateListeners() {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    for (UpdateListener* l : this->updateListeners) {
        l->contentUpdated();
    }
}

void
qtBridge::setInputEventListener(InputEventListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(this->inputLock);
    this->inputListener = listener;
}

// The lock stays held during the callback, which is what makes setInputEventListener wait for a
// delivery in progress. Without a listener the event is dropped.
void
qtBridge::forwardMouseEvent(int kind, QInputEvent* event) {
    std::lock_guard<std::recursive_mutex> lock(this->inputLock);
    if (this->inputListener) {
        this->inputListener->onMouseEvent(kind, event);
    }
}

void
qtBridge::forwardKeyEvent(int kind, QInputEvent* event) {
    std::lock_guard<std::recursive_mutex> lock(this->inputLock);
    if (this->inputListener) {
        this->inputListener->onKeyEvent(kind, event);
    }
}

} // namespace _priv
} // namespace Oryol

//------------------------------------------------------------------------------
//  display framebuffers (render thread, bridge context current)
//------------------------------------------------------------------------------
namespace Oryol {
namespace _priv {

// Builds one of two layouts from displayParam. With fewer than 2 samples the texture is the colour
// attachment of framebuffer itself. With 2 or more, drawing goes to a multisampled renderbuffer
// and the texture sits in resolveFramebuffer, to be filled by present. Leaves framebuffer 0 bound,
// so the caller must bind its target again.
bool
qtBridge::createFBO(int w, int h, FBO& fbo) {
    const DisplayParam& param = this->displayParam;
    const bool msaa = param.samples >= 2;
    // Starts from all zeros, so names that this format does not need stay 0 and destroyFBO can
    // tell what exists.
    fbo = FBO();
    // A widget that has no size yet, say 0x0, gets a 1x1 framebuffer, because attachments of zero
    // size are incomplete.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    glGenTextures(1, &fbo.texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fbo.texture);
    // The texture has no mipmaps, and GL's default minifying filter would need them before it
    // could be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (param.depthBits > 0) {
        glGenRenderbuffers(1, &fbo.depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, fbo.depthBuffer);
        // A positive depthBits acts as a switch, not a size: the default request of 16 depth and 8
        // stencil bits gets GL_DEPTH24_STENCIL8.
        const GLenum fmt = (param.stencilBits <= 0) ? GL_DEPTH_COMPONENT24 : GL_DEPTH24_STENCIL8;
        if (msaa) {
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, param.samples, fmt, w, h);
        }
        else {
            glRenderbufferStorage(GL_RENDERBUFFER, fmt, w, h);
        }
    }
    bool complete = true;
    if (msaa) {
        glGenRenderbuffers(1, &fbo.msaaBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, fbo.msaaBuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, param.samples, GL_RGBA8, w, h);
        glGenFramebuffers(1, &fbo.resolveFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.resolveFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.texture, 0);
        complete = complete && (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &fbo.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    if (msaa) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fbo.msaaBuffer);
    }
    else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.texture, 0);
    }
    complete = complete && (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fbo.width = w;
    fbo.height = h;
    // Set before the completeness result is examined, because destroyFBO deletes nothing from a
    // record that is not valid and a failed attempt would leak its objects.
    fbo.valid = true;
    if (!complete) {
        Log::Error("qtBridge: display framebuffer %dx%d is incomplete\n", w, h);
        this->destroyFBO(fbo);
        return false;
    }
    return true;
}

// Needs the bridge context current. The record is reset afterwards, so destroying it again does
// nothing, but copies of it keep the deleted names.
void
qtBridge::destroyFBO(FBO& fbo) {
    if (fbo.valid) {
        glDeleteFramebuffers(1, &fbo.framebuffer);
        if (fbo.msaaBuffer) {
            glDeleteFramebuffers(1, &fbo.resolveFramebuffer);
            glDeleteRenderbuffers(1, &fbo.msaaBuffer);
        }
        if (fbo.depthBuffer) {
            glDeleteRenderbuffers(1, &fbo.depthBuffer);
        }
        glDeleteTextures(1, &fbo.texture);
    }
    fbo = FBO();
}

// Holds frameLock throughout, so a size change from the GUI thread cannot fall between the two
// framebuffers. On success the bridge context stays current on the calling thread.
bool
qtBridge::createDisplay(const DisplayParam& param) {
    Log::Info("createDisplay\n");
    std::lock_guard<std::mutex> lock(this->frameLock);
    o_assert(context_ != nullptr);
    // Stored first, because createFBO takes its format from the member.
    this->displayParam = param;
    if (!this->context_->makeCurrent(this->surface_)) {
        Log::Error("qtBridge: the bridge context cannot be made current\n");
        return false;
    }
    bool ok = this->createFBO(this->width, this->height, this->fbos[0]);
    ok = ok && this->createFBO(this->width, this->height, this->fbos[1]);
    if (!ok) {
        this->destroyFBO(this->fbos[0]);
        this->destroyFBO(this->fbos[1]);
    }
    this->frontIndex = 0;
    return ok;
}

void
qtBridge::makeCurrent() {
    o_assert(context_ != nullptr && surface_ != nullptr);
    this->context_->makeCurrent(this->surface_);
}

// Has to be called again after each present: the flip turns the framebuffer drawn so far into the
// front one.
void
qtBridge::bindDefaultFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, this->fbos[1 - this->frontIndex].framebuffer);
}

// Replaces both framebuffers under frameLock, so the widget cannot have the front one locked
// meanwhile. It works on copies, and the stale records in fbos are hidden by the lock until they
// are overwritten.
void
qtBridge::resizeDisplay(int w, int h) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    FBO oldFront = this->fbos[this->frontIndex];
    FBO oldBack = this->fbos[1 - this->frontIndex];
    this->destroyFBO(oldBack);
    FBO newFront;
    if (!this->createFBO(w, h, newFront)) {
        this->destroyFBO(oldFront);
        // With both records empty, lockFront reports that there is nothing to show instead of
        // handing out deleted names.
        this->fbos[0] = this->fbos[1] = FBO();
        return;
    }
    if (oldFront.ready) {
        // keep the last picture on screen, scaled, until the next present
        glBindFramebuffer(GL_READ_FRAMEBUFFER, oldFront.textureFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, newFront.textureFramebuffer());
        glBlitFramebuffer(0, 0, oldFront.width, oldFront.height, 0, 0, newFront.width, newFront.height,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, newFront.framebuffer);
        // Lets lockFront keep succeeding with the scaled picture before anything is drawn at the
        // new size.
        newFront.ready = true;
    }
    this->destroyFBO(oldFront);
    FBO newBack;
    this->createFBO(w, h, newBack);
    this->fbos[this->frontIndex] = newFront;
    this->fbos[1 - this->frontIndex] = newBack;
}

void
qtBridge::present() {
    const int back = 1 - this->frontIndex;
    FBO& fbo = this->fbos[back];
    if (fbo.msaaBuffer) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo.resolveFramebuffer);
        // Resolves the samples into the texture. Source and destination rectangles are equal, as
        // GL demands when the source is multisampled.
        glBlitFramebuffer(0, 0, fbo.width, fbo.height, 0, 0, fbo.width, fbo.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    }
    // The widget samples this texture from another context, so the drawing must be complete before
    // the flip makes it visible there.
    glFinish();
    {
        // Waits here while the widget holds the front framebuffer, so the picture being painted is
        // not swapped away.
        std::lock_guard<std::mutex> lock(this->frameLock);
        fbo.ready = true;
        this->frontIndex = back;
    }
    // Called after frameLock is released, so a listener may call lockFront itself without
    // deadlocking.
    this->notifyUpdateListeners();
}

// Needs the bridge context current. Both records lose their ready flag, so lockFront returns false
// until a new display has presented.
void
qtBridge::discardDisplay() {
    this->destroyFBO(this->fbos[0]);
    this->destroyFBO(this->fbos[1]);
}

// Fails until a first picture has been presented, and then the lock is already released and
// unlockFront must not follow. After success the same thread has to call unlockFront soon, as
// present and resizeDisplay wait for it.
bool
qtBridge::lockFront(FrontInfo* info) {
    this->frameLock.lock();
    FBO& front = this->fbos[this->frontIndex];
    if (!front.ready) {
        this->frameLock.unlock();
        return false;
    }
    if (info) {
        // Framebuffer names belong to the context that created them, while the texture name works
        // in the sharing contexts too.
        info->framebuffer = front.textureFramebuffer();
        info->texture = front.texture;
        info->width = front.width;
        info->height = front.height;
    }
    front.locked = true;
    return true;
}

void
qtBridge::unlockFront() {
    FBO& front = this->fbos[this->frontIndex];
    if (!front.locked) {
        Log::Warn("front framebuffer not locked, no need unlock!\n");
        return;
    }
    // Cleared before the unlock, because present may change frontIndex as soon as the lock is
    // free.
    front.locked = false;
    this->frameLock.unlock();
}

// Returns a copy of the record; its GL names go stale once the display is resized or discarded.
qtBridge::FBO
qtBridge::frontFBO() {
    std::lock_guard<std::mutex> lock(this->frameLock);
    return this->fbos[this->frontIndex];
}

qtBridge::FBO
qtBridge::backFBO() {
    std::lock_guard<std::mutex> lock(this->frameLock);
    return this->fbos[1 - this->frontIndex];
}

} // namespace _priv
} // namespace Oryol
