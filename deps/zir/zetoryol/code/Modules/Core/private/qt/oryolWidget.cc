//------------------------------------------------------------------------------
//  oryolWidget.cc
//------------------------------------------------------------------------------
#include "Core/private/qt/oryolWidget.h"
#include "Core/App.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace Oryol {

OryolWidget::OryolWidget(QWidget* parent, Qt::WindowFlags flags) : QOpenGLWidget(parent, flags) {
    this->setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    this->setFocusPolicy(Qt::StrongFocus);
}

OryolWidget::~OryolWidget() {
    Log::Info("destruct oryol widget\n");
    if (this->renderer) {
        Log::Info("remove renderer\n");
        if (_priv::qtBridge* b = this->bridge()) {
            b->removeUpdateListener(this);
        }
        this->renderer = nullptr;
    }
    if (this->gl_ && (this->blitFramebuffers[0] || this->blitFramebuffers[1])) {
        this->makeCurrent();
        for (unsigned int& fb : this->blitFramebuffers) {
            if (fb) {
                this->gl_->glDeleteFramebuffers(1, &fb);
                fb = 0;
            }
        }
        this->doneCurrent();
    }
}

_priv::qtBridge*
OryolWidget::bridge() const {
    if (!this->renderer || !this->renderer->GetAppContext() || !this->renderer->GetAppContext()->platformData) {
        return nullptr;
    }
    return this->renderer->GetAppContext()->platformData->bridge;
}

int
OryolWidget::framebufferWidth() const {
    return int(std::lround(this->width_ * this->devicePixelRatio_));
}

int
OryolWidget::framebufferHeight() const {
    return int(std::lround(this->height_ * this->devicePixelRatio_));
}

void
OryolWidget::setRenderer(App* app) {
    Log::Info("set renderer: %p\n", (void*)app);
    if (this->renderer) {
        Log::Info("remove renderer\n");
        if (_priv::qtBridge* b = this->bridge()) {
            b->removeUpdateListener(this);
        }
        this->renderer = nullptr;
        return;
    }
    this->renderer = app;
    if (this->glInited && app && app->GetAppContext()->platformData) {
        app->GetAppContext()->platformData->shareContext = this->context()->shareContext();
        this->notifyBridge();
    }
}

void
OryolWidget::removeRenderer() {
    Log::Info("remove renderer\n");
    if (this->renderer) {
        if (_priv::qtBridge* b = this->bridge()) {
            b->removeUpdateListener(this);
        }
        this->renderer = nullptr;
    }
}

void
OryolWidget::notifyBridge() {
    _priv::qtBridge* b = this->bridge();
    if (!b) {
        return;
    }
    b->notifyGLInited(this->context(), this->framebufferWidth(), this->framebufferHeight(), this->devicePixelRatio_);
    b->addUpdateListener(this);
}

void
OryolWidget::contentUpdated() {
    emit this->contentUpdate();
}

void
OryolWidget::onScreenChanged() {
    const double ratio = this->window()->devicePixelRatioF();
    if (ratio != this->devicePixelRatio_) {
        this->resizeGL(this->width_, this->height_);
    }
}

void
OryolWidget::initializeGL() {
    Log::Info("initializeGL\n");
    this->setMouseTracking(true);
    this->gl_ = this->context()->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (!this->gl_ || !this->gl_->initializeOpenGLFunctions()) {
        // An older driver: the widget stays blank and its renderer is never
        // started, rather than the program ending here.
        const QSurfaceFormat format = this->context()->format();
        Log::Error("OryolWidget: OpenGL %d.%d has no 3.3 core functions; nothing is drawn\n",
                   format.majorVersion(), format.minorVersion());
        this->gl_ = nullptr;
        return;
    }
    connect(this, &OryolWidget::contentUpdate, this, static_cast<void (QWidget::*)()>(&QWidget::update));
    if (QWindow* handle = this->window()->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, &OryolWidget::onScreenChanged);
    }
    if (this->renderer && this->renderer->GetAppContext()->platformData) {
        this->renderer->GetAppContext()->platformData->shareContext = this->context()->shareContext();
    }
}

void
OryolWidget::resizeGL(int w, int h) {
    const double ratio = std::round(this->window()->devicePixelRatioF());
    this->width_ = w;
    this->height_ = h;
    this->devicePixelRatio_ = ratio < 1.0 ? 1.0 : ratio;
    Log::Info("resizeGL: %dx%d, device pixel ratio: %.2f\n", w, h, this->devicePixelRatio_);
    if (!this->gl_) {
        return;
    }
    if (!this->glInited) {
        this->glInited = true;
        this->notifyBridge();
    }
    else if (_priv::qtBridge* b = this->bridge()) {
        b->setFramebufferSize(this->framebufferWidth(), this->framebufferHeight(), this->devicePixelRatio_);
    }
}

void
OryolWidget::paintGL() {
    _priv::qtBridge* b = this->bridge();
    if (!b || !this->gl_) {
        return;
    }
    _priv::qtBridge::FrontInfo front;
    if (!b->lockFront(&front)) {
        return;
    }
    unsigned int& fb = this->blitFramebuffers[this->blitIndex];
    if (0 == fb) {
        this->gl_->glGenFramebuffers(1, &fb);
    }
    this->gl_->glBindFramebuffer(GL_FRAMEBUFFER, fb);
    this->gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front.texture, 0);
    this->gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    this->gl_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, this->defaultFramebufferObject());
    this->gl_->glBlitFramebuffer(0, 0, front.width, front.height, 0, 0, this->framebufferWidth(), this->framebufferHeight(),
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
    this->gl_->glBindFramebuffer(GL_FRAMEBUFFER, this->defaultFramebufferObject());
    this->gl_->glFlush();
    b->unlockFront();
    this->blitIndex = 1 - this->blitIndex;
}

// Press, release and key events go to the App and then on to the base
// handler, which leaves them unaccepted so that the parent widgets (and the
// shortcuts they hold) see them too.
void OryolWidget::mousePressEvent(QMouseEvent* e) {
    if (auto b = bridge()) b->forwardMouseEvent(0, e);
    QOpenGLWidget::mousePressEvent(e);
}
void OryolWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (auto b = bridge()) b->forwardMouseEvent(1, e);
    QOpenGLWidget::mouseReleaseEvent(e);
}
void OryolWidget::mouseDoubleClickEvent(QMouseEvent* e) { if (auto b = bridge()) b->forwardMouseEvent(2, e); }
void OryolWidget::mouseMoveEvent(QMouseEvent* e) { if (auto b = bridge()) b->forwardMouseEvent(3, e); }
void OryolWidget::wheelEvent(QWheelEvent* e) { if (auto b = bridge()) b->forwardMouseEvent(4, e); }
void OryolWidget::keyPressEvent(QKeyEvent* e) {
    if (auto b = bridge()) b->forwardKeyEvent(0, e);
    QOpenGLWidget::keyPressEvent(e);
}
void OryolWidget::keyReleaseEvent(QKeyEvent* e) {
    if (auto b = bridge()) b->forwardKeyEvent(1, e);
    QOpenGLWidget::keyReleaseEvent(e);
}

} // namespace Oryol
