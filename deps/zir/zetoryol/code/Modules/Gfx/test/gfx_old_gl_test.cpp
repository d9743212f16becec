// Gfx on a driver that offers less than OpenGL 3.3 (the test runs with
// MESA_GL_VERSION_OVERRIDE=3.2): set-up fails with its error lines, and
// nothing crashes.
#include <gtest/gtest.h>
#include <string>
#include "Core/private/qt/platform.h"
#include "Gfx/Gfx.h"

using namespace Oryol;

TEST(GfxOldGLTest, SetupBelowThreeThreeFails) {
    Gfx gfx;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = gfx.Setup(GfxSetup::Offscreen(nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(gfx.IsValid());
    // Mesa hands out a 3.2 context, which the version check turns down
    EXPECT_NE(err.find("Error: OpenGL version 3.3 not supported.\n       Your version is 3.2.\n"
                       "       Try updating your graphics driver.\n"),
              std::string::npos)
        << out << err;
    // each failure gives its pooled surface back: more attempts than the
    // pool holds all fail on the version, never on a missing surface
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int i = 0; i <= OffscreenSurfacePoolCapacity; i++) {
        Gfx again;
        EXPECT_FALSE(again.Setup(GfxSetup::Offscreen(nullptr))) << i;
    }
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Offscreen surface resource insufficient"), std::string::npos) << log;
}
