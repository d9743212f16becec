// The processor stitchers' eight-pixel (AVX2) rows against their scalar
// ones, the lens model's and the optical-flow one's: the same bytes for
// every pixel, across the seam band and where the lens coordinates leave
// the frame and are clamped to its edge texels.

#include <cstring>
#include <random>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "RenderObject/Fisheye/FlowCpuStitcher.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/Fisheye/private/TwoLensRows.h"
#include "RenderObject/Fisheye/test/flow_stitch_test_support.h"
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

// The samples of two YUV 4:2:0 pictures that differ, the first few named.
int DifferingSamples(const AVFrame& scalar, const AVFrame& vector) {
  int differing = 0;
  for (int p = 0; p < 3; p++) {
    const int w = p == 0 ? scalar.width : (scalar.width + 1) / 2, h = p == 0 ? scalar.height : (scalar.height + 1) / 2;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        const uint8_t a = scalar.data[p][y * scalar.linesize[p] + x];
        const uint8_t b = vector.data[p][y * vector.linesize[p] + x];
        if (a != b && ++differing <= 5) {
          ADD_FAILURE() << "plane " << p << " (" << x << ", " << y << "): " << int(a) << " vs " << int(b);
        }
      }
    }
  }
  return differing;
}

// That the grid's nodes cross the seam band and that some look up outside
// the frame (lens coordinates `first` and `second` of each node).
template <class Node>
void ExpectSeamAndOutside(const std::vector<Node>& nodes, glm::vec2 Node::*first, glm::vec2 Node::*second) {
  bool seam = false, outside = false;
  for (const Node& node : nodes) {
    seam = seam || (node.alpha > 0.0f && node.alpha < 1.0f);
    for (const glm::vec2& t : {node.*first, node.*second}) outside = outside || t.x < 0 || t.x > 1 || t.y < 0 || t.y > 1;
  }
  EXPECT_TRUE(seam);
  EXPECT_TRUE(outside);
}

// The samples in which a stitcher's scalar and vector rows differ on a
// random frame of `format`.
template <class Stitcher>
int ScalarAgainstVector(const Stitcher& stitcher, int format, int width, int height, uint32_t seed) {
  const auto in = RandomFrame(format, 2 * lens::kLens, lens::kLens, seed);
  const auto scalar = Output(width, height, 0x00), vector = Output(width, height, 0xFF);
  two_lens::SetVectorRowsAllowed(false);
  EXPECT_TRUE(stitcher.Stitch(*in, *scalar));
  two_lens::SetVectorRowsAllowed(true);
  EXPECT_TRUE(stitcher.Stitch(*in, *vector));
  return DifferingSamples(*scalar, *vector);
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
  ExpectSeamAndOutside(stitcher.Nodes(), &TwoLensCpuStitcher::Node::t1, &TwoLensCpuStitcher::Node::t2);
  EXPECT_EQ(ScalarAgainstVector(stitcher, c.format, c.width, c.height, 7), 0);
}

// An odd size whose last cell is not a multiple of eight pixels, and one
// of whole wide cells.
INSTANTIATE_TEST_SUITE_P(Frames, TwoLensRowsTest,
                         ::testing::Values(RowsCase{"Nv12Narrowing", AV_PIX_FMT_NV12, true, true, 203, 101, 16},
                                           RowsCase{"Yuv420pWideCells", AV_PIX_FMT_YUV420P, false, false, 256, 128, 32},
                                           RowsCase{"Yuv420pNarrowing", AV_PIX_FMT_YUV420P, true, true, 203, 101, 16}),
                         [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// The optical-flow stitcher's rows, flat and seen from inside the sphere:
// maps without gains (the rows' road, not the pixel-by-pixel one), a seam
// band, and a look-up that leaves the frame in the upper rows of the map.
TEST_F(TwoLensRowsTest, FlowVectorRowsGiveTheScalarRowsBytes) {
  if (!two_lens::VectorRows()) GTEST_SKIP() << "the processor has no AVX2";
  using namespace test::flow;
  Maps maps;
  maps.uv = ScriptedUvMap(200, 100, 11);
  maps.alpha = ScriptedAlphaMap(200, 100, 12);
  maps.leftFusion = maps.rightFusion = ConstantMap(1, 1, 4, glm::vec4(1.0f));
  for (int j = 0; j < 40; j++) {
    for (int i = 0; i < maps.uv.width; i++) {
      float* t = &maps.uv.texels[size_t(j * maps.uv.width + i) * 4];
      t[1] -= 0.015f * float(40 - j);
      t[3] -= 0.015f * float(40 - j);
    }
  }
  auto frame = std::make_shared<FrameTextureData>();
  maps.AttachTo(*frame);
  const glm::mat3 turn(glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));

  struct Case {
    const char* name;
    int format;
    bool view;
    int width, height, cell;
  };
  const Case cases[] = {
      {"flat, NV12, an odd size", AV_PIX_FMT_NV12, false, 203, 101, 8},
      {"flat, YUV 4:2:0, wide cells", AV_PIX_FMT_YUV420P, false, 256, 128, 16},
      {"view from behind the centre, NV12", AV_PIX_FMT_NV12, true, 190, 107, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FlowCpuStitcher> stitcher =
        c.view ? std::make_unique<FlowCpuStitcher>(1.0f, 64, 32, c.width, c.height, c.cell)
               : std::make_unique<FlowCpuStitcher>(c.width, c.height, c.cell);
    if (c.view) {
      const glm::mat4 camera = glm::rotate(glm::mat4(1.0f), glm::radians(60.0f), glm::vec3(1, 0, 0)) *
                               glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.4f));
      ASSERT_TRUE(stitcher->SetView(camera, glm::perspective(glm::radians(100.0f), 16.0f / 9.0f, 0.1f, 10.0f)));
    }
    ASSERT_TRUE(stitcher->SetMaps(*frame, nullptr));
    ASSERT_FALSE(stitcher->HasGains());
    stitcher->SetTurn(turn);
    ExpectSeamAndOutside(stitcher->Nodes(), &FlowCpuStitcher::Node::l1, &FlowCpuStitcher::Node::l2);
    EXPECT_EQ(ScalarAgainstVector(*stitcher, c.format, c.width, c.height, 9), 0);
  }
}

// A run of cells walked eight at a time: the positions and the inside
// answer the scalar walks give, for runs that start and end anywhere, ends
// that leave the plane, and chroma cells without blocks (one-pixel cells
// at odd columns).
TEST_F(TwoLensRowsTest, CellSpotsOfARunAreTheScalarWalks) {
  if (!two_lens::VectorRows()) GTEST_SKIP() << "the processor has no AVX2";
  const int width = 203, planeW = 96, planeH = 80;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> inPlane(0.1f, 0.9f), anywhere(-0.3f, 1.3f);
  int insideRuns = 0, outsideRuns = 0, emptyCells = 0;
  for (const int cell : {8, 1}) {
    const std::vector<two_lens::CellSpan> spans = two_lens::CellSpans(two_lens::NodePositions(width, cell));
    const int cells = int(spans.size());
    for (const bool chroma : {false, true}) {
      const two_lens::CellWalks walks = chroma ? two_lens::ChromaWalks(spans) : two_lens::LumaWalks(spans);
      for (int trial = 0; trial < 100; trial++) {
        // node columns within the plane, but for every fourth trial's
        std::vector<float> x(size_t(cells) + 9), y(x.size());
        const bool leaves = trial % 4 == 3;
        for (size_t c = 0; c < x.size(); c++) {
          x[c] = leaves ? anywhere(random) : inPlane(random);
          y[c] = inPlane(random);
        }
        const int first = int(random() % uint32_t(cells));
        const int end = first + 1 + int(random() % uint32_t(std::min(cells - first, 40)));
        std::vector<int32_t> sx(size_t(width) + 16, -1), sy(sx), vx(sx), vy(sx);
        two_lens::SetVectorRowsAllowed(false);
        const bool scalarInside =
            two_lens::CellSpots(x.data(), y.data(), walks, first, end, planeW, planeH, sx.data(), sy.data());
        two_lens::SetVectorRowsAllowed(true);
        const bool vectorInside =
            two_lens::CellSpots(x.data(), y.data(), walks, first, end, planeW, planeH, vx.data(), vy.data());
        ASSERT_EQ(scalarInside, vectorInside) << "cells " << first << " .. " << end;
        // every position of the run's cells (the vector form may write up
        // to 7 past a cell's end, where the next cell's or nothing is)
        for (int c = first; c < end; c++) {
          emptyCells += walks.count[size_t(c)] == 0;
          for (int i = 0; i < walks.count[size_t(c)]; i++) {
            const size_t at = size_t(walks.at[size_t(c)] + i);
            ASSERT_EQ(sx[at], vx[at]) << "cell " << c << " position " << i;
            ASSERT_EQ(sy[at], vy[at]) << "cell " << c << " position " << i;
          }
        }
        (scalarInside ? insideRuns : outsideRuns)++;
      }
    }
  }
  EXPECT_GT(insideRuns, 40);
  EXPECT_GT(outsideRuns, 40);
  EXPECT_GT(emptyCells, 0);
}

}  // namespace
}  // namespace zetrender
