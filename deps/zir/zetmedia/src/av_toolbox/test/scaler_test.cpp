/*
 * Compares Scaler with the ffmpeg command line tool on the same synthetic frame, and checks how it
 * treats repeated Init calls and frames it was not set up for. Frames are flattened to tightly
 * packed bytes first, since the tool reads and writes raw files without row padding. The tool must
 * be on the path for the comparison to run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/scaler.h"
#include "av_toolbox/test/media_fixture.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kor {
namespace {

// Alignment 1 removes the padding at the end of rows, so frames with different line sizes can be
// compared byte by byte. A 64x48 YUV420P frame packs to 3072 + 2 * 768 = 4608 bytes.
std::vector<uint8_t> Packed(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  std::vector<uint8_t> bytes(av_image_get_buffer_size(format, frame->width, frame->height, 1));
  av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), frame->data, frame->linesize, format,
                          frame->width, frame->height, 1);
  return bytes;
}

// The odd pts is there to be found again on the scaled frame. FfmpegScaled has the size and pixel
// format written into its command, so they must change together.
std::shared_ptr<AVFrame> Source() {
  auto src = NewVideoAVFrame(64, 48, AV_PIX_FMT_YUV420P, 32);
  test::FillTestFrame(src.get(), 3);
  src->pts = 4242;
  return src;
}

// What `ffmpeg -vf scale` makes of the same source.
std::vector<uint8_t> FfmpegScaled(const AVFrame* src, int width, int height, const char* pix_fmt) {
  const std::string in = test::TempPath("scale_in.yuv");
  const std::string out = test::TempPath("scale_out.raw");
  const std::vector<uint8_t> bytes = Packed(src);
  FILE* file = fopen(in.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  // Raw video has no header, so the input size and format have to be spelled out; the bicubic flag
  // matches the SWS_BICUBIC given to Scaler.
  const std::string command = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s 64x48 -i '" + in +
                              "' -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                              ":flags=bicubic -pix_fmt " + pix_fmt + " -f rawvideo '" + out + "'";
  // A failed run is recorded but does not stop here; the result is then empty or short, and the
  // caller's size check ends the test.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<uint8_t> result;
  if (FILE* f = fopen(out.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) result.insert(result.end(), buffer, buffer + n);
    fclose(f);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// Looks at the common length only, so sizes have to be compared beforehand. The bytes are widened
// to int before subtracting, so 3 - 5 gives a distance of 2 instead of wrapping.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(ScalerTest, MatchesFfmpegScale) {
  struct Case {
    int width, height;
    AVPixelFormat format;
    const char* name;
  };
  // Halving the size, shrinking with a change to packed RGB, and enlarging by 1.5 with interleaved
  // chroma.
  const Case cases[] = {
      {32, 24, AV_PIX_FMT_YUV420P, "yuv420p"},
      {40, 30, AV_PIX_FMT_RGB24, "rgb24"},
      {96, 72, AV_PIX_FMT_NV12, "nv12"},
  };
  auto src = Source();
  for (const Case& c : cases) {
    Scaler scaler(c.width, c.height, c.format, SWS_BICUBIC);
    ASSERT_TRUE(scaler.Init(src));
    std::shared_ptr<AVFrame> out;
    // On success the return value is the number of output rows, hence the comparison with the
    // height.
    EXPECT_EQ(scaler.ScaleFrame(src, out), c.height) << c.name;
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, c.width);
    EXPECT_EQ(out->format, c.format);
    EXPECT_EQ(out->pts, 4242);
    const std::vector<uint8_t> ours = Packed(out.get());
    const std::vector<uint8_t> theirs = FfmpegScaled(src.get(), c.width, c.height, c.name);
    ASSERT_EQ(ours.size(), theirs.size()) << c.name;
    // Allows each byte to differ by up to 2, so the two results need not be bit-exact.
    EXPECT_LE(MaxDifference(ours, theirs), 2) << c.name;
  }
}

TEST(ScalerTest, ContextIsMadeOnceAndMismatchesAreRefused) {
  auto src = Source();
  Scaler scaler(32, 24, AV_PIX_FMT_YUV420P, SWS_BILINEAR);
  // Starts non-null to show that a failed call clears the output and leaves no stale frame.
  std::shared_ptr<AVFrame> out = src;
  testing::internal::CaptureStderr();
  EXPECT_LT(scaler.ScaleFrame(src, out), 0);  // no Init yet
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(out);
  ASSERT_TRUE(scaler.Init(src));
  for (int i = 0; i < 3; ++i) {
    auto next = Source();
    next->pts = i;
    // Init may be repeated before each frame of the same shape; scaling goes on and the pts
    // follows the current frame, not the first.
    ASSERT_TRUE(scaler.Init(next));
    ASSERT_EQ(scaler.ScaleFrame(next, out), 24);
    EXPECT_EQ(out->pts, i);
  }
  // A frame of another size would overrun the context: refused.
  auto bigger = NewVideoAVFrame(128, 96, AV_PIX_FMT_YUV420P, 32);
  testing::internal::CaptureStderr();
  EXPECT_EQ(scaler.ScaleFrame(bigger, out), AVERROR(EINVAL));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("scale err:"), std::string::npos) << log;
  EXPECT_FALSE(out);
}

}  // namespace
}  // namespace kor
