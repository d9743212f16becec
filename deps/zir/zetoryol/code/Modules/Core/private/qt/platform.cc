//------------------------------------------------------------------------------
//  platform.cc
//------------------------------------------------------------------------------
#include "Core/private/qt/platform.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>

namespace Oryol {

namespace {

// Prepares Qt for OpenGL rendering off the main thread and lends out offscreen surfaces from a
// fixed, process-wide pool. Stage 0 sets the default surface format; stage 1 then fills the pool
// and reads the renderer's name through a short-lived context. After that, threads borrow and
// return surfaces under the pool's mutex, and both calls abort if stage 1 has not filled the pool.
// The name has no lock of its own: stage 1 writes it once and later calls only read it.
struct poolItem {
    QOffscreenSurface* surface = nullptr;
    bool multisample = false;
    bool isUsing = false;
};

struct SurfacePool {
    std::list<poolItem> items;
    uint64_t count = 0;
    std::mutex poolMutex;
    bool initialised = false;
};

// Allocated on first use and not deleted, so no destructor runs at process exit while another
// thread might still return a surface.
SurfacePool& pool() {
    // the surfaces stay until the process ends
    static SurfacePool* p = new SurfacePool();
    return *p;
}

std::once_flag stage0Once;
std::once_flag stage1Once;
std::once_flag fillOnce;

// Either all 15 surfaces end up in the pool or the process aborts, so later code need not handle a
// partly filled pool.
void fillPool() {
    SurfacePool& p = pool();
    std::lock_guard<std::mutex> lock(p.poolMutex);
    for (int i = 0; i < OffscreenSurfacePoolCapacity; i++) {
        QOffscreenSurface* surface = new QOffscreenSurface();
        surface->create();
        if (!surface->isValid()) {
            surface->destroy();
            delete surface;
            Log::Error("failed create offscreen surface, %d/%d\n", i, OffscreenSurfacePoolCapacity);
            std::abort();
        }
        poolItem item;
        item.surface = surface;
        // With a capacity of 15 the limit is 2 * 15 / 3 = 10: surfaces 0 to 9 are lent for
        // multisampled displays, 10 to 14 for single-sampled ones. The flag only sorts them; both
        // kinds are created alike.
        item.multisample = i < OffscreenSurfacePoolMultisampled;
        item.isUsing = false;
        p.items.push_back(item);
        p.count++;
    }
    p.initialised = true;
}

// The OpenGL renderer's name, read once through a context of the default
// format on the first pooled surface ("" when no context can be made).
std::string& rendererName() {
    static std::string* name = new std::string();
    return *name;
}

// Borrows the first surface without marking it as in use, so the context must let go of it before
// this returns. On failure the name stays empty and the renderer counts as hardware.
void probeRenderer() {
    SurfacePool& p = pool();
    if (p.items.empty()) {
        return;
    }
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(p.items.front().surface)) {
        Log::Warn("no OpenGL context to read the renderer's name\n");
        return;
    }
    const GLubyte* name = context.functions()->glGetString(GL_RENDERER);
    // glGetString may return null, which must not be assigned to a std::string.
    rendererName() = name ? reinterpret_cast<const char*>(name) : "";
    context.doneCurrent();
    Log::Info("OpenGL renderer: %s%s\n", rendererName().c_str(),
              PlatformIsSoftwareRenderer() ? " (software)" : "");
}

/// aborts when the platform set-up has not filled the pool (lock held)
void requireFilled(const SurfacePool& p) {
    if (!p.initialised) {
        Log::Error("Platform resource not initialized, need call PlatformSetup in main\n");
        std::abort();
    }
}

} // anonymous namespace

void
PlatformSetupStage0() {
    std::call_once(stage0Once, [] {
        QSurfaceFormat format;
        format.setDepthBufferSize(24);
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QSurfaceFormat::setDefaultFormat(format);
    });
}

void
PlatformSetupStage1(QCoreApplication* handle) {
    o_assert(handle != nullptr);
    std::call_once(stage1Once, [] {
        // Lets a context be made current on a thread it does not belong to. The bridge needs this:
        // its context is created on the GUI thread and used on the render thread.
        QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
        // The fill has to come first, because the probe draws on a pooled surface.
        std::call_once(fillOnce, fillPool);
        probeRenderer();
    });
}

const char*
PlatformRendererName() {
    // The pointer stays valid for the rest of the process, as the string is not destroyed and is
    // assigned at most once.
    return rendererName().c_str();
}

bool
PlatformIsSoftwareRenderer() {
    const std::string& name = rendererName();
    // A case-sensitive substring search, so extra text around a driver's name does not matter. An
    // empty name matches nothing.
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        if (name.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Takes the first free surface of exactly the requested kind. There is no fallback: a sixth
// single-sampled request gets null even while multisampled surfaces are free.
QOffscreenSurface*
OffscreenSurfacePoolAcquire(bool multisample) {
    SurfacePool& p = pool();
    std::lock_guard<std::mutex> lock(p.poolMutex);
    requireFilled(p);
    for (poolItem& item : p.items) {
        if (!item.isUsing && (item.multisample == multisample)) {
            item.isUsing = true;
            return item.surface;
        }
    }
    // the pool does not grow: the caller fails this one display
    Log::Error("offscreen surface pool exhausted (%s surfaces all in use)\n",
               multisample ? "multisampled" : "single-sampled");
    return nullptr;
}

void
OffscreenSurfacePoolRelease(QOffscreenSurface* surface) {
    if (nullptr == surface) {
        return;
    }
    SurfacePool& p = pool();
    std::lock_guard<std::mutex> lock(p.poolMutex);
    requireFilled(p);
    for (poolItem& item : p.items) {
        if (item.surface == surface) {
            // Catches a surface that is given back twice.
            o_assert(item.isUsing);
            item.isUsing = false;
            return;
        }
    }
    // A pointer that did not come from this pool is a caller's error and ends the process.
    Log::Error("Surface not alloc by pool: %p\n", (void*)surface);
    std::abort();
}

} // namespace Oryol
