// The processor's optical-flow stitch against the objects' programs: the
// flat panorama and a view of the sphere from inside it, drawn by OpenGL
// and stitched on the processor from the same decoded frame of the
// camera generator and the same maps (the object's own stitcher's, stitched
// once for both; scripted ones with strong fusion and colour gains), and
// compared plane by plane as the export's read-back stores the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/FlowCpuStitcher.h"
#include "RenderObject/Fisheye/test/flow_stitch_test_support.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Y, U and V planes (U, V of 2 x 2 blocks).
struct Planes {
  cv::Mat y, u, v;
};

// The planes of a GL read-back (bottom row first) as the export's reader
// stores them: BT.601 video range, each block's chroma the mean of its
// four pixels'.
Planes PlanesOfReadBack(const std::vector<uint8_t>& rgba, int w, int h) {
  Planes p{cv::Mat(h, w, CV_32F), cv::Mat(h / 2, w / 2, CV_32F, cv::Scalar(0)),
           cv::Mat(h / 2, w / 2, CV_32F, cv::Scalar(0))};
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint8_t* c = &rgba[(size_t(h - 1 - y) * w + x) * 4];
      const float r = c[0], g = c[1], b = c[2];
      p.y.at<float>(y, x) = 16.0f + (65.481f * r + 128.553f * g + 24.966f * b) / 255.0f;
      if (y / 2 < h / 2 && x / 2 < w / 2) {
        p.u.at<float>(y / 2, x / 2) += 0.25f * (128.0f + (-37.797f * r - 74.203f * g + 112.0f * b) / 255.0f);
        p.v.at<float>(y / 2, x / 2) += 0.25f * (128.0f + (112.0f * r - 93.786f * g - 18.214f * b) / 255.0f);
      }
    }
  }
  return p;
}

Planes PlanesOf(const AVFrame& f) {
  Planes p;
  cv::Mat(f.height, f.width, CV_8U, f.data[0], size_t(f.linesize[0])).convertTo(p.y, CV_32F);
  cv::Mat(f.height / 2, f.width / 2, CV_8U, f.data[1], size_t(f.linesize[1])).convertTo(p.u, CV_32F);
  cv::Mat(f.height / 2, f.width / 2, CV_8U, f.data[2], size_t(f.linesize[2])).convertTo(p.v, CV_32F);
  return p;
}

// PSNR (8-bit peak) of the pixels `mask` keeps.
double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat()) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  d = d.mul(d);
  const double mse = mask.empty() ? cv::mean(d)[0] : cv::mean(d, mask)[0];
  return mse <= 1e-10 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The camera generator's first frame of the round-trip fixture, in
// `format` (video range).
std::shared_ptr<AVFrame> GeneratedFrame(const test::Footage& f, int format) {
  const cv::Mat bgr = korv::FisheyeRenderer(f.rig).Render(f.scene, korv::FrameOrientation(f.truth, 0));
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return test::SwsFromRgba(rgba.data, rgba.cols, rgba.rows, format, AVCOL_RANGE_MPEG);
}

struct Compared {
  double y, u, v;
  cv::Point2d shift;
};

Compared Compare(const Planes& gl, const AVFrame& cpu, const cv::Mat& mask = cv::Mat()) {
  const Planes p = PlanesOf(cpu);
  cv::Mat chromaMask;
  if (!mask.empty()) cv::resize(mask, chromaMask, p.u.size(), 0, 0, cv::INTER_NEAREST);
  return {Psnr(gl.y, p.y, mask), Psnr(gl.u, p.u, chromaMask), Psnr(gl.v, p.v, chromaMask),
          cv::phaseCorrelate(gl.y, p.y)};
}

std::shared_ptr<AVFrame> Output(int w, int h) { return kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32); }

FisheyeRenderParams FlowParams(const test::Footage& f, int stabilizerMode) {
  FisheyeRenderParams params;
  params.fisheyeModel = f.model;
  params.stabilizerMode = uint8_t(stabilizerMode);
  params.accelerationFlags = 0;
  return params;
}

test::flow::Maps ScriptedMaps(uint32_t seed) {
  using namespace test::flow;
  Maps maps;
  maps.uv = ScriptedUvMap(200, 100, seed);
  maps.alpha = ScriptedAlphaMap(200, 100, seed + 1);
  maps.leftFusion = ScriptedFusionMap(200, 100, seed + 2);
  maps.rightFusion = ScriptedFusionMap(200, 100, seed + 3);
  return maps;
}

const glm::mat4 kTurn = glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::normalize(glm::vec3(1, 0.2f, 0.1f)));

TEST(FlowCpuStitcherTest, FlatPanoramaIsTheProgramsPicture) {
  test::Footage f;
  std::string error;
  ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 768, h = 384;
  struct Case {
    const char* name;
    int format;
    bool scripted, colorAdjust, turned;
  };
  const Case cases[] = {
      {"stitcher's maps, NV12", AV_PIX_FMT_NV12, false, false, false},
      {"stitcher's maps, YUV 4:2:0, turned", AV_PIX_FMT_YUV420P, false, false, true},
      {"scripted maps with fusion gains, turned", AV_PIX_FMT_NV12, true, false, true},
      {"scripted maps with fusion and colour gains", AV_PIX_FMT_YUV420P, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(FlowParams(f, 0));
    pano->SetDynamicStitchType(2);
    pano->SetColorAdjustEnable(c.colorAdjust);
    if (c.turned) pano->SetOrientationMatrix(kTurn);
    ASSERT_EQ(pano->Init(rc.context()), 0);
    auto cpu = FlowCpuStitcher::ForObject(*pano, w, h);
    ASSERT_TRUE(cpu);
    const std::shared_ptr<AVFrame> decoded = GeneratedFrame(f, c.format);
    test::TestFrame frame = test::MakeTestFrame(rc, {decoded});
    // scripted maps come first, before those the stitcher adds, and are drawn
    if (c.scripted) ScriptedMaps(40 + uint32_t(c.colorAdjust)).AttachTo(*frame.data());
    ASSERT_TRUE(cpu->UpdateMaps(*pano, frame.data(), 0.0));
    ASSERT_TRUE(cpu->UpdateTurn(*pano));
    EXPECT_EQ(c.scripted, cpu->HasGains());
    auto out = Output(w, h);
    ASSERT_TRUE(cpu->Stitch(*decoded, *out));

    // OpenGL draws the same frame from the maps it already carries: not
    // stitched again (the driver would have moved on to the later time)
    ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 33.0));
    EXPECT_EQ(0.0, pano->GetStitcher()->GetImpl().GetLastSourceTime());
    Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
    const Planes gl = PlanesOfReadBack(test::two_lens::DrawSeenBy(rc, *pano, camera, w, h), w, h);
    const Compared d = Compare(gl, *out);
    std::printf("%s: Y %.2f dB, U %.2f dB, V %.2f dB, shift %+.3f %+.3f\n", c.name, d.y, d.u, d.v, d.shift.x,
                d.shift.y);
    EXPECT_GE(d.y, 42.0);
    EXPECT_GE(d.u, 42.0);
    EXPECT_GE(d.v, 42.0);
    EXPECT_LT(std::hypot(d.shift.x, d.shift.y), 0.05);
  }
}

// One stitcher turned to and fro gives each turn the bytes a stitcher new
// to it gives (it keeps the nodes' map addresses while the turn stays).
TEST(FlowCpuStitcherTest, ATurnBackAndForthGivesEachTurnsOwnPicture) {
  test::Footage f;
  std::string error;
  ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 384, h = 192;
  auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(FlowParams(f, 0));
  pano->SetDynamicStitchType(2);
  ASSERT_EQ(pano->Init(rc.context()), 0);
  const std::shared_ptr<AVFrame> decoded = GeneratedFrame(f, AV_PIX_FMT_YUV420P);
  test::TestFrame frame = test::MakeTestFrame(rc, {decoded});
  ScriptedMaps(52).AttachTo(*frame.data());
  const auto stitched = [&](FlowCpuStitcher& cpu, const glm::mat3& turn) {
    cpu.SetTurn(turn);
    auto out = Output(w, h);
    EXPECT_TRUE(cpu.Stitch(*decoded, *out));
    const Planes p = PlanesOf(*out);
    return std::vector<cv::Mat>{p.y, p.u, p.v};
  };
  const auto same = [](const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
    for (size_t k = 0; k < 3; k++)
      if (cv::norm(a[k], b[k], cv::NORM_INF) != 0.0) return false;
    return true;
  };
  auto cpu = FlowCpuStitcher::ForObject(*pano, w, h);
  ASSERT_TRUE(cpu);
  ASSERT_TRUE(cpu->UpdateMaps(*pano, frame.data(), 0.0));
  const glm::mat3 a(1.0f), b(kTurn);
  const auto first = stitched(*cpu, a), turned = stitched(*cpu, b), back = stitched(*cpu, a);
  auto fresh = FlowCpuStitcher::ForObject(*pano, w, h);
  ASSERT_TRUE(fresh->TakeMaps(*pano, *frame.data()));
  EXPECT_TRUE(same(turned, stitched(*fresh, b)));
  EXPECT_TRUE(same(first, back));
  EXPECT_FALSE(same(first, turned)) << "the turn moves the picture";
}

// A perspective view of the sphere from its centre and from behind it,
// looking across the seam and towards a pole, the sphere turned.
TEST(FlowCpuStitcherTest, ViewFromInsideIsTheProgramsPicture) {
  test::Footage f;
  std::string error;
  ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 320, h = 180;
  struct Case {
    const char* name;
    glm::vec3 axis;
    float degrees, behind;
    bool turned, scripted;
  };
  const Case cases[] = {
      {"across the seam from the centre", {0, 1, 0}, 90.0f, 0.0f, false, false},
      {"towards the pole from behind, turned", {1, 0, 0}, 50.0f, 0.6f, true, false},
      {"scripted maps with fusion gains, from behind", {0, 1, 0}, -30.0f, 0.5f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sphere = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(FlowParams(f, 0));
    sphere->SetDynamicStitchType(2);
    if (c.turned) sphere->SetOrientationMatrix(kTurn);
    ASSERT_EQ(sphere->Init(rc.context()), 0);
    Oryol::PerspectiveCamera camera(glm::radians(80.0f), float(w) / float(h), "PerspectiveCamera", glm::vec3(0, 1, 0));
    camera.ResetTransform(glm::rotate(glm::mat4(1.0f), glm::radians(c.degrees), c.axis) *
                          glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, c.behind)));
    camera.UpdateMatrix();
    auto cpu = FlowCpuStitcher::ForView(*sphere, w, h);
    ASSERT_TRUE(cpu);
    ASSERT_TRUE(
        cpu->SetView(glm::inverse(sphere->GetWorldMatrix()) * camera.GetWorldMatrix(), camera.ProjectionMatrix()));
    const std::shared_ptr<AVFrame> decoded = GeneratedFrame(f, AV_PIX_FMT_NV12);
    test::TestFrame frame = test::MakeTestFrame(rc, {decoded});
    if (c.scripted) ScriptedMaps(70).AttachTo(*frame.data());
    ASSERT_TRUE(cpu->UpdateMaps(*sphere, frame.data(), 0.0));
    ASSERT_TRUE(cpu->UpdateTurn(*sphere));
    auto out = Output(w, h);
    ASSERT_TRUE(cpu->Stitch(*decoded, *out));

    ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 33.0));
    EXPECT_EQ(0.0, sphere->GetStitcher()->GetImpl().GetLastSourceTime());
    const Planes gl = PlanesOfReadBack(test::two_lens::DrawSeenBy(rc, *sphere, camera, w, h), w, h);
    const Compared d = Compare(gl, *out);
    std::printf("view %s: Y %.2f dB, U %.2f dB, V %.2f dB, shift %+.3f %+.3f\n", c.name, d.y, d.u, d.v, d.shift.x,
                d.shift.y);
    EXPECT_GE(d.y, 42.0);
    EXPECT_GE(d.u, 42.0);
    EXPECT_GE(d.v, 42.0);
    EXPECT_LT(std::hypot(d.shift.x, d.shift.y), 0.05);
  }
  // a camera outside the sphere is refused
  auto sphere = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(FlowParams(f, 0));
  auto cpu = FlowCpuStitcher::ForView(*sphere, w, h);
  EXPECT_FALSE(cpu->SetView(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 1.5f)), glm::mat4(1.0f)));
  EXPECT_FALSE(FlowCpuStitcher::ForObject(*sphere, w, h));
  EXPECT_FALSE(
      FlowCpuStitcher::ForView(*std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(FlowParams(f, 0)), w, h));
}

}  // namespace
}  // namespace zetrender
