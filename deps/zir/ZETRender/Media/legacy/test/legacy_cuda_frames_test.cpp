// Hardware-decoded frames in the plug-in's texture frames, against a fake
// CUDA driver and runtime found first on this test's library path (FFmpeg's
// CUDA device starts over them; device memory is host memory): planes
// registered with CUDA and filled by device-to-device copies, and every
// refusal of the interop ending in the same picture through system memory.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <opencv2/imgproc.hpp>

#include "Gfx/Gfx.h"
#include "Media/CudaApi.h"
#include "Media/CudaContext.h"
#include "Media/legacy/TextureFramePool.h"
#include "Media/legacy/TextureLoader/OpenGLTextureFrames.h"
#include "Media/private/gl.h"
#include "Media/test/cuda_fake/fake_access.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "generator/scene.h"

using namespace zetrender;
using namespace zetrender::legacy;

namespace {

void* const kDecoderContext = reinterpret_cast<void*>(0xC0);
void* const kOtherContext = reinterpret_cast<void*>(0xAAAA);

KorFakeCudaState* Fake() { return zetrender::test::FakeCudaState(); }

// A CUDA frame of `swFormat` (NV12 or P010) whose "device" planes are host
// rows `pitch` bytes apart, on an FFmpeg CUDA device over the decoder's
// context. NV12 planes hold `bgr` (BT.601 limited, as OpenCV converts).
struct CudaFrame {
  CudaFrame(int width, int height, int swFormat, int pitch, const cv::Mat& bgr = cv::Mat()) {
    const int bytes = swFormat == AV_PIX_FMT_P010LE ? 2 : 1;
    luma.assign(size_t(pitch) * height, 0);
    chroma.assign(size_t(pitch) * height / 2, 0);
    if (!bgr.empty()) {
      cv::Mat i420;
      cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
      for (int y = 0; y < height; y++) std::memcpy(&luma[size_t(y) * pitch], i420.ptr(y), size_t(width));
      const uint8_t* u = i420.ptr(height);
      const uint8_t* v = u + width / 2 * height / 2;
      for (int y = 0; y < height / 2; y++) {
        for (int x = 0; x < width / 2; x++) {
          chroma[size_t(y) * pitch + 2 * x] = u[y * width / 2 + x];
          chroma[size_t(y) * pitch + 2 * x + 1] = v[y * width / 2 + x];
        }
      }
    }
    ok = CreateCudaDeviceOverContext(kDecoderContext, &device) == 0;
    if (!ok) return;
    frames = av_hwframe_ctx_alloc(device);
    auto* ctx = reinterpret_cast<AVHWFramesContext*>(frames->data);
    ctx->format = AV_PIX_FMT_CUDA;
    ctx->sw_format = AVPixelFormat(swFormat);
    ctx->width = width;
    ctx->height = height;
    ok = av_hwframe_ctx_init(frames) == 0 && width * bytes <= pitch;
    auto frame = kor::NewAVFrame();
    frame->format = AV_PIX_FMT_CUDA;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->hw_frames_ctx = av_buffer_ref(frames);
    frame->data[0] = luma.data();
    frame->data[1] = chroma.data();
    frame->linesize[0] = pitch;
    frame->linesize[1] = pitch;
    sample = std::make_shared<kor::MediaSample>(frame);
  }
  ~CudaFrame() {
    sample.reset();
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
  }
  const AVFrame* av() const { return sample->GetFrame().get(); }

  std::vector<uint8_t> luma, chroma;
  AVBufferRef* device = nullptr;
  AVBufferRef* frames = nullptr;
  std::shared_ptr<kor::MediaSample> sample;
  bool ok = false;
};

GLint InternalFormatOf(uint32_t name, int* width, int* height) {
  GLint f = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
  glBindTexture(GL_TEXTURE_2D, 0);
  return f;
}

bool IsCudaFrame(const std::shared_ptr<legacy::TextureFrame>& frame) {
  return std::dynamic_pointer_cast<CudaGLNv12TextureFrame>(frame) != nullptr;
}

class LegacyCudaFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc_.IsValid());
    fake_ = Fake();
    ASSERT_NE(fake_, nullptr) << "the fake CUDA driver is not on the library path";
    ASSERT_NE(GetCudaRuntimeApi(), nullptr);
    std::memset(fake_, 0, sizeof(*fake_));
    fake_->computeMajor = 7;
    SetCudaTextureFramesRefused(false);
  }
  void TearDown() override {
    SetCudaTextureFramesRefused(false);
    rc_.gfx()->CommitFrame();
  }
  test::RenderContext rc_;
  KorFakeCudaState* fake_ = nullptr;
};

}  // namespace

TEST_F(LegacyCudaFrames, PlanesAreRegisteredFilledAndLeftUnmappedInTheCallersContext) {
  struct Case {
    int swFormat;
    int code;
    GLint luma, chroma;
    unsigned long rowBytes;
  };
  for (const Case& c : {Case{AV_PIX_FMT_NV12, kNv12, GL_R8, GL_RG8, 64}, Case{AV_PIX_FMT_P010LE, kP010, GL_R16, GL_RG16, 128}}) {
    SCOPED_TRACE(c.swFormat);
    CudaFrame decoded(64, 32, c.swFormat, 160);
    ASSERT_TRUE(decoded.ok);
    OpenGLTextureFrameLoader loader(0, true);
    fake_->current = kOtherContext;
    fake_->copies = 0;
    fake_->unregistered = 0;
    std::shared_ptr<legacy::TextureFrame> frame = loader.Load(*decoded.sample, nullptr);
    ASSERT_TRUE(IsCudaFrame(frame));
    EXPECT_EQ(frame->GetPixelFormat(), c.code);
    EXPECT_FALSE(frame->IsTenBitSource());
    EXPECT_FALSE(frame->IsRectangleTexture());
    EXPECT_TRUE(frame->GetFlip());
    const auto names = frame->GetNativeTextures();
    ASSERT_EQ(names.size(), 2u);
    int w = 0, h = 0;
    EXPECT_EQ(InternalFormatOf(names[0], &w, &h), c.luma);
    EXPECT_EQ(w * 1000 + h, 64 * 1000 + 32);
    EXPECT_EQ(InternalFormatOf(names[1], &w, &h), c.chroma);
    EXPECT_EQ(w * 1000 + h, 32 * 1000 + 16);
    for (void* resource : std::dynamic_pointer_cast<CudaGLNv12TextureFrame>(frame)->GetResources()) {
      EXPECT_NE(resource, nullptr);
    }
    // both planes copied device to device from the decoded rows
    ASSERT_EQ(fake_->copies, 2);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(fake_->copySource[i], decoded.av()->data[i]);
      EXPECT_EQ(fake_->copyPitch[i], 160u);
      EXPECT_EQ(fake_->copyWidth[i], c.rowBytes);
      EXPECT_EQ(fake_->copyKind[i], 3);
    }
    EXPECT_EQ(fake_->copyRows[0], 32u);
    EXPECT_EQ(fake_->copyRows[1], 16u);
    EXPECT_EQ(fake_->mapped, 0);
    EXPECT_EQ(fake_->current, kOtherContext);
    EXPECT_EQ(fake_->pushed, 0);

    // the next sample refills the same planes
    EXPECT_EQ(loader.Load(*decoded.sample, frame), frame);
    EXPECT_EQ(fake_->copies, 4);

    // a failed map on either plane leaves nothing mapped, and the frame
    // still loads, through system memory
    for (int failAt : {1, 2}) {
      fake_->mapCalls = 0;
      fake_->failMapAt = failAt;
      std::shared_ptr<legacy::TextureFrame> host = loader.Load(*decoded.sample, frame);
      ASSERT_NE(host, nullptr) << failAt;
      EXPECT_FALSE(IsCudaFrame(host)) << failAt;
      EXPECT_EQ(host->GetPixelFormat(), c.code) << failAt;
      EXPECT_EQ(fake_->mapped, 0) << failAt;
      EXPECT_EQ(fake_->current, kOtherContext) << failAt;
    }
    fake_->failMapAt = 0;
    frame.reset();
    EXPECT_EQ(fake_->unregistered, 2);
  }
}

TEST_F(LegacyCudaFrames, RefusedInteropStillShowsTheDecodedPicture) {
  const int w = 320, h = 160;
  cv::Mat bgr(h, w, CV_8UC3, cv::Scalar(90, 120, 60));
  const int cell = korv::FrameCodeCell(h);
  korv::DrawFrameCode(&bgr, 1234, cell);
  CudaFrame decoded(w, h, AV_PIX_FMT_NV12, 384, bgr);
  ASSERT_TRUE(decoded.ok);
  decoded.sample->GetMeta()->sampleTimeMs = 40.0;
  decoded.sample->GetMeta()->rotation = 90.0;

  // A driver without GL interop: the registration is refused, the frame
  // comes through system memory and every later one skips the interop.
  fake_->registerFails = 1;
  OpenGLTextureFrameLoader loader(0, true);
  auto group = LoadTextureFrameGroup(loader, std::make_shared<kor::VideoSampleGroup>(
                                                 std::vector<std::shared_ptr<kor::MediaSample>>{decoded.sample},
                                                 std::vector<std::shared_ptr<kor::MediaSample>>{}),
                                     nullptr);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetFrames().size(), 1u);
  EXPECT_FALSE(IsCudaFrame(group->GetFrames()[0]));
  EXPECT_EQ(group->GetFrames()[0]->GetPixelFormat(), kNv12);
  EXPECT_EQ(group->GetFrames()[0]->GetRotation(), 90.0);
  EXPECT_FALSE(CudaTextureFramesAvailable());
  EXPECT_EQ(fake_->mapped, 0);

  group->CreateTextureLabels(rc_.gfx());
  TextureFrameConverter converter(rc_.context());
  converter.Convert(*group, false);
  auto rgb = group->GetRgbFrames();
  ASSERT_EQ(rgb.size(), 1u);
  std::vector<uint8_t> rgba = test::ReadPass(rc_.gfx(), rgb[0]->GetPass(), w, h);
  cv::Mat picture(h, w, CV_8UC4, rgba.data());
  cv::Mat shown;
  cv::cvtColor(picture, shown, cv::COLOR_RGBA2BGR);
  EXPECT_EQ(korv::ReadFrameCode(shown, cell), 1234);

  // The decoding side copies it to system memory itself from now on, with
  // the sample's metadata.
  std::shared_ptr<kor::MediaSample> host = SampleForTextureFrames(decoded.sample);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host, decoded.sample);
  const AVFrame* f = host->GetFrame().get();
  EXPECT_EQ(f->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(f->width, w);
  EXPECT_EQ(f->hw_frames_ctx, nullptr);
  EXPECT_EQ(host->GetMeta()->sampleTimeMs, 40.0);
  cv::Mat y(h, w, CV_8UC1, f->data[0], size_t(f->linesize[0]));
  EXPECT_EQ(korv::ReadFrameCode(y.clone(), cell), 1234);

  // while the interop works the hardware frame stays where it is
  SetCudaTextureFramesRefused(false);
  EXPECT_EQ(SampleForTextureFrames(decoded.sample), decoded.sample);
  // a loader not asked for CUDA frames takes it through system memory too
  OpenGLTextureFrameLoader plain;
  auto frame = plain.Load(*decoded.sample, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(IsCudaFrame(frame));
}
