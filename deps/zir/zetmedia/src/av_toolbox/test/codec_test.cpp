// Codec contexts, hardware selection, and the decoder and encoder wrappers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/hardware_presence.h"
#include "av_toolbox/packet_utils.h"
#include "av_toolbox/test/media_fixture.h"

// FFmpeg's own CUDA device context, with the two handle types of cuda.h
// declared as cuda.h declares them (no CUDA toolkit headers here).
#define CUDA_VERSION 11000
// hwcontext_cuda.h includes cuda.h only when CUDA_VERSION is undefined. With the macro set above,
// these two names must be declared before that header is included.
typedef struct CUctx_st* CUcontext;
typedef struct CUstream_st* CUstream;
extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
#include <libavutil/opt.h>
}

namespace kor {
namespace {

// Returns what body printed, standard output first and then standard error, so the order between
// the two streams is lost. Captures of one stream cannot be nested in gtest, so body must not call
// this function.
std::string CaptureBoth(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

TEST(CodecContextTest, PlainConstructors) {
  EXPECT_TRUE(NewAVCodecParameters());
  auto decode = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  ASSERT_TRUE(decode);
  EXPECT_STREQ(decode->codec->name, "h264");
  // A context found by id starts without a CuvidDecodeOpaque, unlike the one made by cuvid decoder
  // name in the next test.
  EXPECT_EQ(decode->opaque, nullptr);
  EXPECT_TRUE(NewAVEncodeContextFromID(AV_CODEC_ID_MJPEG));
  EXPECT_TRUE(NewAVCodecContext(avcodec_find_encoder(AV_CODEC_ID_MJPEG)));

  std::shared_ptr<AVCodecContext> missing;
  std::string log = CaptureBoth([&] { missing = NewAVDecodeContextFromName("no_such_decoder", nullptr); });
  EXPECT_FALSE(missing);
  EXPECT_NE(log.find("unable to find decoder:no_such_decoder"), std::string::npos) << log;
  log = CaptureBoth([&] { missing = NewAVEncodeContextFromName("no_such_encoder"); });
  EXPECT_FALSE(missing);
  EXPECT_NE(log.find("unable to find encoder name:no_such_encoder"), std::string::npos) << log;
}

TEST(CodecContextTest, CuvidContextsCarryTheirHolder) {
  auto ctx = NewAVDecodeContextFromName("h264_cuvid", nullptr);
  if (!ctx) GTEST_SKIP() << "FFmpeg without h264_cuvid";
  auto* opaque = static_cast<CuvidDecodeOpaque*>(ctx->opaque);
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->cuda_context, nullptr);
  EXPECT_EQ(opaque->hw_frames_ref, nullptr);

  // A context that already has its frames context answers at once.
  opaque->hw_frames_ref = av_buffer_alloc(16);
  AVBufferRef* before = opaque->hw_frames_ref;
  // The format list is null, so the answer has to come from the holder alone. The checks after it
  // show that the buffer was neither replaced nor attached to the codec context.
  EXPECT_EQ(CuvidUseCudaPixelFormat(ctx.get(), nullptr), AV_PIX_FMT_CUDA);
  EXPECT_EQ(opaque->hw_frames_ref, before);
  EXPECT_EQ(ctx->hw_frames_ctx, nullptr);
  // Dropping the last reference runs the context's clean-up, which also releases the buffer put
  // into the holder above; that is why the test does not unreference it.
  const std::string log = CaptureBoth([&] { ctx.reset(); });
  EXPECT_NE(log.find("unref cuvid decode opaque."), std::string::npos) << log;
}

TEST(CodecContextTest, CudaDeviceFailureFailsTheFormat) {
  auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  AVPixelFormat format = AV_PIX_FMT_CUDA;
  const std::string log = CaptureBoth([&] { format = CuvidUseCudaPixelFormat(ctx.get(), nullptr); });
  if (format == AV_PIX_FMT_CUDA) GTEST_SKIP() << "a CUDA device exists";
  // AV_PIX_FMT_NONE is how a get_format callback refuses all the formats it was offered.
  EXPECT_EQ(format, AV_PIX_FMT_NONE);
  EXPECT_NE(log.find("av_hwdevice_ctx_create failed:"), std::string::npos) << log;
  // The callback attached an empty holder, released with the context.
  ASSERT_NE(ctx->opaque, nullptr);
  EXPECT_EQ(static_cast<CuvidDecodeOpaque*>(ctx->opaque)->hw_frames_ref, nullptr);
}

// The application's CUDA context becomes the device context's own handle
// (FFmpeg ignores a "cuda_context" creation option). Without a driver the
// initialisation fails and nothing is handed out.
TEST(CodecContextTest, GivenCudaContextIsTheDeviceHandle) {
  // An invented handle that must not be dereferenced. Allocating the device context just has to
  // store it; initialisation, tried further down, is the step that needs a driver.
  void* const fake = reinterpret_cast<void*>(uintptr_t{0x5eed0});
  AVBufferRef* device = AllocCudaDeviceContext(fake);
  ASSERT_NE(device, nullptr) << "FFmpeg without CUDA support";
  // The buffer holds the generic device context, whose hwctx points to the part specific to the
  // device type. The type is checked first because the cast below depends on it.
  auto* hw = reinterpret_cast<AVHWDeviceContext*>(device->data);
  EXPECT_EQ(hw->type, AV_HWDEVICE_TYPE_CUDA);
  EXPECT_EQ(static_cast<void*>(static_cast<AVCUDADeviceContext*>(hw->hwctx)->cuda_ctx), fake);
  av_buffer_unref(&device);

  // Starts as a non-null dummy, so the last check proves that the failing call wrote null rather
  // than leaving the variable alone.
  AVBufferRef* made = reinterpret_cast<AVBufferRef*>(uintptr_t{1});
  const int r = NewCudaDeviceContext(fake, &made);
  if (r == 0) {
    av_buffer_unref(&made);
    GTEST_SKIP() << "a CUDA driver is installed";
  }
  EXPECT_LT(r, 0);
  EXPECT_EQ(made, nullptr);
}

TEST(HardwarePresence, DriverLibrariesAndRenderNodes) {
  using hardware_presence_internal::FirstMissingLibrary;
  using hardware_presence_internal::HasRenderNode;
  // An empty result means that no library is lacking, which also holds for an empty list.
  EXPECT_EQ(FirstMissingLibrary({}), "");
  EXPECT_EQ(FirstMissingLibrary({"libc.so.6", "libm.so.6"}), "");
  EXPECT_EQ(FirstMissingLibrary({"libc.so.6", "libkor-no-such-driver.so.1", "libm.so.6"}), "libkor-no-such-driver.so.1");

  const std::string dir = testing::TempDir() + "/hardware_presence_dri";
  // A renderD128 left by an earlier run would make the check with card0 alone fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A directory that does not exist counts as having no render node.
  EXPECT_FALSE(HasRenderNode(dir + "/none"));
  // The temporary stream creates an empty ordinary file: the check goes by the entry's name and
  // needs no real device.
  std::ofstream(dir + "/card0");
  EXPECT_FALSE(HasRenderNode(dir)) << "a display card alone decodes nothing";
  std::ofstream(dir + "/renderD128");
  EXPECT_TRUE(HasRenderNode(dir));
  EXPECT_FALSE(HwaccelDecoderPresent(kHwaccelNone));
}

TEST(CodecContextTest, HardwareSelection) {
  std::shared_ptr<AVCodecContext> none;
  const std::string log = CaptureBoth([&] {
    none = NewHwaccelDecodeContext(AV_CODEC_ID_MJPEG, false, nullptr, kHwaccelCuvid);
  });
  EXPECT_FALSE(none);
  // A codec without a hardware decoder gives null and logs nothing.
  EXPECT_EQ(log, "");
  EXPECT_FALSE(NewHwaccelDecodeContext(AV_CODEC_ID_H264, false, nullptr, kHwaccelNone));
  EXPECT_FALSE(NewHwaccelEncodeContext(AV_CODEC_ID_MJPEG));

  auto cuda = NewHwaccelDecodeContext(AV_CODEC_ID_HEVC, false, nullptr, kHwaccelCuvid);
  // Null is accepted here and in the blocks below, as the result depends on the FFmpeg build and
  // the machine. The fields are checked only when there is a context.
  if (cuda) {
    EXPECT_STREQ(cuda->codec->name, "hevc_cuvid");
    EXPECT_EQ(cuda->pix_fmt, AV_PIX_FMT_CUDA);
    // Frames stay in GPU memory as CUDA surfaces; sw_pix_fmt tells the layout of the pixels inside
    // them.
    EXPECT_EQ(cuda->sw_pix_fmt, AV_PIX_FMT_NV12);
    EXPECT_EQ(cuda->get_format, &CuvidUseCudaPixelFormat);
  }
  // With the copy flag set the output is NV12 and the format callback is a different one, but the
  // holder is still attached.
  auto copy = NewHwaccelDecodeContext(AV_CODEC_ID_H264, true, nullptr, kHwaccelCuvid);
  if (copy) {
    EXPECT_EQ(copy->pix_fmt, AV_PIX_FMT_NV12);
    EXPECT_EQ(copy->get_format, &UseNV12PixelFormat);
    EXPECT_NE(copy->opaque, nullptr);
  }
  // QSV always copies to system memory.
  auto qsv = NewHwaccelDecodeContext(AV_CODEC_ID_H264, false, nullptr, kHwaccelQsv);
  if (qsv) {
    EXPECT_STREQ(qsv->codec->name, "h264_qsv");
    EXPECT_EQ(qsv->pix_fmt, AV_PIX_FMT_NV12);
    // The start value of -1 cannot pass for the expected 1. gpu_copy is an option of the decoder
    // itself, so the lookup has to search the context's child objects.
    int64_t gpu_copy = -1;
    EXPECT_GE(av_opt_get_int(qsv.get(), "gpu_copy", AV_OPT_SEARCH_CHILDREN, &gpu_copy), 0);
    EXPECT_EQ(gpu_copy, 1);
    EXPECT_EQ(qsv->opaque, nullptr);
  }
  auto nvenc = NewHwaccelEncodeContext(AV_CODEC_ID_H264);
  if (nvenc) {
    EXPECT_STREQ(nvenc->codec->name, "h264_nvenc");
  }
}

// Shares the packets of one short clip between the tests, while each test builds its own codec
// context. The clip has 6 frames in groups of 3, so packet 0 is a key frame and packets 1 and 2
// are not; the tests on the first packet depend on that.
class DecoderWrapperTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitFFmpeg();
    const std::string path = test::TempPath("wrapper.mp4");
    test::VideoSpec spec;
    spec.frames = 6;
    spec.gop = 3;
    std::string error;
    ASSERT_TRUE(test::WriteVideoFile(path, spec, "mp4", false, &error)) << error;
    packets_ = new test::VideoPackets();
    ASSERT_TRUE(test::ReadVideoPackets(path, packets_));
    // The packets are in memory by now, so the file is no longer needed.
    std::remove(path.c_str());
  }
  // If set-up stopped early the pointer is still null, and deleting null does nothing.
  static void TearDownTestSuite() { delete packets_; }

  static std::shared_ptr<AVCodecContext> Context() {
    auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
    // FFmpeg requires zeroed padding after the extradata, because its readers may run past the
    // end; the size set below leaves the padding out. The memory must come from FFmpeg's
    // allocator, as the codec context frees it.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(packets_->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(ctx->extradata, packets_->extradata.data(), packets_->extradata.size());
    ctx->extradata_size = static_cast<int>(packets_->extradata.size());
    // A single thread avoids the output delay that frame threading adds.
    ctx->thread_count = 1;
    return ctx;
  }

  static test::VideoPackets* packets_;
};

test::VideoPackets* DecoderWrapperTest::packets_ = nullptr;

TEST_F(DecoderWrapperTest, ReceiveBeforeInputIsQuietEagain) {
  Decoder decoder(Context());
  ASSERT_EQ(decoder.Open(), 0);
  auto keep = NewAVFrame();
  std::shared_ptr<AVFrame> out = keep;
  int r = 0;
  const std::string log = CaptureBoth([&] { r = decoder.ReceiveFrame(out); });
  EXPECT_EQ(r, AVERROR(EAGAIN));
  // The caller's frame is left in place when there is no output yet, whereas the encoder clears
  // its packet in the same situation.
  EXPECT_EQ(out, keep);
  EXPECT_EQ(log, "");
}

TEST_F(DecoderWrapperTest, NonKeyFirstPacketIsReportedOncePerFlush) {
  Decoder decoder(Context());
  ASSERT_EQ(decoder.Open(), 0);
  auto delta = packets_->packets[1];
  ASSERT_FALSE(delta->flags & AV_PKT_FLAG_KEY);
  std::string log = CaptureBoth([&] {
    // The results are ignored, since a decoder may reject packets that follow no key frame; only
    // the log matters here.
    decoder.SendPacket(delta);
    decoder.SendPacket(packets_->packets[2]);
  });
  const std::string line = "first packet send to decoder is not key frame";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and the last match coincide, so two non-key packets gave exactly one line.
  EXPECT_EQ(log.find(line), log.rfind(line));
  // A flush makes the next packet count as the first again.
  decoder.Flush();
  log = CaptureBoth([&] { decoder.SendPacket(packets_->packets[2]); });
  EXPECT_NE(log.find(line), std::string::npos) << log;
  decoder.Flush();
  log = CaptureBoth([&] { decoder.SendPacket(packets_->packets[0]); });
  EXPECT_EQ(log.find(line), std::string::npos) << log;
}

TEST_F(DecoderWrapperTest, DecodesAndDrains) {
  Decoder decoder(Context());
  ASSERT_EQ(decoder.Open(), 0);
  int frames = 0;
  for (const auto& packet : packets_->packets) {
    ASSERT_EQ(decoder.SendPacket(packet), 0);
    // Taking out all the finished frames after each packet keeps the decoder from refusing the
    // next one with EAGAIN.
    std::shared_ptr<AVFrame> frame;
    while (decoder.ReceiveFrame(frame) == 0) ++frames;
  }
  // Frames the decoder still holds come out only after the end is signalled, so the total of 6 is
  // reached in the second loop at the latest.
  EXPECT_EQ(decoder.SendEOF(), 0);
  std::shared_ptr<AVFrame> frame;
  int r;
  while ((r = decoder.ReceiveFrame(frame)) == 0) ++frames;
  EXPECT_EQ(r, AVERROR_EOF);
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(decoder.GetCodecContext()->pix_fmt, AV_PIX_FMT_YUV420P);
}

TEST_F(DecoderWrapperTest, HevcKeepsTheCallersPixelFormat) {
  auto hevc = NewAVDecodeContextFromID(AV_CODEC_ID_HEVC);
  ASSERT_TRUE(hevc);
  hevc->pix_fmt = AV_PIX_FMT_NV12;
  Decoder decoder(hevc);
  ASSERT_EQ(decoder.Open(), 0);
  EXPECT_EQ(hevc->pix_fmt, AV_PIX_FMT_NV12);
}

TEST_F(DecoderWrapperTest, OpenFailureIsLogged) {
  auto ctx = NewAVDecodeContextFromName("h264_cuvid", nullptr);
  if (!ctx) GTEST_SKIP() << "FFmpeg without h264_cuvid";
  ctx->pix_fmt = AV_PIX_FMT_CUDA;
  // h264_cuvid negotiates its pixel format while it is being opened, so this callback runs inside
  // Open and its failure becomes the result of Open.
  ctx->get_format = &CuvidUseCudaPixelFormat;
  Decoder decoder(ctx);
  int r = 0;
  const std::string log = CaptureBoth([&] { r = decoder.Open(); });
  if (r >= 0) GTEST_SKIP() << "a CUDA device exists";
  EXPECT_NE(log.find("avcodec open failed:"), std::string::npos) << log;
}

// Sets the size, pixel format and time base an encoder needs before it can be opened. YUVJ420P is
// the full-range format that the mjpeg encoder takes.
std::shared_ptr<AVCodecContext> MjpegEncodeContext() {
  auto ctx = NewAVEncodeContextFromName("mjpeg");
  ctx->width = 16;
  ctx->height = 16;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 25};
  return ctx;
}

TEST(EncoderTest, SendReceiveAndDrain) {
  Encoder encoder(MjpegEncodeContext());
  ASSERT_EQ(encoder.Open(), 0);
  // Starts non-null, so the check below shows that a receive without output clears it.
  std::shared_ptr<AVPacket> packet = NewPacket();
  int r = 0;
  std::string log = CaptureBoth([&] { r = encoder.ReceivePacket(packet); });
  EXPECT_EQ(r, AVERROR(EAGAIN));
  EXPECT_FALSE(packet);
  EXPECT_EQ(log, "");

  auto frame = NewVideoAVFrame(16, 16, AV_PIX_FMT_YUVJ420P, 0);
  test::FillTestFrame(frame.get(), 0);
  // A value other than the default, so a later check can tell whether SendFrame altered the
  // caller's frame.
  frame->pict_type = AV_PICTURE_TYPE_I;
  // Send without receiving until the codec holds undelivered packets.
  int sent = 0;
  log = CaptureBoth([&] {
    // The limit keeps the loop finite: if the encoder took all 8 frames, r would stay 0 and the
    // assertion below would fail. A refused frame leaves the loop before the increment, so sent
    // counts only the accepted ones.
    for (; sent < 8; ++sent) {
      frame->pts = sent;
      if ((r = encoder.SendFrame(frame)) != 0) break;
    }
  });
  ASSERT_EQ(r, AVERROR(EAGAIN));
  ASSERT_GT(sent, 0);
  EXPECT_NE(log.find("send frame err EAGAIN, you should receive pkt first"), std::string::npos) << log;
  EXPECT_EQ(frame->pict_type, AV_PICTURE_TYPE_I);  // only the clone was changed

  int64_t next_pts = 0;
  while (encoder.ReceivePacket(packet) == 0) {
    ASSERT_TRUE(packet);
    EXPECT_GT(packet->size, 0);
    // MJPEG does not reorder frames, so timestamps come back as 0, 1, 2 and so on, and next_pts
    // ends as the number of packets received.
    EXPECT_EQ(packet->pts, next_pts++);
  }
  EXPECT_EQ(next_pts, sent);
  EXPECT_EQ(encoder.SendEOF(), 0);
  log = CaptureBoth([&] { r = encoder.ReceivePacket(packet); });
  // Once drained, the encoder reports the end of the stream; unlike EAGAIN above, this is logged.
  EXPECT_EQ(r, AVERROR_EOF);
  EXPECT_FALSE(packet);
  EXPECT_NE(log.find("receive pkt warning:End of file"), std::string::npos) << log;
  EXPECT_EQ(encoder.GetCodecContext()->codec_id, AV_CODEC_ID_MJPEG);
}

TEST(EncoderTest, FailedOpenIsReported) {
  // The encoder may be present in the FFmpeg build without a usable device behind it. In that case
  // the context is created and the failure shows only in Open.
  auto ctx = NewHwaccelEncodeContext(AV_CODEC_ID_H264);
  if (!ctx) GTEST_SKIP() << "FFmpeg without h264_nvenc";
  ctx->width = 64;
  ctx->height = 64;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  Encoder encoder(ctx);
  int r = 0;
  const std::string log = CaptureBoth([&] { r = encoder.Open(); });
  if (r >= 0) GTEST_SKIP() << "an NVIDIA encoder exists";
  EXPECT_NE(log.find("avcodec open encoder:h264 failed:"), std::string::npos) << log;
  std::shared_ptr<AVPacket> packet;
  // Receiving from an encoder that failed to open has to return an error and leave the packet
  // empty.
  EXPECT_LT(encoder.ReceivePacket(packet), 0);
  EXPECT_FALSE(packet);
}

}  // namespace
}  // namespace kor
