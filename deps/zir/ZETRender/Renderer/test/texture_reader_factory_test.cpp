#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Media/TextureReader.h"
#include "Media/test/frame_test_support.h"
#include "Renderer/TextureReaderFactory.h"

namespace zetrender {
namespace {

TEST(TextureReaderFactoryTest, FallsBackToTheEngineReaderAndSelectsFormatsInOrder) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // a CUDA context without a CUDA driver: the CUDA reader declines too
  void* const cudaContexts[] = {nullptr, reinterpret_cast<void*>(0x1234)};
  for (void* cudaContext : cudaContexts)
  for (bool preferEngine : {false, true}) {
    auto reader = CreateTextureReader({rc.context(), 64, 32, cudaContext, preferEngine});
    ASSERT_NE(nullptr, reader);
    EXPECT_NE(nullptr, dynamic_cast<OryolTextureReader*>(reader.get())) << preferEngine << " " << cudaContext;
    struct Case {
      std::vector<int> requested;
      int expected;
    };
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
