//------------------------------------------------------------------------------
//  glCaps.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/gl_impl.h"
#include "Core/Log.h"
#if ORYOL_GLFW
#include <GLFW/glfw3.h>
#else
#include <QOpenGLContext>
#endif
#include <atomic>
#include <cstring>
#include <mutex>

namespace Oryol {
namespace _priv {

namespace {
// Records once what the GL implementation offers and answers feature, limit and texture format
// queries from that record. The file-level caps is filled inside std::call_once by the first
// Setup, which needs a current context; later queries read it without touching GL. Debug output
// works differently: it acts on whichever context is current, resolves its entry points at run
// time, and shares only the atomic debugOutputOn flag, which the message callback tests before
// logging. Enabling it before Setup has no effect, as the DebugOutput feature is still false then.
struct capsState {
    bool isValid = false;
    int flavour = 0;
    int limits[glCaps::NumLimits] = {};
    bool features[glCaps::NumFeatures] = {};
};
// Zero-initialised, so before Setup every feature reads false and every limit 0.
capsState caps;
// Later calls to Setup skip the body, so the flavour and limits of the first context stay in force
// for the process.
std::once_flag capsOnce;
std::atomic<int> numSetups{0};
std::atomic<bool> debugOutputOn{false};

// Asks for the extensions one by one through glGetStringi, because a core profile no longer
// returns them as one string from glGetString. The comparison is for the whole name, so a longer
// name with the same start does not match.
bool hasExtension(const char* name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; i++) {
        const GLubyte* ext = glGetStringi(GL_EXTENSIONS, GLuint(i));
        if (ext && 0 == std::strcmp((const char*)ext, name)) {
            return true;
        }
    }
    return false;
}

const char* debugTypeName(GLenum type) {
    switch (type) {
        case GL_DEBUG_TYPE_ERROR: return "ERROR";
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "DEPRECATED_BEHAVIOR";
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "UNDEFINED_BEHAVIOR";
        case GL_DEBUG_TYPE_PORTABILITY: return "PORTABILITY";
        case GL_DEBUG_TYPE_PERFORMANCE: return "PERFORMANCE";
        case GL_DEBUG_TYPE_OTHER: return "OTHER";
        default: return "<unknown>";
    }
}

const char* debugSeverityName(GLenum severity) {
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH: return "HIGH";
        case GL_DEBUG_SEVERITY_MEDIUM: return "MEDIUM";
        case GL_DEBUG_SEVERITY_LOW: return "LOW";
        default: return "<unknown>";
    }
}

void APIENTRY debugMessage(GLenum /*source*/, GLenum type, GLuint id, GLenum severity, GLsizei /*length*/,
                           const GLchar* message, const void* /*user*/) {
    // A context can still deliver messages after the flag was cleared elsewhere, so the flag is
    // tested for each message.
    if (!debugOutputOn) {
        return;
    }
    Log::Warn("##### OpenGL Debug Message:\ntype: %s, id: %d, severity: %s\nmsg: %s\n", debugTypeName(type), int(id),
              debugSeverityName(severity), message ? message : "");
}

/// whether the calling thread has a current GL context
bool haveCurrentContext() {
#if ORYOL_GLFW
    return nullptr != glfwGetCurrentContext();
#else
    // Qt tracks the current context per thread, so a context current on another thread does not
    // count here.
    return nullptr != QOpenGLContext::currentContext();
#endif
}

/// an entry point of the current context, null when it has none
void* contextProc(const char* name) {
#if ORYOL_GLFW
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
#else
    // Dereferences the current context, so callers check haveCurrentContext first, as resolve
    // does.
    return reinterpret_cast<void*>(QOpenGLContext::currentContext()->getProcAddress(name));
#endif
}

/// the debug entry points of the current context (beyond the 3.3 core the
/// engine links against), or false without a context or the functions
struct debugFunctions {
    PFNGLDEBUGMESSAGECONTROLPROC control = nullptr;
    PFNGLDEBUGMESSAGECALLBACKPROC callback = nullptr;
    // Looks both functions up anew on each call, since entry points may differ between contexts. A
    // partial result counts as failure, so neither pointer is used unless both were found.
    bool resolve() {
        if (!haveCurrentContext()) {
            return false;
        }
        this->control = reinterpret_cast<PFNGLDEBUGMESSAGECONTROLPROC>(contextProc("glDebugMessageControl"));
        this->callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(contextProc("glDebugMessageCallback"));
        return this->control && this->callback;
    }
};

void logString(const char* name, GLenum e) {
    const GLubyte* str = glGetString(e);
    if (str) {
        Log::Info("%s: %s\n", name, (const char*)str);
    }
    else {
        Log::Warn("::glGetString() returned nullptr!\n");
    }
}
void logInt(const char* name, GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    Log::Info("%s: %d\n", name, v);
}
} // anonymous namespace

void
glCaps::Setup(int flavour) {
    std::call_once(capsOnce, [flavour] {
        numSetups++;
        // Starts from all false, so the features not named below, such as PVRTC, ETC2 and
        // MultisampledRenderToTexture, stay off.
        caps = capsState();
        caps.isValid = true;
        caps.flavour = flavour;
        // desktop GL 3.3 core: the features are part of the core profile
        caps.features[Instancing] = true;
        caps.features[TextureFloat] = true;
        caps.features[MSAARenderTargets] = true;
        caps.features[PackedDepthStencil] = true;
        caps.features[MultipleRenderTarget] = true;
        caps.features[TextureCompressionDXT] = true;
        caps.features[Texture3D] = true;
        caps.features[TextureArray] = true;
        // The only feature that is queried; KHR_debug is an extension to a 3.3 context, not part
        // of it.
        caps.features[DebugOutput] = hasExtension("GL_KHR_debug");
        Log::Info("has gl_multisampled_render_to_texture feature ? %s", caps.features[MultisampledRenderToTexture] ? "yes" : "no");

        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.limits[MaxTextureSize]);
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &caps.limits[MaxCubeMapTextureSize]);
        // GL writes two integers for this query, width then height, so it goes through a local
        // pair before being split into two limits.
        GLint dims[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        caps.limits[MaxViewPortWidth] = dims[0];
        caps.limits[MaxViewPortHeight] = dims[1];
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &caps.limits[MaxVertexAttribs]);
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &caps.limits[MaxCombinedTextureUnits]);
        glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &caps.limits[MaxVertexTextureUnits]);
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &caps.limits[MaxVertexUniformComponents]);
        glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &caps.limits[MaxFragmentUniformComponents]);

        logString("GL_VERSION", GL_VERSION);
        logString("GL_VENDOR", GL_VENDOR);
        logString("GL_RENDERER", GL_RENDERER);
        logString("GL_SHADING_LANGUAGE_VERSION", GL_SHADING_LANGUAGE_VERSION);
        logInt("GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE);
        logInt("GL_MAX_CUBE_MAP_TEXTURE_SIZE", GL_MAX_CUBE_MAP_TEXTURE_SIZE);
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        Log::Info("%s: %d %d\n", "GL_MAX_VIEWPORT_DIMS", dims[0], dims[1]);
        logInt("GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS);
        logInt("GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
        logInt("GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
        logInt("GL_MAX_VERTEX_UNIFORM_COMPONENTS", GL_MAX_VERTEX_UNIFORM_COMPONENTS);
        logInt("GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
        if (caps.features[MultipleRenderTarget]) {
            logInt("GL_MAX_COLOR_ATTACHMENTS", GL_MAX_COLOR_ATTACHMENTS);
        }
        if (caps.features[Texture3D]) {
            logInt("GL_MAX_3D_TEXTURE_SIZE", GL_MAX_3D_TEXTURE_SIZE);
        }
    });
}

bool glCaps::IsValid() { return caps.isValid; }

void
glCaps::EnableDebugOutput(Severity severity) {
    debugFunctions fn;
    // The feature test describes the context that ran Setup, so the functions are resolved again
    // for the one current now.
    if (!caps.features[DebugOutput] || !fn.resolve()) {
        return;
    }
    GLenum level = GL_DONT_CARE;
    switch (severity) {
        case SeverityHigh: level = GL_DEBUG_SEVERITY_HIGH; break;
        case SeverityMedium: level = GL_DEBUG_SEVERITY_MEDIUM; break;
        case SeverityLow: level = GL_DEBUG_SEVERITY_LOW; break;
        default: break;
    }
    // the control call adds to what earlier calls enabled: start from none
    fn.control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    if (level == GL_DONT_CARE) {
        // GL_DONT_CARE as severity also admits notifications, which the loop below never enables.
        fn.control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    }
    else {
        // this severity and every more severe one
        const GLenum levels[] = {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW};
        for (GLenum l : levels) {
            fn.control(GL_DONT_CARE, GL_DONT_CARE, l, 0, nullptr, GL_TRUE);
            // Stops after the requested level: for SeverityMedium the loop enables HIGH, then
            // MEDIUM, and leaves LOW off.
            if (l == level) {
                break;
            }
        }
    }
    glEnable(GL_DEBUG_OUTPUT);
    // Makes GL call back on the thread and inside the call that caused the message, so a
    // breakpoint in debugMessage shows the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    fn.callback(debugMessage, nullptr);
    // Set last; messages arriving before this are dropped by debugMessage.
    debugOutputOn = true;
}

void
glCaps::DisableDebugOutput() {
    if (!caps.features[DebugOutput] || !haveCurrentContext()) {
        return;
    }
    glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDisable(GL_DEBUG_OUTPUT);
    // The flag is shared by the whole process while the glDisable calls reach one context, so
    // clearing it mutes the callback in every context.
    debugOutputOn = false;
}

bool glCaps::IsDebugOutputEnabled() { return debugOutputOn; }

// The index is not range-checked: f must be below NumFeatures, and likewise l below NumLimits in
// IntLimit.
bool glCaps::HasFeature(Feature f) { return caps.features[f]; }

int glCaps::IntLimit(Limit l) { return caps.limits[l]; }

int glCaps::NumSetups() { return numSetups.load(); }

// Uncompressed formats pass without a lookup; compressed ones depend on their family's feature
// flag. With the values from Setup, DXT is accepted, while PVRTC and ETC2 are refused.
bool
glCaps::IsTextureFormatSupported(PixelFormat::Code fmt) {
    if (!PixelFormat::IsCompressedFormat(fmt)) {
        return true;
    }
    if (PixelFormat::IsDXTFormat(fmt)) {
        return caps.features[TextureCompressionDXT];
    }
    if (PixelFormat::IsPVRTCFormat(fmt)) {
        return caps.features[TextureCompressionPVRTC];
    }
    if (PixelFormat::IsETC2Format(fmt)) {
        return caps.features[TextureCompressionETC2];
    }
    // A compressed format of none of the families above counts as unsupported.
    return false;
}

} // namespace _priv
} // namespace Oryol
