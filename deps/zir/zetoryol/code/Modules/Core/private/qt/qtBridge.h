#pragma once
//------------------------------------------------------------------------------
//  Core/private/qt/qtBridge.h
//  Connects an App rendering on its own thread with the Qt OpenGL widget
//  that shows it: the widget's GL context, the framebuffer size, update
//  listeners and input forwarding; keeps Init blocked until a widget has
//  reported a ready GL context.
//------------------------------------------------------------------------------
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

class QOpenGLContext;
class QOffscreenSurface;
class QInputEvent;

namespace Oryol {

class AppContext;

namespace _priv {

class qtBridge {
public:
    /// told after each presented frame (render thread)
    class UpdateListener {
    public:
        virtual ~UpdateListener() {}
        virtual void contentUpdated() = 0;
    };
    /// receives the widget's mouse and key events (GUI thread)
    class InputEventListener {
    public:
        virtual ~InputEventListener() {}
        /// kinds: 0 press, 1 release, 2 double click, 3 move, 4 wheel
        virtual void onMouseEvent(int kind, QInputEvent* event) = 0;
        /// kinds: 0 press, 1 release
        virtual void onKeyEvent(int kind, QInputEvent* event) = 0;
    };
    /// framebuffer format of the display
    struct DisplayParam {
        int32_t redBits = 8;
        int32_t greenBits = 8;
        int32_t blueBits = 8;
        int32_t alphaBits = 8;
        int32_t depthBits = 16;
        int32_t stencilBits = 8;
        int32_t samples = 0;
        int32_t majorVersion = 3;
        int32_t minorVersion = 3;
    };

    /// one display framebuffer; all zero when none exists
    struct FBO {
        uint32_t texture = 0;
        uint32_t depthBuffer = 0;
        uint32_t msaaBuffer = 0;
        uint32_t framebuffer = 0;
        uint32_t resolveFramebuffer = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool valid = false;
        bool ready = false;
        bool locked = false;
        /// the framebuffer holding the texture
        uint32_t textureFramebuffer() const { return msaaBuffer ? resolveFramebuffer : framebuffer; }
    };
    /// what the widget copies while it paints
    struct FrontInfo {
        uint32_t framebuffer = 0;
        uint32_t texture = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    qtBridge();
    ~qtBridge();

    /// binds the bridge to its App (given by its context and two steps of
    /// its frame) and registers it in the context's platform data
    void attach(AppContext* ctx, std::function<void()> removeInitBlocker, std::function<void()> onFrame);
    /// releases the bridge's context and surface
    void discard();

    /// a widget's GL context is ready (GUI thread)
    void notifyGLInited(QOpenGLContext* context, int width, int height, double ratio);
    bool isGLInited();
    void setFramebufferSize(int width, int height, double ratio);
    void getFramebufferSize(int* width, int* height, double* ratio);

    /// the App's render-thread frame: unblocks Init once GL is ready, then
    /// runs the App's frame function
    void frameStep();

    /// creates both display framebuffers (render thread); false on failure
    bool createDisplay(const DisplayParam& param);
    void makeCurrent();
    /// binds the back framebuffer, the one not shown
    void bindDefaultFramebuffer();
    void resizeDisplay(int width, int height);
    /// resolves and finishes the back framebuffer, swaps, tells the listeners
    void present();
    void discardDisplay();
    /// the shown framebuffer; on success the frame lock stays held until unlockFront
    bool lockFront(FrontInfo* info);
    void unlockFront();
    /// the framebuffer records (for tests)
    FBO frontFBO();
    FBO backFBO();

    void addUpdateListener(UpdateListener* listener);
    void removeUpdateListener(UpdateListener* listener);
    /// tells every update listener about a new frame
    void notifyUpdateListeners();

    /// sets or (nullptr) clears the input listener; returns only once no
    /// event is being delivered to the previous one, so the caller may
    /// destroy it afterwards (any thread)
    void setInputEventListener(InputEventListener* listener);
    void forwardMouseEvent(int kind, QInputEvent* event);
    void forwardKeyEvent(int kind, QInputEvent* event);

    QOpenGLContext* context() const { return this->context_; }
    QOffscreenSurface* surface() const { return this->surface_; }
    QOpenGLContext* widgetGLContext();

private:
    qtBridge(const qtBridge&) = delete;
    qtBridge& operator=(const qtBridge&) = delete;

    /// bound to an App
    bool app_ = false;
    std::function<void()> removeInitBlocker_;
    std::function<void()> onFrame_;
    QOpenGLContext* widgetContext;
    QOpenGLContext* context_;
    QOffscreenSurface* surface_;
    DisplayParam displayParam;
    int32_t width;
    int32_t height;
    double devicePixelRatio;
    bool createFBO(int w, int h, FBO& fbo);
    void destroyFBO(FBO& fbo);

    std::mutex frameLock;
    FBO fbos[2];
    int32_t frontIndex = 0;
    std::mutex listenerLock;
    std::list<UpdateListener*> updateListeners;
    /// held while the listener is changed or called (recursive: a listener
    /// may replace itself from its own callback)
    std::recursive_mutex inputLock;
    InputEventListener* inputListener;
};

} // namespace _priv
} // namespace Oryol
