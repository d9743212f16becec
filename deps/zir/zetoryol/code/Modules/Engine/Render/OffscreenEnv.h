#pragma once
//------------------------------------------------------------------------------
//  Engine/Render/OffscreenEnv.h
//  An engine environment without an App and without a thread: a context
//  whose Core is set up on the calling thread and whose Gfx renders into
//  its own offscreen GL context. Everything runs on the creating thread.
//
//      OffscreenEnv env(app->GetAppContext());   // share GL objects, or none
//      if (env.IsValid()) {
//          env.gfx()->BeginPass(pass, action); ... env.gfx()->EndPass();
//          env.gfx()->ReadPixels(...);
//      }
//------------------------------------------------------------------------------

class QOpenGLContext;
struct GLFWwindow;

namespace Oryol {

class AppContext;
class Core;
class Gfx;

class OffscreenEnv {
public:
    /// shareWith (may be null): the context whose GL objects this one sees
    explicit OffscreenEnv(AppContext* shareWith = nullptr);
    // With a sample count above 0 the environment renders with that many
    // samples (1: no multisampling); 0 keeps the rule above.
    OffscreenEnv(AppContext* shareWith, int sampleCount);
    ~OffscreenEnv();

    /// false when no offscreen display could be set up
    bool IsValid() const;
    AppContext* GetAppContext() const { return this->appContext; }
    Core* core() const;
    Gfx* gfx() const;

    /// makes this environment's GL context current again, after another
    /// environment on the same thread was used; false without a context
    bool MakeCurrent() const;

    /// one frame's worth of the Core's run loops (pre, then post), which an
    /// App would run around each frame: deferred destruction, resource
    /// loaders, display checks; a thread that owns the environment calls it
    /// once per iteration of its own loop
    void RunLoops();

private:
    OffscreenEnv(const OffscreenEnv&) = delete;
    OffscreenEnv& operator=(const OffscreenEnv&) = delete;

    /// the parts that differ between the engine's two forms
    static QOpenGLContext* shareContextOf(AppContext* shareWith);
    void takeCurrentContext();
    void discardGfx(Gfx* gfx);
    void forgetContext();

    AppContext* appContext = nullptr;
    QOpenGLContext* glContext = nullptr;
    /// the pooled window of the engine's GLFW form
    GLFWwindow* window = nullptr;
};

} // namespace Oryol
