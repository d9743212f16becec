// The render library's GLFW form: an offscreen environment on a pooled
// hidden window draws a plane model of a known RGB picture through
// OffscreenRender and reads it back.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Base/RenderModelType.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/glfw/glfwDisplayMgr.h"
#include "Media/TextureLoader.h"
#include "Renderer/OffscreenRender.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Quarters of the picture as they sit on screen.
constexpr Rgb kTopLeft{230, 20, 20}, kTopRight{20, 200, 40}, kBottomLeft{30, 40, 220}, kBottomRight{240, 220, 30};

// Picks each pixel's colour by integer halves with row 0 at the top: at 16 x 8, columns 0-7 of
// rows 0-3 are kTopLeft and columns 8-15 of rows 4-7 are kBottomRight.
std::shared_ptr<kor::MediaSample> QuartersRgb24(int w, int h) {
  std::shared_ptr<AVFrame> f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGB24, 32);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const Rgb& c = y < h / 2 ? (x < w / 2 ? kTopLeft : kTopRight) : (x < w / 2 ? kBottomLeft : kBottomRight);
      // Rows are stepped by linesize, which may exceed the 48 bytes that 16 RGB24 pixels take.
      uint8_t* p = f->data[0] + size_t(y) * f->linesize[0] + size_t(x) * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return std::make_shared<kor::MediaSample>(f);
}

std::shared_ptr<kor::MediaSample> RgbaTarget(int w, int h) {
  return std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
}

// Reads an RGBA pixel counted from the top left. Colours may be off by one for rounding, but alpha
// must be exactly opaque.
void ExpectPixel(const kor::MediaSample& sample, int x, int y, const Rgb& c) {
  const AVFrame* f = sample.GetFrame().get();
  const uint8_t* p = f->data[0] + size_t(y) * f->linesize[0] + size_t(x) * 4;
  EXPECT_NEAR(p[0], c.r, 1) << x << "," << y;
  EXPECT_NEAR(p[1], c.g, 1) << x << "," << y;
  EXPECT_NEAR(p[2], c.b, 1) << x << "," << y;
  EXPECT_EQ(p[3], 255) << x << "," << y;
}

TEST(GlfwOffscreenRender, PlaneModelOfAnRgbPictureOnAPooledWindow) {
  Oryol::PlatformSetupStage0();
  ASSERT_TRUE(Oryol::PlatformSetupStage1());
  // The baseline for both pool checks. The first expects one fewer, so platform setup has to leave
  // at least one window idle.
  const int idle = Oryol::_priv::OffscreenWindowPool::Get().IdleCount();
  {
    // Declared first in this block, so it is destroyed last: the textures, loader and renderer
    // below go while the environment still exists, and the pool is counted again only after that.
    Oryol::OffscreenEnv env;
    ASSERT_TRUE(env.IsValid());
    EXPECT_EQ(Oryol::_priv::OffscreenWindowPool::Get().IdleCount(), idle - 1);
    EXPECT_NE(glfwGetCurrentContext(), nullptr);

    const auto picture = QuartersRgb24(16, 8);
    std::shared_ptr<TextureLoader> loader;
    // There is no break, so the last loader that accepts the picture wins.
    for (const auto& l : CreateGLTextureLoaders(env.GetAppContext(), false)) {
      if (l->CanLoad(picture)) loader = l;
    }
    ASSERT_NE(loader, nullptr);
    const auto frame = loader->CreateTextureFrame(picture);
    ASSERT_TRUE(loader->LoadFrame(picture, frame, 0));
    loader->WaitUploadDone();
    // The loader's upload is finished by now; dropping the cached state keeps the drawing from
    // relying on what was remembered before it.
    env.gfx()->ResetStateCache();
    auto texture = std::make_shared<MediaTexture>(env.gfx(), frame->GetWidth(), frame->GetHeight(), frame,
                                                  Oryol::Id::InvalidId());
    auto group = std::make_shared<MediaTextureGroup>(env.gfx(), nullptr,
                                                     std::vector<std::shared_ptr<MediaTexture>>{texture});

    OffscreenRender render(64, 32, true);
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)));
    render.Init(env.GetAppContext(), nullptr);
    // Black matches none of the quarters, so a sampled pixel the plane fails to cover is caught.
    render.SetClearColor(0, 0, 0, 1);
    auto out = RgbaTarget(64, 32);
    EXPECT_TRUE(render.RenderToSample(out, 64, 32, true, group));
    // the picture fills the target upright: rows run top down
    ExpectPixel(*out, 8, 4, kTopLeft);
    // The target is four times the picture's size, so 55,4 falls in picture column 13, row 1. All
    // four points lie well away from the seams at x 32 and y 16, where filtering could mix
    // colours.
    ExpectPixel(*out, 55, 4, kTopRight);
    ExpectPixel(*out, 8, 27, kBottomLeft);
    ExpectPixel(*out, 55, 27, kBottomRight);
    // Released by hand while the environment is still alive.
    render.Deinit();
  }
  // the environment's window went back to the pool
  EXPECT_EQ(Oryol::_priv::OffscreenWindowPool::Get().IdleCount(), idle);
}

}  // namespace
}  // namespace zetrender
