// Media textures on a GL context: wraps of a frame's planes (sizes and
// engine formats), program variants, compatibility, owned textures, and
// wraps that go while the frame's GL textures stay.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "ColorConvert/ColorConverter.h"
#include "Gfx/Gfx.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Loads a frame through the test's GL context. The range defaults to limited (MPEG), so a test
// that wants a different colour matrix passes the full JPEG range.
std::shared_ptr<TextureFrame> Frame(RenderContext& rc, int w, int h, AVPixelFormat format,
                                    AVColorRange range = AVCOL_RANGE_MPEG) {
  auto avFrame = kor::NewVideoAVFrame(w, h, format, 32);
  avFrame->color_range = range;
  return test::LoadOnce(rc.context(), test::SampleOf(avFrame));
}

// Passes an invalid label id, yet the wrap is expected to report a label afterwards.
std::shared_ptr<MediaTexture> Wrap(RenderContext& rc, const std::shared_ptr<TextureFrame>& frame) {
  return std::make_shared<MediaTexture>(rc.gfx(), frame->GetWidth(), frame->GetHeight(), frame, Oryol::Id::InvalidId());
}

TEST(MediaTextureTest, WrapsOfTheFramePlanes) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // One row per pixel format: the program variant, the engine format of the first plane, and the
  // format and size that every further plane must have.
  struct Case {
    AVPixelFormat format;
    int w, h;
    const char* variant;
    Oryol::PixelFormat::Code plane0, chroma;
    int chromaW, chromaH;
  };
  using PF = Oryol::PixelFormat;
  // The 63 x 31 row pins the rounding of odd sizes: chroma is 31 x 15, halved downwards. 4:2:2
  // halves only the width and 4:4:4 neither side. Ten-bit formats use 16-bit channels. RGB rows
  // have no chroma, so their last columns are fillers.
  const Case cases[] = {
      {AV_PIX_FMT_NV12, 64, 32, "NV12", PF::L8, PF::RG8, 32, 16},
      {AV_PIX_FMT_P010LE, 64, 32, "NV12", PF::L16, PF::RG16, 32, 16},
      {AV_PIX_FMT_YUV420P, 63, 31, "YUV", PF::L8, PF::L8, 31, 15},
      {AV_PIX_FMT_YUV422P, 64, 32, "YUV", PF::L8, PF::L8, 32, 32},
      {AV_PIX_FMT_YUV422P10LE, 3840, 1920, "YUV", PF::L16, PF::L16, 1920, 1920},
      {AV_PIX_FMT_YUV444P10LE, 64, 32, "YUV", PF::L16, PF::L16, 64, 32},
      {AV_PIX_FMT_RGB24, 64, 32, "RGB", PF::RGB8, PF::InvalidPixelFormat, 0, 0},
      {AV_PIX_FMT_RGBA64LE, 64, 32, "RGB", PF::RGBA16, PF::InvalidPixelFormat, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto frame = Frame(rc, c.w, c.h, c.format);
    auto texture = Wrap(rc, frame);
    EXPECT_EQ(texture->GetProgramVariant(), c.variant);
    EXPECT_TRUE(texture->HasLabel());
    EXPECT_TRUE(texture->IsCreatedOnCurrentThread());
    const Oryol::TextureSetup plane0 = rc.gfx()->QueryTextureSetup(texture->GetTexture());
    EXPECT_EQ(plane0.Width, c.w);
    EXPECT_EQ(plane0.Height, c.h);
    EXPECT_EQ(plane0.ColorFormat, c.plane0);
    // The engine texture must carry the same GL name as the frame's own texture, which proves that
    // the plane is wrapped and not copied.
    EXPECT_EQ(rc.gfx()->QueryResourceNativeInfo(texture->GetTexture()).TextureName,
              frame->GetNativeTextures()[0]->GetId());
    ASSERT_EQ(texture->GetSubPlaneCount(), frame->GetSubPlaneCount());
    for (int i = 0; i < texture->GetSubPlaneCount(); i++) {
      const Oryol::TextureSetup sub = rc.gfx()->QueryTextureSetup(texture->GetSubPlaneTexture(i));
      EXPECT_EQ(sub.Width, c.chromaW);
      EXPECT_EQ(sub.Height, c.chromaH);
      EXPECT_EQ(sub.ColorFormat, c.chroma);
      // Sub-planes count from 0 after the first plane, while the native list includes it, hence i
      // + 1.
      EXPECT_EQ(rc.gfx()->QueryResourceNativeInfo(texture->GetSubPlaneTexture(i)).TextureName,
                frame->GetNativeTextures()[i + 1]->GetId());
    }
    // An index past either end yields an invalid id and does not stop the process.
    EXPECT_FALSE(texture->GetSubPlaneTexture(texture->GetSubPlaneCount()).IsValid());
    EXPECT_FALSE(texture->GetSubPlaneTexture(-1).IsValid());
    EXPECT_EQ(texture->GetTextureMatrix(), frame->GetTextureMatrix());
  }
  rc.gfx()->CommitFrame();
}

TEST(MediaTextureTest, WrapsGoWithTheTextureAndTheFrameStays) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto frame = Frame(rc, 16, 8, AV_PIX_FMT_NV12);
  // Only the id leaves the inner scope, so the wrap can be looked up after its MediaTexture is
  // gone.
  Oryol::Id wrap;
  {
    auto texture = Wrap(rc, frame);
    wrap = texture->GetSubPlaneTexture(0);
    EXPECT_EQ(frame->GetConsumerThread(), std::this_thread::get_id());
  }
  // The wrap's state is read after the frame is committed, when its removal must have taken
  // effect.
  rc.gfx()->CommitFrame();
  EXPECT_EQ(rc.gfx()->QueryResourceInfo(wrap).State, Oryol::ResourceState::InvalidState);
  // Both GL names must still exist, because they belong to the frame and not to the wrap. Deleting
  // them with the wrap would break a frame that is wrapped again.
  EXPECT_TRUE(glIsTexture(frame->GetNativeTextures()[0]->GetId()));
  EXPECT_TRUE(glIsTexture(frame->GetNativeTextures()[1]->GetId()));
}

TEST(MediaTextureTest, CompatibilityAndOwnedTextures) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto a = Wrap(rc, Frame(rc, 16, 8, AV_PIX_FMT_NV12));
  auto b = Wrap(rc, Frame(rc, 32, 16, AV_PIX_FMT_NV12));
  auto full = Wrap(rc, Frame(rc, 16, 8, AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG));
  auto planar = Wrap(rc, Frame(rc, 16, 8, AV_PIX_FMT_YUV420P));
  EXPECT_TRUE(MediaTexture::IsCompatible(a, a));
  // Size plays no part in compatibility: 16 x 8 and 32 x 16 match when the format and range are
  // the same.
  EXPECT_TRUE(MediaTexture::IsCompatible(a, b));
  EXPECT_FALSE(MediaTexture::IsCompatible(a, full));    // another matrix
  EXPECT_FALSE(MediaTexture::IsCompatible(a, planar));  // another plane count
  // A missing texture is compatible only with another missing one.
  EXPECT_FALSE(MediaTexture::IsCompatible(a, nullptr));
  EXPECT_TRUE(MediaTexture::IsCompatible(nullptr, nullptr));

  // The render target is created between push and pop so that it carries this label, which the
  // owning MediaTexture then takes over.
  const Oryol::ResourceLabel label = rc.gfx()->PushResourceLabel();
  const Oryol::Id id = rc.gfx()->CreateResource(Oryol::TextureSetup::RenderTarget2D(4, 4));
  rc.gfx()->PopResourceLabel();
  {
    auto owned = std::make_shared<MediaTexture>(rc.gfx(), 4, 4, id, label);
    EXPECT_EQ(owned->GetTexture(), id);
    EXPECT_EQ(owned->GetProgramVariant(), "RGB");
    EXPECT_EQ(owned->GetTextureType(), 0);
    EXPECT_EQ(owned->GetTextureMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(owned->GetFormatParam(), 0.0f);
    // An owned RGB texture needs no conversion, so it has no converter factory and accepts a null
    // converter, but refuses the one made for the NV12 wrap.
    EXPECT_EQ(owned->CreateConverterFactory(), nullptr);
    EXPECT_TRUE(owned->IsConverterCompatible(nullptr));
    auto converter = a->CreateConverterFactory()->Create();
    EXPECT_FALSE(owned->IsConverterCompatible(converter.get()));
    EXPECT_TRUE(a->IsConverterCompatible(converter.get()));
    EXPECT_FALSE(owned->NeedsGpuSync());
  }
  rc.gfx()->CommitFrame();
  // Here the texture itself is gone, unlike the GL textures of a wrapped frame: ending the owner
  // releases what the label covers.
  EXPECT_EQ(rc.gfx()->QueryResourceInfo(id).State, Oryol::ResourceState::InvalidState);
  // Each call breaks one precondition of its constructor: a valid label, a gfx pointer and, for
  // wraps, a frame.
  EXPECT_DEATH(MediaTexture(rc.gfx(), 4, 4, id, Oryol::ResourceLabel()), "label_.IsValid\\(\\)");
  EXPECT_DEATH(MediaTexture(nullptr, 4, 4, id, label), "gfx_ != nullptr");
  EXPECT_DEATH(MediaTexture(rc.gfx(), 4, 4, nullptr, Oryol::Id::InvalidId()), "frame_ != nullptr");
}

}  // namespace
}  // namespace zetrender
