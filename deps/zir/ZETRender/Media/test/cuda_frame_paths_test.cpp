// The CUDA loader, reader and context functions on a machine without a CUDA
// driver: they bind once, decline and fall back without touching GL (no
// render context exists in this program). CUDA-format frames sit over an
// allocated, uninitialised FFmpeg frames context.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include <string>
#include <thread>

#include "Media/CudaApi.h"
#include "Media/test/log_count.h"
#include "Media/CudaContext.h"
#include "Media/CudaNV12TextureLoader.h"
#include "Media/CudaTextureReader.h"
#include "Media/private/gl.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

using test::Count;

std::shared_ptr<kor::MediaSample> SampleOf(const std::shared_ptr<AVFrame>& frame) {
  return std::make_shared<kor::MediaSample>(frame);
}

// Frames of AV_PIX_FMT_CUDA over one frames context (software format,
// size) whose device context names `cudaContext`; never initialised.
class CudaFrames {
 public:
  // Allocates both contexts without calling their init functions, which would need a driver. The
  // fields set here are the ones a reader of the frames context sees: CUDA as the outer format,
  // swFormat as the layout of the planes.
  CudaFrames(int swFormat, int width, int height, void* cudaContext = nullptr) {
    device_ = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
    // the CUDA device context starts with its CUDA context handle
    *static_cast<void**>(reinterpret_cast<AVHWDeviceContext*>(device_->data)->hwctx) = cudaContext;
    frames_ = av_hwframe_ctx_alloc(device_);
    auto* frames = reinterpret_cast<AVHWFramesContext*>(frames_->data);
    frames->format = AV_PIX_FMT_CUDA;
    frames->sw_format = AVPixelFormat(swFormat);
    frames->width = width;
    frames->height = height;
  }
  ~CudaFrames() {
    // Drops only this object's references. Each frame took its own in Frame(), so a frame or
    // sample may outlive the CudaFrames that made it.
    av_buffer_unref(&frames_);
    av_buffer_unref(&device_);
  }
  // The frame carries a description but no planes: data and linesize stay empty, so it suits
  // checks that decide from format, size and colour properties. Size comes from the frames
  // context, which keeps the two in agreement.
  std::shared_ptr<AVFrame> Frame(int colorSpace = AVCOL_SPC_BT709, int colorRange = AVCOL_RANGE_MPEG) const {
    auto frame = kor::NewAVFrame();
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frames_->data);
    frame->format = AV_PIX_FMT_CUDA;
    frame->width = frames->width;
    frame->height = frames->height;
    frame->colorspace = AVColorSpace(colorSpace);
    frame->color_range = AVColorRange(colorRange);
    frame->hw_frames_ctx = av_buffer_ref(frames_);
    return frame;
  }

 private:
  AVBufferRef* device_ = nullptr;
  AVBufferRef* frames_ = nullptr;
};

// First in this program: the binding is tried, and logged, once.
TEST(CudaFramePathsTest, LoadersOnTwoThreadsBindOnceAndDecline) {
  // Capturing starts before the threads do, so whatever the binding logs from either of them is in
  // the text.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::shared_ptr<CudaNV12TextureLoader> a, b;
  std::thread ta([&] { a = std::make_shared<CudaNV12TextureLoader>(nullptr, true); });
  std::thread tb([&] { b = std::make_shared<CudaNV12TextureLoader>(nullptr, false); });
  ta.join();
  tb.join();
  // Both threads are joined by now, so the log is complete and a and b can be read without a lock.
  std::string log = testing::internal::GetCapturedStdout();
  log += testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log, "load cuda result: -1"), 1u) << log;
  EXPECT_EQ(Count(log, "load cuda runtime result: -1"), 1u) << log;
  ASSERT_EQ(GetCudaDriverApi(), nullptr);

  CudaFrames nv12(AV_PIX_FMT_NV12, 64, 32, reinterpret_cast<void*>(0x1234));
  // One CUDA frame and two in system memory: without a driver the loader turns down even the
  // format it is meant for.
  for (const auto& frame : {nv12.Frame(), kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 0),
                            kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_RGBA, 0)}) {
    const auto sample = SampleOf(frame);
    EXPECT_FALSE(a->CanLoad(sample)) << frame->format;
    EXPECT_EQ(a->CreateTextureFrame(sample), nullptr) << frame->format;
  }
  // The static MakeFrame needs neither a loader nor a render context, which gives LoadFrame a
  // target even though CreateTextureFrame returned null above.
  auto texture = CudaNV12TextureLoader::MakeFrame(SampleOf(nv12.Frame()), nullptr, nullptr, false);
  EXPECT_FALSE(a->LoadFrame(SampleOf(nv12.Frame()), texture, 0));
}

TEST(CudaFramePathsTest, ContextFunctionsWithoutADriver) {
  EXPECT_FALSE(PushCudaContext(reinterpret_cast<void*>(0x1234)));
  // The push failed, so there is nothing to pop. The second pop checks that repeating the call
  // gives the same answer.
  EXPECT_FALSE(PopCudaContext());
  EXPECT_FALSE(PopCudaContext());

  CudaFrames frames(AV_PIX_FMT_NV12, 16, 8, reinterpret_cast<void*>(0x1234));
  // The context is read from the frame's own device context, so this works without a driver. A
  // system-memory frame, a CUDA frame without a frames context and a null frame each give null.
  EXPECT_EQ(GetCudaContextOfFrame(frames.Frame().get()), reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(GetCudaContextOfFrame(kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 0).get()), nullptr);
  auto bare = kor::NewAVFrame();
  bare->format = AV_PIX_FMT_CUDA;  // no frames context
  EXPECT_EQ(GetCudaContextOfFrame(bare.get()), nullptr);
  EXPECT_EQ(GetCudaContextOfFrame(nullptr), nullptr);

  AVBufferRef* device = nullptr;
  // On failure the result is a negative error code and the output reference stays null, so there
  // is nothing to unref.
  EXPECT_LT(CreateCudaDeviceOverContext(reinterpret_cast<void*>(0x1234), &device), 0);
  EXPECT_EQ(device, nullptr);
}

TEST(CudaFramePathsTest, TextureLayoutOfNv12AndP010) {
  // P010 takes two bytes a sample. A luma row is 3840 * 2 = 7680 bytes; a chroma row is 1920 pairs
  // of two samples, 1920 * 4 = 7680 bytes as well.
  const CudaNV12Textures p010 = CudaNV12TextureLayout(AV_PIX_FMT_P010LE, 3840, 1920);
  EXPECT_EQ(p010.luma.internalFormat, uint32_t(GL_R16));
  EXPECT_EQ(p010.luma.format, uint32_t(GL_RED));
  EXPECT_EQ(p010.luma.type, uint32_t(GL_UNSIGNED_SHORT));
  EXPECT_EQ(p010.luma.width, 3840);
  EXPECT_EQ(p010.luma.height, 1920);
  EXPECT_EQ(p010.luma.rowBytes, 7680);
  EXPECT_EQ(p010.chroma.internalFormat, uint32_t(GL_RG16));
  EXPECT_EQ(p010.chroma.format, uint32_t(GL_RG));
  EXPECT_EQ(p010.chroma.width, 1920);
  EXPECT_EQ(p010.chroma.height, 960);
  EXPECT_EQ(p010.chroma.rowBytes, 7680);

  // Odd sizes round the chroma texture down: 721 x 361 gives 360 x 180. The chroma row size
  // nevertheless equals the luma row's 721 bytes, not 360 * 2 = 720.
  const CudaNV12Textures odd = CudaNV12TextureLayout(AV_PIX_FMT_NV12, 721, 361);
  EXPECT_EQ(odd.luma.internalFormat, uint32_t(GL_R8));
  EXPECT_EQ(odd.luma.type, uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(odd.luma.rowBytes, 721);
  EXPECT_EQ(odd.chroma.internalFormat, uint32_t(GL_RG8));
  EXPECT_EQ(odd.chroma.width, 360);
  EXPECT_EQ(odd.chroma.height, 180);
  EXPECT_EQ(odd.chroma.rowBytes, 721);
}

TEST(CudaFramePathsTest, FramesFromTheLoaderAndTheirReuse) {
  CudaNV12TextureLoader loader(nullptr, true);
  CudaFrames p010(AV_PIX_FMT_P010LE, 64, 32), nv12(AV_PIX_FMT_NV12, 64, 32), small(AV_PIX_FMT_NV12, 32, 32);

  // AVCOL_RANGE_JPEG is full range, which selects P010_FULL below rather than P010.
  auto sample = SampleOf(p010.Frame(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG));
  sample->GetMeta()->rotation = 90.0;
  auto frame = CudaNV12TextureLoader::MakeFrame(sample, nullptr, nullptr, true);
  EXPECT_EQ(frame->GetColorFormat(), P010_FULL);
  // BT.709 maps to 1; the SMPTE 170M frame further down maps to 2.
  EXPECT_EQ(frame->GetColorSpace(), 1);
  EXPECT_FALSE(frame->IsHighBitDepth());
  EXPECT_EQ(frame->NeedGpuSync(), 1);
  EXPECT_TRUE(frame->GetImageSourceFlag());
  EXPECT_FLOAT_EQ(frame->GetRotation(), 90.0f);
  EXPECT_EQ(frame->GetNativeTextures().size(), 2u);

  // Each refused case differs from the P010, BT.709, full-range 64 x 32 frame in one property, so
  // a failure points at the comparison that is missing. `what` names it in the output.
  struct Case {
    std::shared_ptr<AVFrame> decoded;
    bool reusable;
    const char* what;
  };
  for (const Case& c : {Case{p010.Frame(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG), true, "same size and formats"},
                        Case{p010.Frame(AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG), false, "BT.709 to BT.601"},
                        Case{p010.Frame(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG), false, "full to video range"},
                        Case{nv12.Frame(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG), false, "P010 to NV12"},
                        Case{small.Frame(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG), false, "another size"}}) {
    EXPECT_EQ(loader.IsTextureFrameReusable(frame, SampleOf(c.decoded)), c.reusable) << c.what;
  }
  // Frame() defaults to video range, so this gives plain NV12.
  auto nv12Frame = CudaNV12TextureLoader::MakeFrame(SampleOf(nv12.Frame(AVCOL_SPC_SMPTE170M)), nullptr, nullptr, false);
  EXPECT_EQ(nv12Frame->GetColorFormat(), NV12);
  EXPECT_EQ(nv12Frame->GetColorSpace(), 2);
  // The opposite direction to the P010-to-NV12 case above: colour space, range and size agree, and
  // the sample depth alone makes the frame unusable.
  EXPECT_FALSE(loader.IsTextureFrameReusable(nv12Frame, SampleOf(p010.Frame(AVCOL_SPC_SMPTE170M))));
  EXPECT_TRUE(loader.IsTextureFrameReusable(nv12Frame, SampleOf(nv12.Frame(AVCOL_SPC_SMPTE170M))));
}

// A null render context would stop the program at its first GL use: Init
// fails before any.
TEST(CudaFramePathsTest, ReaderDeclinesWithoutContextOrDriver) {
  CudaTextureReader reader;
  EXPECT_EQ(reader.Init(nullptr, nullptr, 64, 32), -1);
  // A CUDA context does not make up for the null render context: the answer is -1, as with both
  // null.
  EXPECT_EQ(reader.Init(nullptr, reinterpret_cast<void*>(0x1234), 64, 32), -1);
  EXPECT_EQ(reader.OutputPixelFormat(), AV_PIX_FMT_CUDA);
  EXPECT_EQ(reader.SupportedPixelFormats(),
            (std::vector<int>{AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA}));
  // Init has failed twice, so the reader has nothing to read with and must report false rather
  // than use the null target.
  EXPECT_FALSE(reader.ReadFrame(SampleOf(kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 0)), nullptr));
}

// The readers' shared size check: a frame of another size would be
// written past its end.
TEST(CudaFramePathsTest, ReadersRefuseAFrameOfAnotherSize) {
  struct Case {
    int width, height;
    bool fits;
  };
  // The match must be exact. 128 x 64 has room for a 64 x 32 image and is still refused, and one
  // differing dimension is enough.
  for (const Case& c : {Case{64, 32, true}, Case{32, 32, false}, Case{64, 16, false}, Case{128, 64, false}}) {
    auto frame = kor::NewVideoAVFrame(c.width, c.height, AV_PIX_FMT_NV12, 0);
    EXPECT_EQ(FrameFitsReader(frame.get(), 64, 32), c.fits) << c.width << "x" << c.height;
  }
  EXPECT_FALSE(FrameFitsReader(nullptr, 64, 32));
}

}  // namespace
}  // namespace zetrender
