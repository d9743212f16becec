/*
 * Checks that the reader factory falls back to the engine reader when a CUDA context is given but
 * cannot be used, and that an offscreen render then still delivers NV12 pixels. Both tests need a
 * valid render context first and stop there without one.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/TextureReader.h"
#include "Media/test/frame_test_support.h"
#include "Renderer/OffscreenRender.h"
#include "Renderer/TextureReaderFactory.h"
#include "Renderer/test/renderer_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

TEST(TextureReaderFactoryTest, FallsBackToTheEngineReaderAndSelectsFormatsInOrder) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // a CUDA context without a CUDA driver: the CUDA reader declines too
  void* const cudaContexts[] = {nullptr, reinterpret_cast<void*>(0x1234)};
  // Two contexts times two preferences give four runs, each expected to end with the same reader
  // type. The value 0x1234 is only a non-null marker and points to no real context.
  for (void* cudaContext : cudaContexts)
  for (bool preferEngine : {false, true}) {
    auto reader = CreateTextureReader({rc.context(), 64, 32, cudaContext, preferEngine});
    ASSERT_NE(nullptr, reader);
    EXPECT_NE(nullptr, dynamic_cast<OryolTextureReader*>(reader.get())) << preferEngine << " " << cudaContext;
    struct Case {
      std::vector<int> requested;
      int expected;
    };
    // The first requested format that the reader supports wins, so {BGRA, RGBA} skips BGRA and
    // yields RGBA. A list without a supported format, the empty one included, gives -1.
    for (const Case& c : {Case{{AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}, AV_PIX_FMT_NV12},
                          Case{{AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}, AV_PIX_FMT_YUV420P},
                          Case{{AV_PIX_FMT_RGBA}, AV_PIX_FMT_RGBA},
                          Case{{AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA}, AV_PIX_FMT_RGBA},
                          Case{{AV_PIX_FMT_BGRA}, -1}, Case{{}, -1}}) {
      EXPECT_EQ(c.expected, SelectPixelFormat(*reader, c.requested));
    }
  }
}

}  // namespace
}  // namespace zetrender

namespace zetrender {
namespace {

// Export hands its CUDA context to the offscreen renderer; without a driver
// it renders and reads back through the engine reader, NV12 included.
TEST(TextureReaderFactoryTest, OffscreenRenderWithACudaContextReadsBackThroughTheEngine) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  OffscreenRender render(64, 32, true);
  render.SetRootRenderModel(std::make_shared<test::RecordingModel>());
  render.Init(rc.context(), reinterpret_cast<void*>(0x1234));
  EXPECT_NE(nullptr, dynamic_cast<OryolTextureReader*>(render.GetTextureReader()));
  // CUDA is requested first but the engine reader cannot deliver it, so the second choice is
  // taken.
  EXPECT_EQ(AV_PIX_FMT_NV12, render.ResolvePixelFormat({AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12}));
  render.SetClearColor(1, 1, 1, 1);
  auto frame = kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 0);
  // In full range, white has luma 255; limited range would give 235 and break the checks below.
  frame->color_range = AVCOL_RANGE_JPEG;
  auto sample = std::make_shared<kor::MediaSample>(frame);
  ASSERT_TRUE(render.RenderToSample(sample));
  EXPECT_EQ(255, frame->data[0][0]);
  // Row 31, column 63 is the last luma pixel of 64x32. Rows are linesize bytes apart, which may
  // exceed the width.
  EXPECT_EQ(255, frame->data[0][31 * frame->linesize[0] + 63]);
  // White has no colour, so both interleaved chroma bytes sit at the midpoint 128.
  EXPECT_EQ(128, frame->data[1][0]);
  EXPECT_EQ(128, frame->data[1][1]);
  render.Deinit();
}

}  // namespace
}  // namespace zetrender
