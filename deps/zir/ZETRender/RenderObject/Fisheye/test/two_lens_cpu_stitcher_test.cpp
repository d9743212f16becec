// The processor stitcher's eight-pixel (AVX2) rows against its scalar ones:
// the same bytes for every pixel, across the seam band and where the lens
// coordinates leave the frame and are clamped to its edge texels.

#include <cstring>
#include <random>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/Fisheye/private/TwoLensRows.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

namespace lens = test::two_lens;

// A frame of random samples, rows without spare bytes.
std::shared_ptr<AVFrame> RandomFrame(int format, int width, int height, uint32_t seed) {
  auto frame = kor::NewVideoAVFrame(width, height, format, 1);
  std::mt19937 random(seed);
  const int planes = format == AV_PIX_FMT_NV12 ? 2 : 3;
  for (int p = 0; p < planes; p++) {
    const int rows = p == 0 ? height : (height + 1) / 2;
    for (int i = 0; i < frame->linesize[p] * rows; i++) frame->data[p][i] = uint8_t(random());
  }
  return frame;
}

std::shared_ptr<AVFrame> Output(int width, int height, uint8_t fill) {
  auto frame = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < 3; p++) {
    std::memset(frame->data[p], fill, size_t(frame->linesize[p]) * size_t(p == 0 ? height : (height + 1) / 2));
  }
  return frame;
}

struct RowsCase {
  const char* name;
  int format;
  bool narrowing;
  bool perNode;  // a rotation per grid node, else one for all
  int width, height, cell;
};
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class TwoLensRowsTest : public ::testing::TestWithParam<RowsCase> {
 protected:
  void TearDown() override { two_lens::SetVectorRowsAllowed(true); }
};

TEST_P(TwoLensRowsTest, VectorRowsGiveTheScalarRowsBytes) {
  if (!two_lens::VectorRows()) GTEST_SKIP() << "the processor has no AVX2";
  const RowsCase c = GetParam();
  auto model = lens::Model(20, c.narrowing);
  // lens circles past the frame's edges: rows of clamped samples
  for (auto& image : model->imageModels) image.radius = lens::kLens / 2.0f + 6.0f;
  TwoLensCpuStitcher stitcher(*model, c.narrowing, c.width, c.height, c.cell);
  const glm::mat3 orientation(glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0.3f, 1.0f, 0.2f)));
  std::vector<glm::mat3> rotations(c.perNode ? stitcher.NodeDirections().size() : 1);
  for (size_t n = 0; n < rotations.size(); n++) {
    rotations[n] = glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(0.01f * float(n % 400)), glm::vec3(1, 0, 0)));
  }
  stitcher.SetTurn(orientation, rotations);

  // the grid crosses the seam band and leaves the frame
  bool seam = false, outside = false;
  for (const auto& node : stitcher.Nodes()) {
    seam = seam || (node.alpha > 0.0f && node.alpha < 1.0f);
    for (const glm::vec2& t : {node.t1, node.t2}) outside = outside || t.x < 0 || t.x > 1 || t.y < 0 || t.y > 1;
  }
  ASSERT_TRUE(seam);
  ASSERT_TRUE(outside);

  const auto in = RandomFrame(c.format, 2 * lens::kLens, lens::kLens, 7);
  const auto scalar = Output(c.width, c.height, 0x00), vector = Output(c.width, c.height, 0xFF);
  two_lens::SetVectorRowsAllowed(false);
  ASSERT_TRUE(stitcher.Stitch(*in, *scalar));
  two_lens::SetVectorRowsAllowed(true);
  ASSERT_TRUE(stitcher.Stitch(*in, *vector));

  int differing = 0;
  for (int p = 0; p < 3; p++) {
    const int w = p == 0 ? c.width : (c.width + 1) / 2, h = p == 0 ? c.height : (c.height + 1) / 2;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        const uint8_t a = scalar->data[p][y * scalar->linesize[p] + x];
        const uint8_t b = vector->data[p][y * vector->linesize[p] + x];
        if (a != b && ++differing <= 5) {
          ADD_FAILURE() << "plane " << p << " (" << x << ", " << y << "): " << int(a) << " vs " << int(b);
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// An odd size whose last cell is not a multiple of eight pixels, and one
// of whole wide cells.
INSTANTIATE_TEST_SUITE_P(Frames, TwoLensRowsTest,
                         ::testing::Values(RowsCase{"Nv12Narrowing", AV_PIX_FMT_NV12, true, true, 203, 101, 16},
                                           RowsCase{"Yuv420pWideCells", AV_PIX_FMT_YUV420P, false, false, 256, 128, 32},
                                           RowsCase{"Yuv420pNarrowing", AV_PIX_FMT_YUV420P, true, true, 203, 101, 16}),
                         [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrender
