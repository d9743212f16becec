#pragma once
//------------------------------------------------------------------------------
//  Core/private/qt/oryolWidget.h
//  The Qt widget that shows an engine App: it reports its GL context and
//  size to the App's bridge, copies the bridge's front picture when it
//  paints, repaints on every presented frame and forwards mouse and keys.
//------------------------------------------------------------------------------
#include <QOpenGLWidget>
#include "Core/private/qt/qtBridge.h"

class QOpenGLFunctions_3_3_Core;

namespace Oryol {

class App;

class OryolWidget : public QOpenGLWidget, public _priv::qtBridge::UpdateListener {
    Q_OBJECT
public:
    explicit OryolWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~OryolWidget() override;

    /// shows this App (a second call with a renderer set removes it)
    void setRenderer(App* app);
    void removeRenderer();
    App* getRenderer() const { return this->renderer; }

    /// render thread: a new frame is ready
    void contentUpdated() override;

signals:
    void contentUpdate();

public slots:
    void onScreenChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    _priv::qtBridge* bridge() const;
    void notifyBridge();
    int framebufferWidth() const;
    int framebufferHeight() const;

    App* renderer = nullptr;
    bool glInited = false;
    int width_ = 0;
    int height_ = 0;
    double devicePixelRatio_ = 1.0;
    unsigned int blitFramebuffers[2] = {0, 0};
    int blitIndex = 0;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
};

} // namespace Oryol
