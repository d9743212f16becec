//------------------------------------------------------------------------------
//  glCaps.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/gl_impl.h"
#include "Core/Log.h"
#include <atomic>
#include <mutex>

namespace Oryol {
namespace _priv {

namespace {
struct capsState {
    bool isValid = false;
    int flavour = 0;
    int limits[glCaps::NumLimits] = {};
    bool features[glCaps::NumFeatures] = {};
};
capsState caps;
std::once_flag capsOnce;
std::atomic<int> numSetups{0};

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
        Log::Info("has gl_multisampled_render_to_texture feature ? %s", caps.features[MultisampledRenderToTexture] ? "yes" : "no");

        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.limits[MaxTextureSize]);
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &caps.limits[MaxCubeMapTextureSize]);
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

bool glCaps::HasFeature(Feature f) { return caps.features[f]; }

int glCaps::IntLimit(Limit l) { return caps.limits[l]; }

int glCaps::NumSetups() { return numSetups.load(); }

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
    return false;
}

} // namespace _priv
} // namespace Oryol
