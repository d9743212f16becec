// The offscreen surface pool refuses to serve before the platform set-up
// has filled it (this program never runs the Qt set-up).
#include <gtest/gtest.h>
#include "Core/private/qt/platform.h"

using namespace Oryol;

TEST(SurfacePoolDeathTest, UseBeforePlatformSetupAborts) {
    const char* message = "Platform resource not initialized, need call PlatformSetup in main";
    EXPECT_DEATH(OffscreenSurfacePoolAcquire(false), message);
    EXPECT_DEATH(OffscreenSurfacePoolRelease(reinterpret_cast<QOffscreenSurface*>(0x10)), message);
    // nothing to give back is fine at any time
    OffscreenSurfacePoolRelease(nullptr);
}
