/*
 * Holds the start-up settings of a graphics application as public fields with usable defaults,
 * which the named factories return by value after adjusting a few of them. DisplayAttrs::FromSetup
 * then derives the display sizes, formats and flags from such a record. The two are separate
 * copies, so a later change to a setup does not reach attributes already derived from it.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/GfxSetup.h
//  Configuration of the graphics module of one application, and the
//  display attributes derived from it.
//------------------------------------------------------------------------------
#include "Core/String/String.h"
#include "Gfx/GfxTypes.h"

class QOpenGLContext;

namespace Oryol {

class GfxSetup {
public:
    GfxSetup();

    static GfxSetup Window(int width, int height, const String& title);
    static GfxSetup Fullscreen(int width, int height, const String& title);
    static GfxSetup WindowMSAA4(int width, int height, const String& title);
    static GfxSetup FullscreenMSAA4(int width, int height, const String& title);
    /// 2x2 offscreen context sharing with shareContext (may be null)
    static GfxSetup Offscreen(QOpenGLContext* shareContext);

    int32_t Width = 640;
    int32_t Height = 400;
    PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
    PixelFormat::Code DepthFormat = PixelFormat::DEPTHSTENCIL;
    int32_t SampleCount = 1;
    bool Windowed = true;
    // The trailing underscore keeps the field apart from the static factory Offscreen, which sets
    // it.
    bool Offscreen_ = false;
    int32_t SwapInterval = 1;
    String Title;
    PassAction DefaultPassAction;
    // Has no initializer here, so the constructor must fill each entry.
    int32_t ResourcePoolSize[GfxResourceType::NumResourceTypes];
    int32_t ResourceLabelStackCapacity = 256;
    int32_t ResourceRegistryCapacity = 256;
    // A bare pointer that this class does not delete; whoever owns the context must keep it alive
    // while it is in use.
    QOpenGLContext* ShareContext = nullptr;

    bool IsOffscreen() const { return this->Offscreen_; }
};

class DisplayAttrs {
public:
    DisplayAttrs() {}
    /// the display a setup asks for
    static DisplayAttrs FromSetup(const GfxSetup& setup);

    int32_t WindowWidth = 0;
    int32_t WindowHeight = 0;
    // FromSetup leaves both positions at 0, as a setup carries none.
    int32_t WindowPosX = 0;
    int32_t WindowPosY = 0;
    int32_t FramebufferWidth = 0;
    int32_t FramebufferHeight = 0;
    double DevicePixelRatio = 1.0;
    PixelFormat::Code ColorPixelFormat = PixelFormat::RGBA8;
    PixelFormat::Code DepthPixelFormat = PixelFormat::DEPTHSTENCIL;
    int32_t SampleCount = 1;
    bool Windowed = true;
    int32_t SwapInterval = 1;
    String WindowTitle;
};

} // namespace Oryol
