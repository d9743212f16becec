/*
 * Checks the helpers that create, pack, clone, pool and copy video and audio frames. Expected
 * values follow from plane geometry: row length, padding and rounded-up chroma sizes. Frames are
 * compared by pointer where sharing matters and by content where a copy is due. Hardware frames
 * are imitated with an uninitialised frames context, which is enough to test format queries and
 * refused copies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/private/cuda_driver_api.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
}

namespace kor {
namespace {

// av_frame_get_buffer keeps line sizes that are already set, which is how a chosen padding gets
// into the frame. Unused planes pass 0. The pts is a marker that shows later whether a copy took
// over the frame's properties.
std::shared_ptr<AVFrame> FrameWithLinesizes(int width, int height, AVPixelFormat format, int l0, int l1, int l2) {
  auto frame = NewAVFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  frame->linesize[0] = l0;
  frame->linesize[1] = l1;
  frame->linesize[2] = l2;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  frame->pts = 1234;
  return frame;
}

TEST(FrameUtilsTest, PackedFramesAreShared) {
  auto packed = FrameWithLinesizes(1920, 1080, AV_PIX_FMT_YUV420P, 1920, 960, 960);
  EXPECT_EQ(MakePackedAVFrame(packed), packed);

  // Each row has padding: 64 bytes for luma (1984 - 1920) and 32 for each chroma plane (992 -
  // 960).
  auto padded = FrameWithLinesizes(1920, 1080, AV_PIX_FMT_YUV420P, 1984, 992, 992);
  memset(padded->data[0], 7, padded->linesize[0] * 1080);
  auto copy = MakePackedAVFrame(padded);
  ASSERT_NE(copy, padded);
  EXPECT_EQ(copy->linesize[0], 1920);
  EXPECT_EQ(copy->linesize[1], 960);
  EXPECT_EQ(copy->linesize[2], 960);
  EXPECT_EQ(copy->pts, 1234);
  // Column 1919 is the last visible byte of the first row, so the copy must cover the full width.
  EXPECT_EQ(copy->data[0][1919], 7);

  // Only the third plane is padded, so looking at the first two would wrongly call this frame
  // packed.
  auto padded444 = FrameWithLinesizes(64, 8, AV_PIX_FMT_YUVJ444P, 64, 64, 96);
  EXPECT_NE(MakePackedAVFrame(padded444), padded444);
}

TEST(FrameUtilsTest, OtherFormatsAreNeverCopied) {
  // Rows are 128 bytes for 100 visible ones, yet the same frame comes back: packing applies to the
  // planar YUV formats tested above.
  auto nv12 = FrameWithLinesizes(100, 10, AV_PIX_FMT_NV12, 128, 128, 0);
  EXPECT_EQ(MakePackedAVFrame(nv12), nv12);
  auto rgba = FrameWithLinesizes(100, 10, AV_PIX_FMT_RGBA, 512, 0, 0);
  EXPECT_EQ(MakePackedAVFrame(rgba), rgba);
}

TEST(FrameUtilsTest, CopyPlaneOfOddSizes) {
  // Odd sizes round up for chroma: (35 + 1) / 2 = 18 bytes a row and (1081 + 1) / 2 = 541 rows.
  auto frame = NewVideoAVFrame(35, 1081, AV_PIX_FMT_YUV420P, 32);
  for (int y = 0; y < 541; ++y) {
    for (int x = 0; x < 18; ++x) frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(x + y);
  }
  // Packed destination: 18 bytes a row, 541 rows.
  std::vector<uint8_t> packed(18 * 541 + 16, 0xEE);
  ASSERT_TRUE(CopyVideoPlane(frame.get(), packed.data(), 1, 0));
  // The last chroma byte: 17 + 540 = 557, which is 45 as a byte.
  EXPECT_EQ(packed[18 * 540 + 17], static_cast<uint8_t>(17 + 540));
  EXPECT_EQ(packed[18 * 541], 0xEE);  // nothing past the last row
  // A wider destination pitch.
  std::vector<uint8_t> wide(40 * 541, 0);
  ASSERT_TRUE(CopyVideoPlane(frame.get(), wide.data(), 1, 40));
  // Row 2, column 3 holds 2 + 3 = 5. Column 18 is the first byte of padding and must keep its
  // zero.
  EXPECT_EQ(wide[40 * 2 + 3], 5);
  EXPECT_EQ(wide[40 * 2 + 18], 0);
  // Luma: all 1081 rows of 35 bytes.
  std::vector<uint8_t> luma(35 * 1081);
  EXPECT_TRUE(CopyVideoPlane(frame.get(), luma.data(), 0, 0));

  uint8_t untouched = 0x5A;
  // YUV420P has planes 0 to 2, so 3 is refused before the destination is touched.
  EXPECT_FALSE(CopyVideoPlane(frame.get(), &untouched, 3, 0));
  EXPECT_EQ(untouched, 0x5A);
  EXPECT_EQ(GetPlaneLinesize(AV_PIX_FMT_YUV420P, 1, 35), 18);
}

TEST(FrameUtilsTest, ValidityChecks) {
  EXPECT_TRUE(IsValidVideoFrame(NewVideoAVFrame(1, 1, AV_PIX_FMT_GRAY8, 0)));
  // A newly allocated frame has no size, format or samples yet, so it is neither valid video nor
  // valid audio.
  EXPECT_FALSE(IsValidVideoFrame(NewAVFrame()));
  EXPECT_FALSE(IsValidAudioFrame(NewAVFrame()));
  EXPECT_TRUE(IsValidAudioFrame(NewSilentAudioAVFrame(AV_CH_LAYOUT_MONO, 8000, 1, AV_SAMPLE_FMT_S16)));
}

TEST(FrameUtilsTest, SilentAudioHasZeroPlanes) {
  auto frame = NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  ASSERT_EQ(frame->ch_layout.nb_channels, 2);
  EXPECT_EQ(frame->sample_rate, 48000);
  EXPECT_EQ(frame->nb_samples, 1024);
  // FLTP is planar, with one plane of 1024 floats for each channel.
  for (int plane = 0; plane < 2; ++plane) {
    const float* samples = reinterpret_cast<const float*>(frame->extended_data[plane]);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(samples[i], 0.0f) << plane << " " << i;
  }
}

TEST(FrameUtilsTest, CloneSharesBuffers) {
  auto frame = NewVideoAVFrame(16, 16, AV_PIX_FMT_YUV420P, 0);
  auto clone = CloneAVFrame(frame);
  EXPECT_NE(clone, frame);
  // The clone is a frame object of its own over the same pixels, so writing through one shows in
  // the other.
  EXPECT_EQ(clone->data[0], frame->data[0]);
}

TEST(FrameUtilsTest, PooledFramesAreLaidOutAsNewFramesAndTheirBuffersComeBack) {
  struct Case {
    int width, height;
    AVPixelFormat format;
  };
  for (const Case c : {Case{3840, 1920, AV_PIX_FMT_YUV420P}, Case{203, 101, AV_PIX_FMT_YUV420P},
                       Case{202, 100, AV_PIX_FMT_NV12}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Serves as the reference layout: a pooled frame must be interchangeable with one allocated
    // directly.
    const auto fresh = NewVideoAVFrame(c.width, c.height, c.format, 32);
    auto pool = std::make_unique<VideoFramePool>(c.width, c.height, c.format, 32);
    auto first = pool->NewFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, c.width);
    EXPECT_EQ(first->height, c.height);
    EXPECT_EQ(first->format, c.format);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(first->linesize[p], fresh->linesize[p]) << "plane " << p;
    // every plane's last byte lies in the buffer
    const int planes = c.format == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int p = 0; p < planes; ++p) {
      // Chroma rows round up, so a height of 101 gives 51.
      const int rows = p == 0 ? c.height : (c.height + 1) / 2;
      // The address of the plane's final byte, padding included: the start of the last row plus
      // one line size, less one. It is compared with the end of buf[0], the buffer that is
      // expected to hold all planes.
      const uint8_t* last = first->data[p] + static_cast<size_t>(first->linesize[p]) * (rows - 1) + first->linesize[p] - 1;
      EXPECT_LT(last, first->buf[0]->data + first->buf[0]->size) << "plane " << p;
    }

    // a frame still out takes its own buffer; a released one's comes back
    auto second = pool->NewFrame();
    ASSERT_TRUE(second);
    EXPECT_NE(second->data[0], first->data[0]);
    // Only the address is kept, as the frame is released on the next line; the pointer is compared
    // and not read.
    const uint8_t* firstData = first->data[0];
    first.reset();
    auto third = pool->NewFrame();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->data[0], firstData);

    // frames outlive their pool
    pool.reset();
    // Writing the whole luma plane after the pool is gone shows that the frame still owns its
    // memory.
    std::fill(second->data[0], second->data[0] + second->linesize[0] * c.height, uint8_t(7));
    EXPECT_EQ(second->data[0][second->linesize[0] * c.height - 1], 7);
  }
}

// A CUDA frame whose frames context is never initialised: enough to read
// its format, not to copy from it.
std::shared_ptr<AVFrame> FakeHardwareFrame(AVHWDeviceType device_type, AVPixelFormat format, AVBufferRef** frames) {
  // Gives null when this FFmpeg build lacks the device type, and the caller then skips its test.
  AVBufferRef* device = av_hwdevice_ctx_alloc(device_type);
  if (!device) return nullptr;
  *frames = av_hwframe_ctx_alloc(device);
  // The frames context holds a device reference of its own, so this one can go.
  av_buffer_unref(&device);
  auto* ctx = reinterpret_cast<AVHWFramesContext*>((*frames)->data);
  ctx->format = format;
  ctx->sw_format = AV_PIX_FMT_NV12;
  auto frame = NewAVFrame();
  frame->format = format;
  frame->width = 64;
  frame->height = 32;
  frame->color_range = AVCOL_RANGE_JPEG;
  // The frame takes a second reference; the one in *frames stays with the caller, who has to
  // release it.
  frame->hw_frames_ctx = av_buffer_ref(*frames);
  return frame;
}

TEST(FrameUtilsTest, HardwareFrames) {
  AVBufferRef* frames = nullptr;
  auto cuda = FakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, &frames);
  if (!cuda) GTEST_SKIP() << "FFmpeg without CUDA frames";
  int format = -1, range = -1;
  ASSERT_TRUE(GetVideoFrameFormat(cuda.get(), &format, &range));
  // The reported format is the context's software format, not the opaque CUDA one.
  EXPECT_EQ(format, AV_PIX_FMT_NV12);
  EXPECT_EQ(range, AVCOL_RANGE_JPEG);

  // No CUDA driver here: the first copy binds (and fails), later ones don't retry.
  std::vector<uint8_t> dst(64 * 32);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // This has to be the first CUDA copy in the process. The driver is bound once and the result
  // logged then, so an earlier copy elsewhere would use up the messages expected here.
  EXPECT_FALSE(CopyVideoPlane(cuda.get(), dst.data(), 0, 0));
  std::string first = testing::internal::GetCapturedStdout();
  first += testing::internal::GetCapturedStderr();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CopyVideoPlane(cuda.get(), dst.data(), 1, 0));
  std::string second = testing::internal::GetCapturedStdout();
  second += testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cuda_driver_api, nullptr);
  EXPECT_NE(first.find("Cannot load libcuda.so.1"), std::string::npos) << first;
  EXPECT_NE(first.find("load cuda result: -1"), std::string::npos) << first;
  EXPECT_NE(first.find("cuda library can't load, failed copy cuda frame plane: 0"), std::string::npos) << first;
  EXPECT_EQ(second.find("load cuda result"), std::string::npos) << second;
  EXPECT_NE(second.find("cuda library can't load, failed copy cuda frame plane: 1"), std::string::npos) << second;
  av_buffer_unref(&frames);
}

TEST(FrameUtilsTest, OtherHardwareFormatsAreRefused) {
  auto frame = NewAVFrame();
  frame->format = AV_PIX_FMT_VIDEOTOOLBOX;
  frame->width = 8;
  frame->height = 8;
  // 77 is a marker: after a refusal the format output must be unchanged.
  int format = 77, range = 77;
  EXPECT_FALSE(GetVideoFrameFormat(frame.get(), &format, &range));
  EXPECT_EQ(format, 77);
  uint8_t dst[64];
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CopyVideoPlane(frame.get(), dst, 0, 0));
  const std::string log = testing::internal::GetCapturedStderr();
  // The name in the message is FFmpeg's own for this pixel format.
  EXPECT_NE(log.find("copy frame plane is not support, format: videotoolbox_vld"), std::string::npos) << log;
}

}  // namespace
}  // namespace kor
