// The plane object under an identity camera: the frame drawn as it is, the
// fixed rotation and the frames' content rotation and still-image flip
// against OpenCV's rotate and flip, alpha blending over earlier content,
// and the refused external-image frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/gtc/constants.hpp>
#include <opencv2/core.hpp>

#include "Base/MediaTexture.h"
#include "Media/private/gl.h"
#include "RenderObject/PlaneRenderObject.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Each drawing test uploads a synthetic RGBA frame through a RenderContext, hands it to a
// PlaneRenderObject, draws into a target of the same size and compares the bytes read back with a
// picture computed on the CPU. Source and target share this one size, so pixels map one to one
// onto texels and a tolerance of one level is enough. Being square, the frame also keeps its
// dimensions under quarter turns. The matrix test needs no GL context, and the last test stops at
// the upload, which must fail.
constexpr int kSize = 32;

// Every pixel its own colour: red by column, green by row, blue mixed.
std::shared_ptr<AVFrame> GradientFrame(int w, int h, uint8_t alpha = 255) {
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; y++) {
    // Rows are found through linesize because the stride may be wider than w * 4 bytes.
    uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < w; x++) {
      // Dividing by w - 1 makes the last column reach exactly 255, so w and h must be at least 2.
      // With w = 32, column 1 gives 255 / 31 = 8.
      row[4 * x + 0] = uint8_t(x * 255 / (w - 1));
      row[4 * x + 1] = uint8_t(y * 255 / (h - 1));
      // Blue wraps at 256, so it jumps between neighbours where red and green only ramp: x = 5, y
      // = 2 gives 185 + 182 = 367, stored as 111.
      row[4 * x + 2] = uint8_t((x * 37 + y * 91) % 256);
      row[4 * x + 3] = alpha;
    }
  }
  return f;
}

cv::Mat AsMat(const AVFrame* f) {
  cv::Mat m(f->height, f->width, CV_8UC4);
  // Copying row by row drops the stride padding, and the Mat owns its pixels independently of the
  // frame.
  for (int y = 0; y < f->height; y++) std::memcpy(m.ptr(y), f->data[0] + y * f->linesize[0], size_t(f->width) * 4);
  return m;
}

int MaxDiff(const std::vector<uint8_t>& drawn, const cv::Mat& expected) {
  int worst = 0;
  for (int y = 0; y < expected.rows; y++) {
    for (int x = 0; x < expected.cols * 4; x++) {
      // The read-back is taken as tightly packed, cols * 4 bytes per row, so it must hold at least
      // rows * cols * 4 bytes. The maximum is kept rather than a mean so that a single wrong byte
      // shows.
      worst = std::max(worst, std::abs(int(drawn[size_t(y) * expected.cols * 4 + x]) - int(expected.ptr(y)[x])));
    }
  }
  return worst;
}

glm::vec2 TurnTexCoord(const glm::mat4& m, float u, float v) {
  // The fourth component is 1 so that the matrix's translation, which a turn about (0.5, 0.5)
  // needs, takes effect.
  const glm::vec4 t = m * glm::vec4(u, v, 0.0f, 1.0f);
  return {t.x, t.y};
}

TEST(PlaneRenderObjectTest, RotationMatrixTurnsCoordinatesAboutTheCentre) {
  const glm::mat4 quarter = PlaneRotationTexMatrix(1.5707964f);
  // Relative to the centre, (1, 0.5) is the offset (0.5, 0); the quarter turn takes it to (0,
  // -0.5), which is (0.5, 0) in texture coordinates. The second point fixes the sense of the turn,
  // since (0, 0.5) must go to (0.5, 0).
  const glm::vec2 a = TurnTexCoord(quarter, 1.0f, 0.5f);
  const glm::vec2 b = TurnTexCoord(quarter, 0.5f, 1.0f);
  EXPECT_NEAR(a.x, 0.5f, 1e-6f);
  EXPECT_NEAR(a.y, 0.0f, 1e-6f);
  EXPECT_NEAR(b.x, 1.0f, 1e-6f);
  EXPECT_NEAR(b.y, 0.5f, 1e-6f);
  const glm::vec2 still = TurnTexCoord(PlaneRotationTexMatrix(0.0f), 0.25f, 0.75f);
  EXPECT_NEAR(still.x, 0.25f, 1e-6f);
  EXPECT_NEAR(still.y, 0.75f, 1e-6f);
}

TEST(PlaneRenderObjectTest, DrawsTheFrameTurnedAndFlippedLikeOpenCv) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto source = GradientFrame(kSize, kSize);
  const cv::Mat in = AsMat(source.get());

  // Both helpers write to a fresh Mat, so the shared input stays intact for the other cases.
  auto rotated = [](const cv::Mat& m, int code) {
    cv::Mat out;
    cv::rotate(m, out, code);
    return out;
  };
  auto flipped = [](const cv::Mat& m) {
    cv::Mat out;
    cv::flip(m, out, 0);
    return out;
  };
  // rows as read back (GL's bottom row first) are the frame's rows
  struct Case {
    const char* name;
    float planeRotation;
    float contentRotation;
    bool still;
    cv::Mat expected;
  };
  // The plane's rotation is in radians and the content rotation in degrees, and equal quarter
  // turns go opposite ways. The last case pins the order of the two content steps: flipping before
  // the turn differs by a half turn from flipping after it.
  const Case cases[] = {
      {"as is", 0.0f, 0.0f, false, in},
      {"plane 90", 1.5707964f, 0.0f, false, rotated(in, cv::ROTATE_90_CLOCKWISE)},
      {"content 90", 0.0f, 90.0f, false, rotated(in, cv::ROTATE_90_COUNTERCLOCKWISE)},
      {"still", 0.0f, 0.0f, true, flipped(in)},
      {"content 90 then still", 0.0f, 90.0f, true, rotated(flipped(in), cv::ROTATE_90_COUNTERCLOCKWISE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plane = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, "PlaneRenderObject");
    plane->SetPlaneRotation(c.planeRotation);
    ASSERT_EQ(plane->Init(rc.context()), 0);
    auto frame = test::MakeTestFrame(rc, {source});
    // Rotation and still flag belong to the frame's texture, so they are set before
    // UpdateMediaTextures passes it to the plane.
    frame.group->GetTextureList()[0]->SetRotation(c.contentRotation);
    frame.group->GetTextureList()[0]->SetImageSourceFlag(c.still);
    ASSERT_TRUE(plane->UpdateMediaTextures(frame.data(), 0));
    EXPECT_LE(MaxDiff(test::DrawAndRead(rc, *plane, kSize, kSize), c.expected), 1);
  }
}

TEST(PlaneRenderObjectTest, HalfTransparentFrameBlendsOverEarlierContent) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto plane = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, "PlaneRenderObject");
  ASSERT_EQ(plane->Init(rc.context()), 0);
  const uint8_t alpha = 96;
  auto source = GradientFrame(kSize, kSize, alpha);
  auto frame = test::MakeTestFrame(rc, {source});
  frame.group->GetTextureList()[0]->SetImageSourceFlag(false);
  ASSERT_TRUE(plane->UpdateMediaTextures(frame.data(), 0));
  // DrawAndRead clears to (1, 0, 1, 1) first
  const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *plane, kSize, kSize);
  // Colour and alpha use the same blend factors. With alpha 96, a is about 0.376: red 0 over the
  // cleared 1.0 gives 0.624, or 159, and alpha gives 0.376 * 0.376 + 0.624 = 0.765, or 195.
  const double a = alpha / 255.0;
  const double under[4] = {1.0, 0.0, 1.0, 1.0};
  int worst = 0;
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      for (int ch = 0; ch < 4; ch++) {
        const double src = source->data[0][y * source->linesize[0] + 4 * x + ch] / 255.0;
        const double out = src * a + under[ch] * (1.0 - a);
        const int d = std::abs(int(drawn[(size_t(y) * kSize + x) * 4 + ch]) - int(std::lround(out * 255.0)));
        worst = std::max(worst, d);
      }
    }
  }
  EXPECT_LE(worst, 1);
}

TEST(PlaneRenderObjectTest, ExternalImageFramesAreRefused) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto plane = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, "PlaneRenderObject");
  ASSERT_EQ(plane->Init(rc.context()), 0);
  GLuint name = 0;
  glGenTextures(1, &name);
  std::vector<std::unique_ptr<STex>> planes;
  planes.emplace_back(new STex(name, 4, 0));
  // The frame's format is RGBA, yet the message expected below names OES, so the pixel format
  // alone does not decide the refusal.
  auto external = std::make_shared<TextureFrame>(std::move(planes), 16, 8, RGBA, 0, 0, false, true);
  auto oes = std::make_shared<MediaTexture>(rc.gfx(), 16, 8, external, Oryol::Id::InvalidId());
  auto group = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, std::vector<std::shared_ptr<MediaTexture>>{oes});
  // Capture must begin before the call, since the message is written to stderr while the upload is
  // being refused.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(plane->UpdateMediaTextures(group->GetSingleFrameTexture(), 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "current render object PlaneRenderObject not support texture frame format: OES"),
            std::string::npos);
  glDeleteTextures(1, &name);
}

}  // namespace
}  // namespace zetrender
