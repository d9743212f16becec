// Upload and GPU conversion of every YUV colour format against CPU
// references: OpenCV for limited NV12 and I420, swscale (BT.601, tv / pc)
// for the rest; odd sizes and padded line sizes included.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "Media/TextureFrame.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

using test::RenderContext;

struct ConversionCase {
  AVPixelFormat format;
  AVColorRange range;
  int width, height, padding;
  int expectedCode;
  bool openCvReference;
};

std::string Describe(const ConversionCase& c) {
  return std::string(av_get_pix_fmt_name(c.format)) + (AVCOL_RANGE_JPEG == c.range ? " pc " : " tv ") +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " +" + std::to_string(c.padding);
}

TEST(ConversionTest, EveryYuvFormatMatchesTheCpuReference) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const AVColorRange tv = AVCOL_RANGE_MPEG, pc = AVCOL_RANGE_JPEG;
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
    EXPECT_EQ(frame->GetColorFormat(), c.expectedCode);
    const std::vector<uint8_t> gpu = test::ConvertOnGpu(rc, frame);
    const std::vector<uint8_t> reference = c.openCvReference ? test::CvToRgba(avFrame.get()) : test::SwsToRgba(avFrame.get());
    EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, reference, c.width, c.height), 1);
  }
}

TEST(ConversionTest, LimitedBlackIsBlackAndTheSemiPlanarProgramDoesNotClamp) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // Y 16, UV 128 in limited range: black
  auto black = test::LoadOnce(rc.context(), test::SampleOf(test::MakeFlatFrame(16, 8, AV_PIX_FMT_NV12, 16)));
  const std::vector<uint8_t> rgba = test::ConvertOnGpu(rc, black);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 0);
    ASSERT_EQ(rgba[i + 1], 0);
    ASSERT_EQ(rgba[i + 2], 0);
    ASSERT_EQ(rgba[i + 3], 255);
  }
}

}  // namespace
}  // namespace zetrender
