#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gl/glCaps.h
//  Process-wide record of what the GL implementation offers; set up once
//  by the first display that makes a context current.
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"

namespace Oryol {
namespace _priv {

class glCaps {
public:
    enum Flavour {
        GL_3_3_CORE = 0,
    };
    enum Feature {
        TextureCompressionDXT = 0,
        TextureCompressionPVRTC,
        TextureCompressionATC,
        TextureCompressionETC2,
        TextureFloat,
        TextureHalfFloat,
        Instancing,
        DebugOutput,
        MSAARenderTargets,
        PackedDepthStencil,
        MultipleRenderTarget,
        Texture3D,
        TextureArray,
        MultisampledRenderToTexture,
        NumFeatures,
    };
    enum Limit {
        MaxTextureSize = 0,
        MaxCubeMapTextureSize,
        MaxViewPortWidth,
        MaxViewPortHeight,
        MaxVertexAttribs,
        MaxVertexUniformComponents,
        MaxCombinedTextureUnits,
        MaxVertexTextureUnits,
        MaxFragmentUniformComponents,
        NumLimits,
    };

    /// runs once per process (a GL context must be current)
    static void Setup(int flavour);
    static void Discard() {}
    static bool IsValid();
    static bool HasFeature(Feature f);
    static int IntLimit(Limit l);
    static bool IsTextureFormatSupported(PixelFormat::Code fmt);
    /// how often the set-up body ran (1 after the first set-up)
    static int NumSetups();
};

} // namespace _priv
} // namespace Oryol
