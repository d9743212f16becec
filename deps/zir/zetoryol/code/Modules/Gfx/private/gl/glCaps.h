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

    /// debug-message severities, most severe first
    enum Severity {
        SeverityHigh = 0,
        SeverityMedium = 1,
        SeverityLow = 2,
        SeverityAny = 3,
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

    /// with the DebugOutput feature (GL_KHR_debug): lets the current
    /// context report messages of the given severity or worse (SeverityAny:
    /// all) through a callback that logs them as warnings; otherwise nothing
    static void EnableDebugOutput(Severity severity);
    /// stops the current context's messages and the callback
    static void DisableDebugOutput();
    static bool IsDebugOutputEnabled();
};

} // namespace _priv
} // namespace Oryol
