//------------------------------------------------------------------------------
//  qtBridge.cc
//------------------------------------------------------------------------------
#include "Core/private/qt/qtBridge.h"
#include "Core/App.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <algorithm>

namespace Oryol {
namespace _priv {

qtBridge::qtBridge()
: app_(nullptr)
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

void
qtBridge::attach(App* app) {
    this->app_ = app;
    AppContext* ctx = app->GetAppContext();
    if (!ctx->platformData) {
        ctx->platformData = new PlatformData();
    }
    ctx->platformData->bridge = this;
}

void
qtBridge::discard() {
    if (this->app_ || this->context_ || this->surface_) {
        Log::Info("qtBridge discard\n");
    }
    this->app_ = nullptr;
    delete this->context_;
    this->context_ = nullptr;
    if (this->surface_) {
        this->surface_->destroy();
        delete this->surface_;
        this->surface_ = nullptr;
    }
}

void
qtBridge::notifyGLInited(QOpenGLContext* context, int w, int h, double ratio) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    o_assert(app_ != nullptr);
    this->width = w;
    this->height = h;
    this->devicePixelRatio = ratio;
    if (this->widgetContext) {
        const auto shared = context ? context->shareGroup()->shares() : QList<QOpenGLContext*>();
        if (!shared.contains(this->widgetContext)) {
            // a widget of another window cannot show this App: keep the
            // first widget's context and leave the new one blank
            Log::Error("can't set renderer app to a view which its parent is not the same window!\n");
            return;
        }
        Log::Info("reuse opengl context as it share in the same context group\n");
        return;
    }
    this->widgetContext = context;
    this->surface_ = new QOffscreenSurface();
    this->surface_->create();
    Log::Info("create shared context...\n");
    this->context_ = new QOpenGLContext();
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

void
qtBridge::getFramebufferSize(int* w, int* h, double* ratio) {
    std::lock_guard<std::mutex> lock(this->frameLock);
    if (w) *w = this->width;
    if (h) *h = this->height;
    if (ratio) *ratio = this->devicePixelRatio;
}

void
qtBridge::frameStep() {
    if (nullptr == this->app_) {
        return;
    }
    bool glReady = false;
    {
        std::lock_guard<std::mutex> lock(this->frameLock);
        glReady = nullptr != this->widgetContext;
    }
    if (glReady) {
        this->app_->RemoveBlocker(AppState::Init);
    }
    this->app_->onFrame();
}

void
qtBridge::addUpdateListener(UpdateListener* listener) {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    if (std::find(this->updateListeners.begin(), this->updateListeners.end(), listener) == this->updateListeners.end()) {
        this->updateListeners.push_back(listener);
    }
}

void
qtBridge::removeUpdateListener(UpdateListener* listener) {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    this->updateListeners.remove(listener);
}

void
qtBridge::notifyUpdateListeners() {
    std::lock_guard<std::mutex> lock(this->listenerLock);
    for (UpdateListener* l : this->updateListeners) {
        l->contentUpdated();
    }
}

void
qtBridge::setInputEventListener(InputEventListener* listener) {
    this->inputListener = listener;
}

void
qtBridge::forwardMouseEvent(int kind, QInputEvent* event) {
    if (this->inputListener) {
        this->inputListener->onMouseEvent(kind, event);
    }
}

void
qtBridge::forwardKeyEvent(int kind, QInputEvent* event) {
    if (this->inputListener) {
        this->inputListener->onKeyEvent(kind, event);
    }
}

} // namespace _priv
} // namespace Oryol
