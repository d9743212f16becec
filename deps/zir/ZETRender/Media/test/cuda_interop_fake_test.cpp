// The CUDA loader and reader against a fake driver and runtime (found first
// on this test's library path): what they map they unmap, the context they
// make current they restore, on every path. The fakes record the calls;
// nothing runs on a GPU.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

#include "Media/CudaApi.h"
#include "Media/CudaContext.h"
#include "Media/CudaNV12TextureLoader.h"
#include "Media/CudaTextureReader.h"
#include "Media/test/cuda_fake/fake_access.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

void* const kDecoderContext = reinterpret_cast<void*>(0xC0);
void* const kOtherContext = reinterpret_cast<void*>(0xAAAA);
void* const kReaderContext = reinterpret_cast<void*>(0xBB);

KorFakeCudaState* Fake() { return zetrender::test::FakeCudaState(); }

void Reset(KorFakeCudaState* fake) {
  std::memset(fake, 0, sizeof(*fake));
  fake->computeMajor = 7;
}

// A P010 CUDA frame of 64 x 32 over a frames context on the decoder's
// context, its planes at made-up device addresses.
struct DecodedFrame {
  DecodedFrame() {
    device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
    *static_cast<void**>(reinterpret_cast<AVHWDeviceContext*>(device->data)->hwctx) = kDecoderContext;
    frames = av_hwframe_ctx_alloc(device);
    auto* ctx = reinterpret_cast<AVHWFramesContext*>(frames->data);
    ctx->format = AV_PIX_FMT_CUDA;
    ctx->sw_format = AV_PIX_FMT_P010LE;
    ctx->width = 64;
    ctx->height = 32;
    auto frame = kor::NewAVFrame();
    frame->format = AV_PIX_FMT_CUDA;
    frame->width = 64;
    frame->height = 32;
    frame->hw_frames_ctx = av_buffer_ref(frames);
    frame->data[0] = reinterpret_cast<uint8_t*>(0x10000);
    frame->data[1] = reinterpret_cast<uint8_t*>(0x20000);
    frame->linesize[0] = 256;
    frame->linesize[1] = 256;
    sample = std::make_shared<kor::MediaSample>(frame);
  }
  ~DecodedFrame() {
    sample.reset();
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
  }
  AVBufferRef* device = nullptr;
  AVBufferRef* frames = nullptr;
  std::shared_ptr<kor::MediaSample> sample;
};

TEST(CudaInteropFakeTest, LoaderMapsCopiesAndRestoresOnEveryPath) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  KorFakeCudaState* fake = Fake();
  ASSERT_NE(fake, nullptr) << "the fake CUDA driver is not on the library path";
  ASSERT_NE(GetCudaRuntimeApi(), nullptr);
  Reset(fake);
  CudaNV12TextureLoader loader(rc.context(), false);
  DecodedFrame decoded;
  ASSERT_TRUE(loader.CanLoad(decoded.sample));

  auto frame = loader.CreateTextureFrame(decoded.sample);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(fake->pushed, 0) << "the decoder's context stays pushed";
  ASSERT_EQ(frame->GetNativeTextures().size(), 2u);
  for (const auto& texture : frame->GetNativeTextures()) {
    const auto* cuda = dynamic_cast<const CudaResBackendTex*>(texture.get());
    ASSERT_NE(cuda, nullptr);
    EXPECT_NE(cuda->GetResource(), nullptr);
    EXPECT_NE(cuda->GetId(), 0u);
  }
  EXPECT_EQ(frame->GetColorFormat(), P010);

  // loads from another current context: switched for the load, restored after
  struct Case {
    int failMapAt;
    bool loads;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
    SCOPED_TRACE(c.failMapAt);
    const int pushed = fake->pushed;
    fake->current = kOtherContext;
    fake->mapCalls = 0;
    fake->failMapAt = c.failMapAt;
    fake->copies = 0;
    EXPECT_EQ(loader.LoadFrame(decoded.sample, frame, 0), c.loads);
    EXPECT_EQ(fake->mapped, 0);
    EXPECT_EQ(fake->current, kOtherContext);
    EXPECT_EQ(fake->pushed, pushed);
    EXPECT_EQ(fake->copies, c.loads ? 2 : 0);
  }
  // the copied rows: 64 16-bit samples, 32 luma and 16 chroma rows, device to device
  fake->failMapAt = 0;
  fake->copies = 0;
  ASSERT_TRUE(loader.LoadFrame(decoded.sample, frame, 0));
  EXPECT_EQ(fake->copySource[0], decoded.sample->GetFrame()->data[0]);
  EXPECT_EQ(fake->copySource[1], decoded.sample->GetFrame()->data[1]);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(fake->copyWidth[i], 128u);
    EXPECT_EQ(fake->copyPitch[i], 256u);
    EXPECT_EQ(fake->copyKind[i], 3);
  }
  EXPECT_EQ(fake->copyRows[0], 32u);
  EXPECT_EQ(fake->copyRows[1], 16u);

  frame.reset();
  EXPECT_EQ(fake->unregistered, 2);

  // a registration that failed leaves a frame that never loads
  fake->registerFails = 1;
  auto unregistered = loader.CreateTextureFrame(decoded.sample);
  ASSERT_NE(unregistered, nullptr);
  fake->mapCalls = 0;
  EXPECT_FALSE(loader.LoadFrame(decoded.sample, unregistered, 0));
  EXPECT_EQ(fake->mapped, 0);
  EXPECT_EQ(fake->mapCalls, 0);
}

// Every set-up failure answers -1 and leaves no context pushed: an old
// device, a failed registration (nothing to unregister later), and the
// FFmpeg CUDA device that cannot start over the fake driver.
TEST(CudaInteropFakeTest, ReaderSetUpFailuresPopTheContext) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  KorFakeCudaState* fake = Fake();
  ASSERT_NE(fake, nullptr);
  struct Case {
    int computeMajor;
    int registerFails;
    int unregistered;
    const char* what;
  };
  for (const Case& c : {Case{2, 0, 0, "compute capability 2.5"}, Case{7, 1, 0, "registration fails"},
                        Case{7, 0, 1, "no FFmpeg CUDA device"}}) {
    Reset(fake);
    fake->computeMajor = c.computeMajor;
    fake->registerFails = c.registerFails;
    {
      CudaTextureReader reader;
      EXPECT_EQ(reader.Init(rc.context(), kReaderContext, 64, 32), -1) << c.what;
      EXPECT_EQ(fake->pushed, 0) << c.what;
      EXPECT_EQ(fake->current, nullptr) << c.what;
    }
    EXPECT_EQ(fake->unregistered, c.unregistered) << c.what;
    EXPECT_EQ(fake->pushed, 0) << c.what;
  }
  EXPECT_TRUE(PushCudaContext(kReaderContext));
  EXPECT_EQ(fake->current, kReaderContext);
  EXPECT_TRUE(PopCudaContext());
  EXPECT_EQ(fake->current, nullptr);
  EXPECT_FALSE(PopCudaContext());
}

}  // namespace
}  // namespace zetrender
