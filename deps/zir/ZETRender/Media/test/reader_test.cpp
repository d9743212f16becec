// The engine texture reader against swscale: a known picture in a pass read
// into NV12 (tv / pc), YUV420P, YUVJ420P, YUV422P and packed or padded RGBA
// frames, row 0 on top; refusals and the platform stubs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "Gfx/Gfx.h"
#include "Media/TextureReader.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

using test::RenderContext;

// A pass holding `picture` (top row first) the way a renderer leaves it:
// GL's bottom row is the picture's last.
class PicturePass {
 public:
  PicturePass(RenderContext& rc, const AVFrame* picture) : rc_(rc) {
    const int w = picture->width, h = picture->height;
    std::vector<uint8_t> glRows(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
      std::memcpy(&glRows[size_t(h - 1 - y) * w * 4], picture->data[0] + int64_t(y) * picture->linesize[0], w * 4);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, glRows.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    label_ = rc.gfx()->PushResourceLabel();
    Oryol::TextureSetup setup = Oryol::TextureSetup::FromNativeTexture(
        w, h, 1, Oryol::TextureType::Texture2D, Oryol::PixelFormat::RGBA8, Oryol::Usage::Immutable, intptr_t(texture_));
    setup.IsRenderTarget = true;
    pass_ = rc.gfx()->CreateResource(Oryol::PassSetup::WithAttachments(rc.gfx()->CreateResource(setup)));
    rc.gfx()->PopResourceLabel();
    rc.gfx()->ResetStateCache();
  }
  ~PicturePass() {
    rc_.gfx()->DestroyResources(label_);
    rc_.gfx()->CommitFrame();
    glDeleteTextures(1, &texture_);
  }
  const Oryol::Id& pass() const { return pass_; }

 private:
  RenderContext& rc_;
  GLuint texture_ = 0;
  Oryol::Id pass_;
  Oryol::ResourceLabel label_;
};

TEST(TextureReaderTest, FramesMatchSwscaleOfThePicture) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 256, h = 128;
  auto picture = test::MakeRgbaBarsFrame(w, h);
  PicturePass source(rc, picture.get());
  OryolTextureReader reader;
  ASSERT_EQ(reader.Init(rc.context(), w, h), 0);

  struct Case {
    AVPixelFormat format;
    AVColorRange range;
  };
  const Case cases[] = {
      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG}, {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_UNSPECIFIED}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG}, {AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << " range " << c.range);
    auto frame = kor::NewVideoAVFrame(w, h, c.format, 64);
    frame->color_range = c.range;
    auto sample = test::SampleOf(frame);
    ASSERT_TRUE(reader.ReadFrame(sample, &source.pass()));
    auto reference = test::SwsFromRgba(picture->data[0], w, h, c.format, c.range);
    const int planes = av_pix_fmt_count_planes(c.format);
    for (int p = 0; p < planes; p++) {
      EXPECT_LE(test::MaxPlaneDiffAwayFromBarEdges(frame.get(), reference.get(), p), 1) << "plane " << p;
    }
  }

  // packed and padded RGBA: the picture itself, row 0 on top
  for (int padding : {0, 36}) {
    SCOPED_TRACE(padding);
    auto frame = kor::NewAVFrame();
    frame->width = w;
    frame->height = h;
    frame->format = AV_PIX_FMT_RGBA;
    frame->linesize[0] = 4 * w + padding;
    frame->buf[0] = av_buffer_allocz(size_t(frame->linesize[0]) * h);
    frame->data[0] = frame->buf[0]->data;
    ASSERT_TRUE(reader.ReadFrame(test::SampleOf(frame), &source.pass()));
    for (int y = 0; y < h; y++) {
      ASSERT_EQ(std::memcmp(frame->data[0] + int64_t(y) * frame->linesize[0],
                            picture->data[0] + int64_t(y) * picture->linesize[0], 4 * w), 0) << "row " << y;
    }
  }
}

// Mean of plane `p` of `a` minus the same plane of `b`, over the samples
// whose pixels lie 2 or more pixels inside a `tile` x `tile` square (the
// references filter chroma across the squares' edges).
double MeanPlaneDiffInsideTiles(const AVFrame* a, const AVFrame* b, int p, int tile) {
  const AVPixelFormat format = AVPixelFormat(a->format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool interleaved = p > 0 && av_pix_fmt_count_planes(format) == 2;  // NV12: U and V alternate
  const int sx = p == 0 ? 0 : d->log2_chroma_w, sy = p == 0 ? 0 : d->log2_chroma_h;
  const int bytes = av_image_get_linesize(format, a->width, p);
  const int rows = AV_CEIL_RSHIFT(a->height, sy);
  auto inside = [&](int v) { return v % tile >= 2 && v % tile + (1 << sx) <= tile - 2; };
  double sum = 0;
  int n = 0;
  for (int y = 0; y < rows; y++) {
    if (!inside(y << sy)) continue;
    for (int x = 0; x < bytes; x++) {
      if (!inside((interleaved ? x / 2 : x) << sx)) continue;
      sum += int(a->data[p][int64_t(y) * a->linesize[p] + x]) - int(b->data[p][int64_t(y) * b->linesize[p] + x]);
      n++;
    }
  }
  return sum / n;
}

// Flat squares of 128 colours, odd sizes (the last column and row pair with
// themselves): every YUV output is unbiased against swscale. Truncated
// chroma sums read half a level low.
TEST(TextureReaderTest, FlatColoursHaveNoLevelOffset) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 251, h = 127, tile = 16;
  auto picture = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1);  // rows packed, as SwsFromRgba reads them
  for (int y = 0; y < h; y++) {
    uint8_t* row = picture->data[0] + int64_t(y) * picture->linesize[0];
    for (int x = 0; x < w; x++) {
      const int i = (y / tile) * (w / tile) + x / tile;
      const uint8_t rgba[4] = {uint8_t(20 + i * 37 % 216), uint8_t(20 + i * 71 % 216), uint8_t(20 + i * 113 % 216), 255};
      std::memcpy(row + 4 * x, rgba, 4);
    }
  }
  PicturePass source(rc, picture.get());
  OryolTextureReader reader;
  ASSERT_EQ(reader.Init(rc.context(), w, h), 0);
  const std::pair<AVPixelFormat, AVColorRange> cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG}, {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG},    {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG},
      {AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.first) << " range " << c.second);
    auto frame = kor::NewVideoAVFrame(w, h, c.first, 64);
    frame->color_range = c.second;
    ASSERT_TRUE(reader.ReadFrame(test::SampleOf(frame), &source.pass()));
    auto reference = test::SwsFromRgba(picture->data[0], w, h, c.first, c.second);
    for (int p = 0; p < av_pix_fmt_count_planes(c.first); p++) {
      EXPECT_LT(std::abs(MeanPlaneDiffInsideTiles(frame.get(), reference.get(), p, tile)), 0.15) << "plane " << p;
    }
  }
}

TEST(TextureReaderTest, NewFramesRefusalsAndStubs) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto picture = test::MakeRgbaBarsFrame(64, 32);
  PicturePass source(rc, picture.get());
  OryolTextureReader reader;
  ASSERT_EQ(reader.Init(rc.context(), 64, 32), 0);
  EXPECT_EQ(reader.OutputPixelFormat(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(reader.SupportedPixelFormats(),
            (std::vector<int>{AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA}));

  // a sample without a frame gets a YUV420P frame of the reader's size
  auto empty = std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>());
  ASSERT_TRUE(reader.ReadFrame(empty, &source.pass()));
  ASSERT_NE(empty->GetFrame(), nullptr);
  EXPECT_EQ(empty->GetFrame()->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(empty->GetFrame()->width, 64);
  auto reference = test::SwsFromRgba(picture->data[0], 64, 32, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG);
  EXPECT_LE(test::MaxPlaneDiffAwayFromBarEdges(empty->GetFrame().get(), reference.get(), 0), 1);

  // a frame without buffers gets them at the reader's size
  auto bare = kor::NewAVFrame();
  bare->format = AV_PIX_FMT_NV12;
  ASSERT_TRUE(reader.ReadFrame(test::SampleOf(bare), &source.pass()));
  EXPECT_EQ(bare->width, 64);
  EXPECT_NE(bare->data[1], nullptr);

  // another size: refused, nothing written
  auto other = kor::NewVideoAVFrame(32, 32, AV_PIX_FMT_YUV420P, 32);
  std::memset(other->data[0], 0x55, size_t(other->linesize[0]) * 32);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.ReadFrame(test::SampleOf(other), &source.pass()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read a 64x32 image into a frame of 32x32"),
            std::string::npos);
  for (int i = 0; i < other->linesize[0] * 32; i++) ASSERT_EQ(other->data[0][i], 0x55);

  EXPECT_FALSE(reader.ReadFrame(test::SampleOf(kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_P010LE, 32)), &source.pass()));

  PixelBufferTextureReader pixelBuffer;
  EXPECT_EQ(pixelBuffer.Init(rc.context(), 64, 32), -2);
  EXPECT_EQ(pixelBuffer.OutputPixelFormat(), AV_PIX_FMT_VIDEOTOOLBOX);
  EXPECT_FALSE(pixelBuffer.ReadFrame(empty, &source.pass()));
  AndroidTextureReader android;
  EXPECT_EQ(android.Init(rc.context(), 64, 32), -2);
  EXPECT_EQ(android.OutputPixelFormat(), AV_PIX_FMT_NV12);
  auto untouched = std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>());
  EXPECT_FALSE(android.ReadFrame(untouched, &source.pass()));
  EXPECT_EQ(untouched->GetFrame(), nullptr);
}

}  // namespace
}  // namespace zetrender
