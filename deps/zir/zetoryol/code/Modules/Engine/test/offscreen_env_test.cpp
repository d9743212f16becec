// Offscreen environments on the test's own thread: a clear colour and a
// textured pass read back, sample counts taken from the shared context,
// GL objects visible across environments that share, and destruction that
// leaves the other environment's context current.
#include <gtest/gtest.h>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOffscreenSurface>
#include <thread>
#include <vector>
#include "Core/AppContext.h"
#include "Core/Core.h"
#include "Core/private/qt/platform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"

using namespace Oryol;

namespace {

/// clears a w x h pass of env to colour and reads it back as RGBA8
std::vector<uint8_t> clearAndRead(OffscreenEnv& env, int w, int h, int samples, const GfxColor& color) {
    Gfx* gfx = env.gfx();
    TextureSetup rt = TextureSetup::RenderTarget2D(w, h);
    rt.SampleCount = samples;
    const Id tex = gfx->CreateResource(rt);
    const Id pass = gfx->CreateResource(PassSetup::WithAttachments(tex));
    EXPECT_EQ(gfx->QueryResourceInfo(pass).State, ResourceState::Valid);
    gfx->BeginPass(pass, PassAction::Clear(color));
    gfx->EndPass();
    std::vector<uint8_t> rgba(w * h * 4, 0);
    gfx->ReadPixels(0, 0, w, h, PixelFormat::RGBA8, rgba.data(), pass);
    gfx->CommitFrame();
    return rgba;
}

/// whether name is a texture of the context current on this thread
bool isTextureHere(uint32_t name) {
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    return ctx && ctx->functions()->glIsTexture(name);
}

} // namespace

TEST(OffscreenEnvTest, RendersOnTheCallingThreadAndReadsBack) {
    OffscreenEnv env;
    ASSERT_TRUE(env.IsValid());
    EXPECT_TRUE(env.core()->IsValid());
    EXPECT_EQ(env.gfx()->GetAppContext(), env.GetAppContext());
    EXPECT_TRUE(env.gfx()->GetGfxSetup().IsOffscreen());
    EXPECT_EQ(env.GetAppContext()->platformData->shareContext, QOpenGLContext::currentContext());

    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        const std::vector<uint8_t> rgba = clearAndRead(env, 3, 2, samples, GfxColor(0.2f, 0.4f, 0.6f, 1.0f));
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(rgba[i * 4 + 0], 51) << "pixel " << i;
            EXPECT_EQ(rgba[i * 4 + 1], 102) << "pixel " << i;
            EXPECT_EQ(rgba[i * 4 + 2], 153) << "pixel " << i;
            EXPECT_EQ(rgba[i * 4 + 3], 255) << "pixel " << i;
        }
    }
    // the container's per-frame step runs from the Core's post run loop,
    // which the caller drives: a resource ages one frame per run
    const Id tex = env.gfx()->CreateResource(TextureSetup::RenderTarget2D(2, 2));
    env.core()->PostRunLoop()->Run();
    env.core()->PostRunLoop()->Run();
    EXPECT_EQ(env.gfx()->QueryResourceInfo(tex).Age, 2);
    // RunLoops is one such frame, pre and post
    env.RunLoops();
    EXPECT_EQ(env.gfx()->QueryResourceInfo(tex).Age, 3);
}

TEST(OffscreenEnvTest, SampleCountComesFromTheSharedContext) {
    // a plain context whose Gfx has one sample
    AppContext plain;
    plain.platformData = new PlatformData();
    plain.setGfx(new Gfx(), [](Gfx* gfx) { delete gfx; });
    plain.gfx()->SetAppContext(&plain);
    ASSERT_TRUE(plain.gfx()->Setup(GfxSetup::Offscreen(nullptr)));
    ASSERT_EQ(plain.gfx()->GetGfxSetup().SampleCount, 1);

    OffscreenEnv alone;
    OffscreenEnv withEnv(alone.GetAppContext());
    OffscreenEnv withPlain(&plain);
    ASSERT_TRUE(alone.IsValid() && withEnv.IsValid() && withPlain.IsValid());
    EXPECT_EQ(alone.gfx()->GetGfxSetup().SampleCount, 4);
    EXPECT_EQ(alone.gfx()->GetGfxSetup().ShareContext, nullptr);
    EXPECT_EQ(withEnv.gfx()->GetGfxSetup().SampleCount, 4);
    EXPECT_EQ(withEnv.gfx()->GetGfxSetup().ShareContext, alone.GetAppContext()->platformData->shareContext);
    EXPECT_EQ(withPlain.gfx()->GetGfxSetup().SampleCount, 1);
    // the plain context publishes no share context: nothing to share with
    EXPECT_EQ(withPlain.gfx()->GetGfxSetup().ShareContext, nullptr);

    plain.gfx()->Discard();
}

TEST(OffscreenEnvTest, SharesWithTheContextInTheOtherPlatformData) {
    // what a widget leaves in its App's platform data
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext widgetContext;
    ASSERT_TRUE(widgetContext.create());
    AppContext onScreen;
    onScreen.platformData = new PlatformData();
    onScreen.platformData->shareContext = &widgetContext;

    OffscreenEnv env(&onScreen);
    ASSERT_TRUE(env.IsValid());
    EXPECT_EQ(env.gfx()->GetGfxSetup().ShareContext, &widgetContext);
    // no Gfx on the other context: the default sample count
    EXPECT_EQ(env.gfx()->GetGfxSetup().SampleCount, 4);
    EXPECT_TRUE(QOpenGLContext::areSharing(QOpenGLContext::currentContext(), &widgetContext));
}

TEST(OffscreenEnvTest, LivesOnAWorkerThread) {
    std::vector<uint8_t> rgba;
    bool valid = false;
    std::thread worker([&] {
        OffscreenEnv env;
        valid = env.IsValid();
        if (valid) {
            rgba = clearAndRead(env, 2, 2, 4, GfxColor(0.0f, 1.0f, 0.0f, 1.0f));
        }
    });
    worker.join();
    ASSERT_TRUE(valid);
    ASSERT_EQ(rgba.size(), 16u);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[14], 0);
    EXPECT_EQ(rgba[15], 255);
}

TEST(OffscreenEnvTest, SharingEnvironmentsSeeEachOthersObjects) {
    auto first = std::make_unique<OffscreenEnv>();
    ASSERT_TRUE(first->IsValid());
    const uint8_t pixels[4 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    TextureSetup texSetup = TextureSetup::FromPixelData2D(2, 2, 1, PixelFormat::RGBA8);
    texSetup.ImageData.Offsets[0][0] = 0;
    texSetup.ImageData.Sizes[0][0] = int(sizeof(pixels));
    const Id tex = first->gfx()->CreateResource(texSetup, pixels, int(sizeof(pixels)));
    ASSERT_EQ(first->gfx()->QueryResourceInfo(tex).State, ResourceState::Valid);
    const uint32_t name = first->gfx()->QueryResourceNativeInfo(tex).TextureName;
    ASSERT_NE(name, 0u);
    ASSERT_TRUE(isTextureHere(name));

    OffscreenEnv sharing(first->GetAppContext());
    OffscreenEnv separate;
    ASSERT_TRUE(sharing.IsValid() && separate.IsValid());
    ASSERT_TRUE(sharing.MakeCurrent());
    EXPECT_TRUE(isTextureHere(name));
    ASSERT_TRUE(separate.MakeCurrent());
    EXPECT_FALSE(isTextureHere(name));

    // destroying the first environment deletes its objects in its own
    // context and leaves the one in use current
    ASSERT_TRUE(sharing.MakeCurrent());
    QOpenGLContext* current = QOpenGLContext::currentContext();
    first.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), current);
    EXPECT_FALSE(isTextureHere(name));
    const std::vector<uint8_t> rgba = clearAndRead(sharing, 2, 2, 1, GfxColor(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
}
