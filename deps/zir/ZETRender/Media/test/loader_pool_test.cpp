// GL texture loaders and the frame pool: plane storage per format, uploads
// from padded decoder lines read back from the GL textures, reuse and reset
// of the pool's slots, handles and bindings.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/TextureFramePool.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace {

using test::RenderContext;

// The tests make decoder frames in CPU memory, pass them through a loader or a pool slot, and
// compare what GL then holds with the source bytes. Info and Pixels read the GL side and PlaneRows
// gives the expected side. The readers need a current GL context, so each test builds its
// RenderContext before anything else, which also makes it the last local destroyed. TexInfo
// doubles as the expected plane size and format in the storage table.
struct TexInfo {
  int width, height, internalFormat;
};

// Works on the active texture unit and leaves its 2D binding at 0, so a caller must not count on
// an earlier binding. The fields start at zero, and a query that fails leaves them so.
TexInfo Info(const STex& tex) {
  TexInfo info{0, 0, 0};
  glBindTexture(GL_TEXTURE_2D, tex.GetId());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &info.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &info.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &info.internalFormat);
  glBindTexture(GL_TEXTURE_2D, 0);
  return info;
}

// The texture's level 0, tightly packed.
std::vector<uint8_t> Pixels(const STex& tex, GLenum format, GLenum type, int bytes) {
  // The size comes from the texture itself, so the buffer fits as long as `bytes` agrees with
  // `format` and `type`: GL_RG with GL_UNSIGNED_SHORT is 4.
  const TexInfo info = Info(tex);
  std::vector<uint8_t> out(size_t(info.width) * info.height * bytes);
  glBindTexture(GL_TEXTURE_2D, tex.GetId());
  // With GL's default alignment of 4, a 63-byte row would be written as 64 bytes, which shifts
  // later rows and runs past the end of `out`.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// Rows of one plane of the decoder's frame without their padding.
std::vector<uint8_t> PlaneRows(const AVFrame* f, int plane, int rowBytes, int rows) {
  std::vector<uint8_t> out(size_t(rowBytes) * rows);
  // The source steps by linesize and the result by rowBytes, which is what drops the padding.
  for (int y = 0; y < rows; y++) std::memcpy(&out[size_t(y) * rowBytes], f->data[plane] + int64_t(y) * f->linesize[plane], rowBytes);
  return out;
}

TEST(TextureLoaderTest, PlaneStoragePerFormat) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    AVPixelFormat format;
    int width, height;
    std::vector<TexInfo> planes;
  };
  // Odd 4:2:0 sizes round chroma down: 1919x1079 expects 959x539, although FFmpeg's own chroma
  // planes round up to 960x540. The 10-bit formats expect 16-bit channels.
  const Case cases[] = {
      {AV_PIX_FMT_NV12, 1920, 1080, {{1920, 1080, GL_R8}, {960, 540, GL_RG8}}},
      {AV_PIX_FMT_NV12, 1919, 1079, {{1919, 1079, GL_R8}, {959, 539, GL_RG8}}},
      {AV_PIX_FMT_P010LE, 64, 32, {{64, 32, GL_R16}, {32, 16, GL_RG16}}},
      {AV_PIX_FMT_YUV420P, 63, 31, {{63, 31, GL_R8}, {31, 15, GL_R8}, {31, 15, GL_R8}}},
      {AV_PIX_FMT_YUV422P10LE, 64, 32, {{64, 32, GL_R16}, {32, 32, GL_R16}, {32, 32, GL_R16}}},
      {AV_PIX_FMT_YUV444P, 64, 32, {{64, 32, GL_R8}, {64, 32, GL_R8}, {64, 32, GL_R8}}},
      {AV_PIX_FMT_RGB24, 64, 32, {{64, 32, GL_RGB8}}},
      {AV_PIX_FMT_RGBA64LE, 64, 32, {{64, 32, GL_RGBA16}}},
  };
  const auto loaders = CreateGLTextureLoaders(rc.context(), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
    auto sample = test::SampleOf(kor::NewVideoAVFrame(c.width, c.height, c.format, 32));
    // Nothing is uploaded in this test, so the sizes and formats checked below come from
    // CreateTextureFrame alone.
    auto frame = test::LoaderFor(loaders, sample)->CreateTextureFrame(sample);
    // This one is fatal because the loop indexes the native textures by the expected plane count.
    ASSERT_EQ(frame->GetNativeTextures().size(), c.planes.size());
    for (size_t i = 0; i < c.planes.size(); i++) {
      const TexInfo info = Info(*frame->GetNativeTextures()[i]);
      EXPECT_EQ(info.width, c.planes[i].width) << "plane " << i;
      EXPECT_EQ(info.height, c.planes[i].height) << "plane " << i;
      EXPECT_EQ(info.internalFormat, c.planes[i].internalFormat) << "plane " << i;
    }
  }
  // no loader for a sample without a decoded frame
  EXPECT_EQ(test::LoaderFor(loaders, std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>())), nullptr);
}

TEST(TextureLoaderTest, UploadsFromPaddedLinesLandRowByRow) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // P010 1024 wide with 4096-byte lines: row lengths 2048 and 1024 texels
  auto p010 = test::MakeBarsFrame(1024, 6, AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, 2048);
  // 1024 samples of 2 bytes plus 2048 bytes of padding make 4096. The interleaved chroma row is as
  // long, 512 pairs of 4 bytes, but counts half as many texels.
  ASSERT_EQ(p010->linesize[0], 4096);
  ASSERT_EQ(p010->linesize[1], 4096);
  auto frame = test::LoadOnce(rc.context(), test::SampleOf(p010));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Pixels(*frame->GetNativeTextures()[0], GL_RED, GL_UNSIGNED_SHORT, 2), PlaneRows(p010.get(), 0, 2048, 6));
  EXPECT_EQ(Pixels(*frame->GetNativeTextures()[1], GL_RG, GL_UNSIGNED_SHORT, 4), PlaneRows(p010.get(), 1, 2048, 3));

  // odd 4:2:0 with padding: chroma rows of 31 samples
  auto yuv = test::MakeBarsFrame(63, 9, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 7);
  frame = test::LoadOnce(rc.context(), test::SampleOf(yuv));
  EXPECT_EQ(Pixels(*frame->GetNativeTextures()[0], GL_RED, GL_UNSIGNED_BYTE, 1), PlaneRows(yuv.get(), 0, 63, 9));
  // Of the 9 luma rows, 9 / 2 = 4 chroma rows are expected, and 63 / 2 = 31 samples in each.
  EXPECT_EQ(Pixels(*frame->GetNativeTextures()[2], GL_RED, GL_UNSIGNED_BYTE, 1), PlaneRows(yuv.get(), 2, 31, 4));

  // RGB24 whose line size is no whole number of pixels
  auto rgb = kor::NewAVFrame();
  rgb->width = 5;
  rgb->height = 3;
  rgb->format = AV_PIX_FMT_RGB24;
  // Five pixels take 15 bytes, so each line ends in one spare byte. GL_UNPACK_ROW_LENGTH counts
  // whole pixels and cannot express 16 bytes of RGB24.
  rgb->linesize[0] = 16;
  // The buffer reference in buf[0] owns the memory and goes with the frame; data[0] only points
  // into it.
  rgb->buf[0] = av_buffer_allocz(16 * 3);
  rgb->data[0] = rgb->buf[0]->data;
  // Rows hold 0 to 14, 40 to 54 and 80 to 94, so no value repeats and a shift by a single byte or
  // row shows up.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 15; x++) rgb->data[0][y * rgb->linesize[0] + x] = uint8_t(y * 40 + x);
  frame = test::LoadOnce(rc.context(), test::SampleOf(rgb));
  EXPECT_EQ(Pixels(*frame->GetNativeTextures()[0], GL_RGB, GL_UNSIGNED_BYTE, 3), PlaneRows(rgb.get(), 0, 15, 3));

  // a frame that does not fit its texture frame is refused
  const auto loaders = CreateGLTextureLoaders(rc.context(), false);
  auto small = test::SampleOf(kor::NewVideoAVFrame(32, 16, AV_PIX_FMT_NV12, 32));
  auto big = test::SampleOf(kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32));
  // Both frames are NV12 and go to the same loader, so only the size can cause the refusal.
  auto smallFrame = loaders[0]->CreateTextureFrame(small);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loaders[0]->LoadFrame(big, smallFrame, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit"), std::string::npos);
  EXPECT_FALSE(loaders[0]->IsTextureFrameReusable(smallFrame, big));
}

// Keeps the order of the frames: sample i belongs to entry i of a slot.
std::vector<std::shared_ptr<kor::MediaSample>> Samples(std::initializer_list<std::shared_ptr<AVFrame>> frames) {
  std::vector<std::shared_ptr<kor::MediaSample>> samples;
  for (const auto& f : frames) samples.push_back(test::SampleOf(f));
  return samples;
}

TEST(TextureFramePoolTest, ReuseResetAndSlots) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const auto loaders = CreateGLTextureLoaders(rc.context(), false);
  // The pool is given the address of `loaders`, which is declared first and so destroyed after it.
  TextureFramePool pool(3, &loaders);
  const auto nv12 = Samples({kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32)});
  EXPECT_FALSE(pool.CanReuse(nv12));
  pool.ResetPool(nv12, false);
  ASSERT_EQ(pool.GetSlots().size(), 3u);
  EXPECT_TRUE(pool.CanReuse(nv12));
  // three slots of their own frames, visited modulo 3
  std::vector<const TextureFrame*> seen;
  // Four steps over three slots visit 0, 1, 2 and 0 again, and the last Advance leaves index 1.
  for (int i = 0; i < 4; i++) {
    seen.push_back(pool.GetCurrentSlot()[0].frame.get());
    pool.Advance();
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_EQ(seen[3], seen[0]);
  EXPECT_EQ(pool.GetCurrentSlotIndex(), 1u);

  // P010 of the same size, a BT.709 frame, a second sample: reset
  EXPECT_FALSE(pool.CanReuse(Samples({kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_P010LE, 32)})));
  // Differs from the accepted NV12 frame in its colour space alone.
  auto bt709 = kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32);
  bt709->colorspace = AVCOL_SPC_BT709;
  EXPECT_FALSE(pool.CanReuse(Samples({bt709})));
  EXPECT_FALSE(pool.CanReuse(Samples({kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32),
                                      kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32)})));

  // an unsupported second sample: an empty entry per slot, still reusable
  const auto withGray = Samples({kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 32),
                                 kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_GRAY8, 32)});
  testing::internal::CaptureStderr();
  pool.ResetPool(withGray, false);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // FFmpeg's number for GRAY8 is 8. Each of the three slots tries to create its own frame for that
  // sample, hence three messages.
  for (size_t at = log.find("Unsupported format 8"); at != std::string::npos; at = log.find("Unsupported format 8", at + 1)) lines++;
  EXPECT_EQ(lines, 3u);
  // A null loader marks the empty entry, so code that walks a slot has to check it before calling
  // LoadFrame.
  EXPECT_EQ(pool.GetCurrentSlot()[1].loader, nullptr);
  EXPECT_TRUE(pool.CanReuse(withGray));
}

TEST(TextureFramePoolTest, RgbFramesOfOneSizeShareTheirTexture) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const auto loaders = CreateGLTextureLoaders(rc.context(), false);
  TextureFramePool pool(1, &loaders);
  // The slot's texture is created for RGB24; the RGBA sample below must fit into it without
  // another reset.
  pool.ResetPool(Samples({kor::NewVideoAVFrame(8, 4, AV_PIX_FMT_RGB24, 32)}), false);
  auto rgba = kor::NewVideoAVFrame(8, 4, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 32; x++) rgba->data[0][y * rgba->linesize[0] + x] = uint8_t(7 * y + x);
  const auto samples = Samples({rgba});
  ASSERT_TRUE(pool.CanReuse(samples));
  // This refers into the pool's slot, so the pool must not be reset while it is in use.
  const auto& entry = pool.GetCurrentSlot()[0];
  ASSERT_TRUE(entry.loader->LoadFrame(samples[0], entry.frame, 0));
  const STex& tex = *entry.frame->GetNativeTextures()[0];
  EXPECT_EQ(Info(tex).internalFormat, GL_RGB8);
  // the RGBA rows arrive as RGB: alpha dropped, nothing shifted
  const std::vector<uint8_t> rgb = Pixels(tex, GL_RGB, GL_UNSIGNED_BYTE, 3);
  // Source pixels are 4 bytes apart and result pixels 3. Pixel x = 1, y = 2 must read 18, 19, 20;
  // stepping the source by 3 would give 17 first.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++)
      for (int c = 0; c < 3; c++) ASSERT_EQ(rgb[(y * 8 + x) * 3 + c], uint8_t(7 * y + 4 * x + c));
}

TEST(TextureLoaderTest, HandlesAndBindings) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  GLuint names[2];
  glGenTextures(2, names);
  // glGenTextures only reserves names, and glIsTexture is false until a name has been bound.
  // Without this loop the checks for deleted textures would pass trivially.
  for (GLuint n : names) {
    glBindTexture(GL_TEXTURE_2D, n);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 2, 2, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  }
  {
    STex target(names[0], 0, 0);
    STex source(names[1], 0, 0);
    target = std::move(source);  // releases the texture target held
    EXPECT_FALSE(glIsTexture(names[0]));
    EXPECT_EQ(target.GetId(), names[1]);
    EXPECT_FALSE(source.IsValid());
  }
  // The end of the scope destroyed `target`, which had taken over this name from `source`.
  EXPECT_FALSE(glIsTexture(names[1]));

  GLuint bound = 0;
  glGenTextures(1, &bound);
  // Dirties units 0 to 3 and leaves unit 3 active, so the reset has both bindings and the active
  // unit to put back.
  for (int unit = 0; unit < 4; unit++) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, bound);
  }
  ResetTextureBindings(rc.gfx());
  // -1 matches neither expected value, so a query that writes nothing cannot pass the first check.
  GLint value = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE0);
  // The 2D binding query reports the active unit only, so unit 3 has to be selected before its
  // binding can be read.
  glActiveTexture(GL_TEXTURE3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(value, 0);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &bound);
}

}  // namespace
}  // namespace zetrender
