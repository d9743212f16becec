// Upload and GPU conversion of every YUV colour format against CPU
// references: OpenCV for limited NV12 and I420, swscale (BT.601, tv / pc)
// for the rest; odd sizes and padded line sizes included.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "ColorConvert/ColorConverter.h"
#include "Media/TextureFrame.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

using test::RenderContext;

// One row of the table: the source frame to make, the colour format code the loader must report
// for it, and which CPU converter supplies the expected pixels.
struct ConversionCase {
  AVPixelFormat format;
  AVColorRange range;
  int width, height, padding;
  int expectedCode;
  bool openCvReference;
};

// Labels a failing case in the trace. The format must be one FFmpeg knows, because
// av_get_pix_fmt_name answers null for others and a std::string cannot be built from null.
std::string Describe(const ConversionCase& c) {
  return std::string(av_get_pix_fmt_name(c.format)) + (AVCOL_RANGE_JPEG == c.range ? " pc " : " tv ") +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " +" + std::to_string(c.padding);
}

// Sends each case through upload and GPU conversion and compares the pixels with a CPU conversion
// of the same AVFrame. The loop stops at the first frame that fails to load, while a wrong code or
// pixel is reported and the next case still runs.
TEST(ConversionTest, EveryYuvFormatMatchesTheCpuReference) {
  // Declared before any frame, so it is destroyed after them.
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const AVColorRange tv = AVCOL_RANGE_MPEG, pc = AVCOL_RANGE_JPEG;
  // The YUVJ formats carry an unspecified range and still expect a _FULL code, since the format
  // itself means full range. OpenCV serves only as reference for even sizes; the odd ones go to
  // swscale.
  const ConversionCase cases[] = {
      {AV_PIX_FMT_NV12, tv, 256, 128, 0, NV12, true},
      {AV_PIX_FMT_NV12, tv, 256, 128, 40, NV12, true},
      {AV_PIX_FMT_NV12, tv, 1919, 1079, 24, NV12, false},
      {AV_PIX_FMT_NV12, pc, 254, 130, 0, NV12_FULL, false},
      {AV_PIX_FMT_YUV420P, tv, 256, 128, 0, YUV420P, true},
      {AV_PIX_FMT_YUV420P, tv, 255, 129, 13, YUV420P, false},
      {AV_PIX_FMT_YUV420P, pc, 256, 128, 0, YUV420P_FULL, false},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 256, 128, 0, YUV420P_FULL, false},
      {AV_PIX_FMT_P010LE, tv, 256, 128, 0, P010, false},
      {AV_PIX_FMT_P010LE, pc, 255, 129, 10, P010_FULL, false},
      {AV_PIX_FMT_YUV420P10LE, tv, 256, 128, 0, YUV420P10, false},
      {AV_PIX_FMT_YUV420P10LE, pc, 256, 128, 6, YUV420P10_FULL, false},
      {AV_PIX_FMT_YUV422P, tv, 256, 128, 0, YUV422P, false},
      {AV_PIX_FMT_YUV422P, pc, 256, 128, 0, YUV422P_FULL, false},
      {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED, 255, 129, 3, YUV422P_FULL, false},
      {AV_PIX_FMT_YUV422P10LE, tv, 256, 128, 0, YUV422P10, false},
      {AV_PIX_FMT_YUV422P10LE, pc, 256, 128, 0, YUV422P10_FULL, false},
      {AV_PIX_FMT_YUV444P, tv, 256, 128, 0, YUV444P, false},
      {AV_PIX_FMT_YUV444P, pc, 256, 128, 0, YUV444P_FULL, false},
      {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_UNSPECIFIED, 256, 128, 0, YUV444P_FULL, false},
      {AV_PIX_FMT_YUV444P10LE, tv, 255, 129, 8, YUV444P10, false},
      {AV_PIX_FMT_YUV444P10LE, pc, 256, 128, 0, YUV444P10_FULL, false},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    auto avFrame = test::MakeBarsFrame(c.width, c.height, c.format, c.range, c.padding);
    auto frame = test::LoadOnce(rc.context(), test::SampleOf(avFrame));
    ASSERT_NE(frame, nullptr);
    // The code is checked apart from the pixels, so a wrong format choice is told from wrong
    // arithmetic.
    EXPECT_EQ(frame->GetColorFormat(), c.expectedCode);
    const std::vector<uint8_t> gpu = test::ConvertOnGpu(rc, frame);
    const std::vector<uint8_t> reference = c.openCvReference ? test::CvToRgba(avFrame.get()) : test::SwsToRgba(avFrame.get());
    // One step per channel is allowed, as the GPU and CPU paths may round differently.
    EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, reference, c.width, c.height), 1);
  }
}

// Unlike the bars comparison, this demands exact values: flat limited-range black must come out as
// 0, 0, 0 with opaque alpha.
TEST(ConversionTest, LimitedBlackIsBlackAndTheSemiPlanarProgramDoesNotClamp) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // Y 16, UV 128 in limited range: black
  auto black = test::LoadOnce(rc.context(), test::SampleOf(test::MakeFlatFrame(16, 8, AV_PIX_FMT_NV12, 16)));
  const std::vector<uint8_t> rgba = test::ConvertOnGpu(rc, black);
  // Walks the result in steps of 4 bytes, one RGBA pixel each.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 0);
    ASSERT_EQ(rgba[i + 1], 0);
    ASSERT_EQ(rgba[i + 2], 0);
    ASSERT_EQ(rgba[i + 3], 255);
  }
}

// NV12 planes in rectangle textures, as a hardware decoder's frames come.
std::shared_ptr<TextureFrame> RectangleFrame(const AVFrame* nv12) {
  std::vector<std::unique_ptr<STex>> planes;
  const int w = nv12->width, h = nv12->height;
  const GLenum internal[2] = {GL_R8, GL_RG8}, format[2] = {GL_RED, GL_RG};
  // The default alignment of 4 would assume padded rows where the line size is not a multiple of
  // 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int p = 0; p < 2; p++) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL counts the row length in pixels, not bytes, so the line size is divided by the 1 byte of
    // a Y texel or the 2 of a UV texel: 256 bytes are 256 and 128 texels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, nv12->linesize[p] / (p + 1));
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GLint(internal[p]), p ? w / 2 : w, p ? h / 2 : h, 0, format[p],
                 GL_UNSIGNED_BYTE, nv12->data[p]);
    // The order matters: Y is plane 0 and UV plane 1.
    planes.emplace_back(new STex(name, 5, 0));
  }
  // Puts GL's default unpack settings back, since they are context state and would otherwise skew
  // later uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  return std::make_shared<TextureFrame>(std::move(planes), w, h, NV12, 2, 0, false, true);
}

// Rectangle textures are sampled by texel position instead of 0 to 1, so the quad's coordinates
// depend on the frame size. The test first checks the converted pixels, then counts how often a
// converter rewrites those coordinates.
TEST(ConversionTest, RectangleTexturesConvertInPixelCoordinates) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto avFrame = test::MakeBarsFrame(256, 128, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG);
  auto frame = RectangleFrame(avFrame.get());
  // RectangleFrame bound textures with direct GL calls the engine did not see, so its cached state
  // must be dropped before it draws.
  rc.gfx()->ResetStateCache();
  const std::vector<uint8_t> gpu = test::ConvertOnGpu(rc, frame);
  EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::CvToRgba(avFrame.get()), 256, 128), 1);

  // the quad's pixel coordinates are rewritten only for a new size
  auto converter = frame->CreateConverterFactory()->Create();
  auto* rect = dynamic_cast<OpenGLTextureRectNV12ToRgbConverter*>(converter.get());
  // The cast gives null if the frame's factory makes another converter type, so this also checks
  // the choice of converter.
  ASSERT_NE(rect, nullptr);
  rect->SetAppContext(rc.context());
  // No textures are needed here, because only the size passed to SetInput matters for the count.
  const std::vector<Oryol::Id> none{Oryol::Id::InvalidId(), Oryol::Id::InvalidId()};
  rect->SetInput(none, 256, 128);
  rc.gfx()->CommitFrame();
  // Same size again after a committed frame: the count must stay at 1.
  rect->SetInput(none, 256, 128);
  EXPECT_EQ(rect->VertexRewrites(), 1);
  // A new size must raise the count to 2, as the old coordinates would address the wrong texels.
  rect->SetInput(none, 64, 32);
  EXPECT_EQ(rect->VertexRewrites(), 2);
  rc.gfx()->CommitFrame();
}

}  // namespace
}  // namespace zetrender
