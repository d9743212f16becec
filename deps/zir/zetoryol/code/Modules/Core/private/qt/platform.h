#pragma once
//------------------------------------------------------------------------------
//  Core/private/qt/platform.h
//  Qt platform set-up of the engine and the process-wide pool of offscreen
//  surfaces that render threads borrow (Qt creates surfaces on the main
//  thread only).
//
//  main():
//      Oryol::PlatformSetupStage0();          // before the Qt application
//      QApplication app(argc, argv);
//      Oryol::PlatformSetupStage1(&app);      // right after it
//------------------------------------------------------------------------------

class QCoreApplication;
class QOffscreenSurface;

namespace Oryol {

/// makes OpenGL 3.3 core with a 24-bit depth buffer the default format
void PlatformSetupStage0();
/// relaxes Qt's GL context thread check and fills the surface pool
void PlatformSetupStage1(QCoreApplication* handle);

/// the OpenGL renderer's name as stage 1 read it ("" before, or without
/// a context)
const char* PlatformRendererName();
/// whether that renderer draws on the CPU (Mesa's llvmpipe or softpipe, ...):
/// every shaded sample then costs processor time
bool PlatformIsSoftwareRenderer();

/// a free pooled surface of the given kind, or null when all are taken
QOffscreenSurface* OffscreenSurfacePoolAcquire(bool multisample);
/// gives a pooled surface back (null is ignored)
void OffscreenSurfacePoolRelease(QOffscreenSurface* surface);

/// surfaces in the pool, and those reserved for multisampled displays
static const int OffscreenSurfacePoolCapacity = 15;
static const int OffscreenSurfacePoolMultisampled = (2 * OffscreenSurfacePoolCapacity) / 3;

} // namespace Oryol
