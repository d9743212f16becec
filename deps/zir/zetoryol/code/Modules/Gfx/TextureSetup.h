/*
 * Describes a texture before it exists: its type, size, formats, sampler and where its content
 * comes from. The factories return a setup by value, and several take a blueprint as the starting
 * point for settings that are not among their parameters. Creation code then reads the public
 * fields and asks the ShouldSetup queries which source applies. The Locator is the key under which
 * the texture is registered.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/TextureSetup.h
//  How to create a texture: from file, from pixel data, wrapping a native
//  GL texture, empty, or as a render target.
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Oryol {

class TextureSetup {
public:
    TextureSetup() {}

    static TextureSetup FromFile(const class Locator& loc, Id placeholder = Id::InvalidId());
    // Takes a blueprint because the loader's caller can choose settings such as the sampler before
    // the file's size and format are known.
    static TextureSetup FromFile(const class Locator& loc, const TextureSetup& blueprint, Id placeholder = Id::InvalidId());
    static TextureSetup FromPixelData2D(int w, int h, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup FromPixelDataCube(int w, int h, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup FromPixelData3D(int w, int h, int d, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint = TextureSetup());
    // The layer count is a separate parameter here, while the class has no layer field of its own
    // beside Depth.
    static TextureSetup FromPixelDataArray(int w, int h, int layers, int numMipMaps, PixelFormat::Code fmt, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup Empty2D(int w, int h, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup EmptyCube(int w, int h, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup Empty3D(int w, int h, int d, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint = TextureSetup());
    static TextureSetup EmptyArray(int w, int h, int layers, int numMipMaps, PixelFormat::Code fmt, Usage::Code usage, const TextureSetup& blueprint = TextureSetup());
    // The default depth format is invalid, which makes HasDepth() return false: a colour-only
    // target unless a depth format is passed.
    static TextureSetup RenderTarget2D(int w, int h, PixelFormat::Code colorFmt = PixelFormat::RGBA8, PixelFormat::Code depthFmt = PixelFormat::InvalidPixelFormat);
    static TextureSetup RenderTargetCube(int w, int h, PixelFormat::Code colorFmt = PixelFormat::RGBA8, PixelFormat::Code depthFmt = PixelFormat::InvalidPixelFormat);
    static TextureSetup RenderTarget3D(int w, int h, int d, PixelFormat::Code colorFmt = PixelFormat::RGBA8, PixelFormat::Code depthFmt = PixelFormat::InvalidPixelFormat);
    static TextureSetup RenderTargetArray(int w, int h, int layers, PixelFormat::Code colorFmt = PixelFormat::RGBA8, PixelFormat::Code depthFmt = PixelFormat::InvalidPixelFormat);
    // Wraps up to two existing native handles; h1 stays 0 when there is just one.
    static TextureSetup FromNativeTexture(int w, int h, int numMipMaps, TextureType::Code type, PixelFormat::Code fmt,
                                          Usage::Code usage, intptr_t h0, intptr_t h1 = 0);

    // Derived from DepthFormat, so changing that field directly also changes the answer.
    bool HasDepth() const { return PixelFormat::InvalidPixelFormat != this->DepthFormat; }
    bool ShouldSetupFromFile() const { return this->setupFromFile; }
    bool ShouldSetupFromPixelData() const { return this->setupFromPixelData; }
    bool ShouldSetupFromNativeTexture() const { return this->setupFromNativeHandle; }
    bool ShouldSetupEmpty() const { return this->setupEmpty; }

    Usage::Code TextureUsage = Usage::Immutable;
    TextureType::Code Type = TextureType::Texture2D;
    // Render targets have no private flag or ShouldSetup query; this public field marks them.
    bool IsRenderTarget = false;
    int32_t Width = 1;
    int32_t Height = 1;
    // Starts at 1 like Width and Height, so a 2D texture counts as one slice.
    int32_t Depth = 1;
    int32_t NumMipMaps = 1;
    PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
    PixelFormat::Code DepthFormat = PixelFormat::InvalidPixelFormat;
    int32_t SampleCount = 1;
    SamplerState Sampler;
    class Locator Locator;
    Id Placeholder;
    // 64 bits wide, so an intptr_t handle fits on 32-bit and 64-bit platforms alike.
    int64_t NativeHandle[2] = {0, 0};
    ImageDataAttrs ImageData;

private:
    static TextureSetup pixelData(TextureType::Code type, int w, int h, int d, int numMipMaps, PixelFormat::Code fmt,
                                  int numFaces, const TextureSetup& blueprint);
    static TextureSetup empty(TextureType::Code type, int w, int h, int d, int numMipMaps, PixelFormat::Code fmt,
                              Usage::Code usage, const TextureSetup& blueprint);

    // These flags are private and all start false, so a default-constructed setup names no source
    // at all.
    bool setupFromFile = false;
    bool setupFromPixelData = false;
    bool setupFromNativeHandle = false;
    bool setupEmpty = false;
};

} // namespace Oryol
