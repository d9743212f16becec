// The processor stitcher's picture: a frame the camera generator films
// through the fixture's rig, as the video-range YUV 4:2:0 frame a decoder
// gives, stitched on the processor into the flat panorama and into a
// perspective view from inside the sphere, against the generator's truth
// and against the same frame drawn by OpenGL. Luma and chroma are scored
// apart: a chroma plane off by half a block, the lenses swapped where a
// cell sees one lens, or the view upside down each fall far below the
// floors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/Fisheye/test/generator_footage.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

const int kPanoW = 432, kPanoH = 216;  // the lenses' own pixel density
const int kViewW = 320, kViewH = 180;

// A picture's Y, U and V planes (BT.601 video range, CV_8U), chroma at
// half size.
struct Yuv {
  cv::Mat y, u, v;
};

Yuv PlanesOf(const AVFrame& f) {
  const auto plane = [&](int p) {
    const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
    return cv::Mat(h, w, CV_8U, f.data[p], size_t(f.linesize[p])).clone();
  };
  return {plane(0), plane(1), plane(2)};
}

// The planes of a BGR picture as the export's read-back makes them: luma
// per pixel, chroma of each 2 x 2 block's mean colour.
Yuv PlanesOf(const cv::Mat& bgr) {
  Yuv out{cv::Mat(bgr.rows, bgr.cols, CV_8U), cv::Mat(bgr.rows / 2, bgr.cols / 2, CV_8U),
          cv::Mat(bgr.rows / 2, bgr.cols / 2, CV_8U)};
  const auto byte = [](double v) { return cv::saturate_cast<uint8_t>(v); };
  for (int y = 0; y < bgr.rows; y++) {
    for (int x = 0; x < bgr.cols; x++) {
      const cv::Vec3b c = bgr.at<cv::Vec3b>(y, x);
      out.y.at<uint8_t>(y, x) = byte(16 + (65.481 * c[2] + 128.553 * c[1] + 24.966 * c[0]) / 255);
    }
  }
  for (int y = 0; y < out.u.rows; y++) {
    for (int x = 0; x < out.u.cols; x++) {
      cv::Vec3d m;
      for (int k = 0; k < 4; k++) m += cv::Vec3d(bgr.at<cv::Vec3b>(2 * y + k / 2, 2 * x + k % 2)) / 4;
      out.u.at<uint8_t>(y, x) = byte(128 + (-37.797 * m[2] - 74.203 * m[1] + 112 * m[0]) / 255);
      out.v.at<uint8_t>(y, x) = byte(128 + (112 * m[2] - 93.786 * m[1] - 18.214 * m[0]) / 255);
    }
  }
  return out;
}

// A BGR picture as the frame a decoder gives, its chroma sited at the
// blocks' centres as GL samples it.
std::shared_ptr<AVFrame> I420FrameOf(const cv::Mat& bgr) {
  const Yuv planes = PlanesOf(bgr);
  auto f = kor::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_YUV420P, 32);
  const cv::Mat* src[3] = {&planes.y, &planes.u, &planes.v};
  for (int p = 0; p < 3; p++) src[p]->copyTo(cv::Mat(src[p]->size(), CV_8U, f->data[p], size_t(f->linesize[p])));
  return f;
}

// Where a chroma block has all four pixels in `mask`.
cv::Mat BlockMask(const cv::Mat& mask) {
  cv::Mat blocks;
  cv::resize(mask, blocks, cv::Size(mask.cols / 2, mask.rows / 2), 0, 0, cv::INTER_AREA);
  return blocks == 255;
}

double PlanePsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  d.convertTo(d, CV_64F);
  const double mse = cv::mean(d.mul(d), mask)[0];
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Luma and the worse chroma plane, in dB.
struct Score {
  double luma, chroma;
};
Score Compare(const Yuv& a, const Yuv& b, const cv::Mat& mask) {
  const cv::Mat blocks = BlockMask(mask);
  return {PlanePsnr(a.y, b.y, mask), std::min(PlanePsnr(a.u, b.u, blocks), PlanePsnr(a.v, b.v, blocks))};
}

std::shared_ptr<AVFrame> Stitched(const TwoLensCpuStitcher& stitcher, const AVFrame& in, int w, int h) {
  auto out = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  EXPECT_TRUE(stitcher.Stitch(in, *out));
  return out;
}

// The camera frame's directions (generator frame) of a view's pixel
// centres, row 0 the top.
cv::Mat ViewDirections(Oryol::PerspectiveCamera& camera, int w, int h) {
  const glm::mat4 inverse = glm::inverse(camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix()));
  const cv::Matx33d axes = test::GeneratorFromLensFrame();
  cv::Mat dirs(h, w, CV_32FC3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const glm::vec4 far = inverse * glm::vec4((x + 0.5f) / w * 2 - 1, 1 - (y + 0.5f) / h * 2, 1.0f, 1.0f);
      const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w);
      const cv::Vec3d g = axes * cv::Vec3d(d.x, d.y, d.z);
      dirs.at<cv::Vec3f>(y, x) = cv::Vec3f(float(g[0]), float(g[1]), float(g[2]));
    }
  }
  return dirs;
}

// Off the seam: the view pixels more than `degrees` from the plane
// between the lenses (z = 0 of the sphere frame).
cv::Mat ViewOffTheSeam(const cv::Mat& generatorDirections, double degrees) {
  const cv::Matx33d toSphere = test::GeneratorFromLensFrame().t();
  cv::Mat mask(generatorDirections.size(), CV_8U, cv::Scalar(255));
  for (int y = 0; y < mask.rows; y++) {
    for (int x = 0; x < mask.cols; x++) {
      const cv::Vec3d d = toSphere * cv::Vec3d(generatorDirections.at<cv::Vec3f>(y, x));
      if (std::fabs(std::asin(std::max(-1.0, std::min(1.0, d[2]))) * 180 / 3.14159265358979323846) <= degrees) {
        mask.at<uint8_t>(y, x) = 0;
      }
    }
  }
  return mask;
}

class TwoLensCpuPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::LoadFootage(&f, &error)) << error;
    ASSERT_TRUE(rc.IsValid());
    // The scene band-limited to the lenses' sampling: the sharp scene's
    // one-pixel lines alias differently in the frame and in the stitch.
    cv::GaussianBlur(f.scene, scene, cv::Size(0, 0), 2.5);
    frame = I420FrameOf(korv::FisheyeRenderer(f.rig).Render(scene, korv::FrameOrientation(f.truth, 0)));
    params.fisheyeModel = f.model;
    params.imageLayout = ImageLayout::HORIZONTAL_MERGED;
  }

  // The object drawn by OpenGL from the frame, seen by `camera`.
  cv::Mat DrawnByGl(SphericalRenderObject& object, Oryol::Camera& camera, int w, int h) {
    object.SetStabilizerMode(0);
    EXPECT_EQ(object.Init(rc.context()), 0);
    test::TestFrame textures = test::MakeTestFrame(rc, {frame});
    EXPECT_TRUE(object.UpdateMediaTextures(textures.data(), 0));
    return test::BgrOfReadBack(test::two_lens::DrawSeenBy(rc, object, camera, w, h), w, h);
  }

  void Report(const char* road, const Score& truth, const Score& gl) {
    std::printf("%s: against the truth luma %.2f dB, chroma %.2f dB; against OpenGL luma %.2f dB, chroma %.2f dB\n",
                road, truth.luma, truth.chroma, gl.luma, gl.chroma);
  }

  test::Footage f;
  RenderContext rc;
  cv::Mat scene;
  std::shared_ptr<AVFrame> frame;
  FisheyeRenderParams params;
};

// The floors. Against OpenGL's drawing of the same frame (here 54 to 57 dB
// in luma, 51 to 55 in chroma) a chroma plane taken half a block off
// falls to 35 to 42 dB, swapped lenses or a view upside down to 15 to 21;
// against the truth (luma 40 and 50, chroma 41.6, bounded by the frame's
// half-size chroma) the half block falls to 34 to 39.
constexpr double kTruthLuma = 37.0, kTruthChroma = 40.0, kGlLuma = 50.0, kGlChroma = 47.0;

TEST_F(TwoLensCpuPictureTest, PanoramaMatchesTheTruthAndOpenGl) {
  DoubleFishEyeStitchObject object(params);
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  const Yuv gl = PlanesOf(DrawnByGl(object, camera, kPanoW, kPanoH));

  auto stitcher = TwoLensCpuStitcher::ForObject(object, kPanoW, kPanoH);
  ASSERT_NE(stitcher, nullptr);
  ASSERT_TRUE(stitcher->UpdateTurn(object));
  const Yuv cpu = PlanesOf(*Stitched(*stitcher, *frame, kPanoW, kPanoH));

  const Yuv truth = PlanesOf(korv::ExpectedAtDirections(
      f.truth, scene, 0, test::GeneratorDirectionsOfPanorama(kPanoW, kPanoH, test::GeneratorFromLensFrame()), false));
  const cv::Mat offSeam = test::OffTheSeam(kPanoW, kPanoH, 1.0);
  const Score againstTruth = Compare(cpu, truth, offSeam);
  const Score againstGl = Compare(cpu, gl, cv::Mat(kPanoH, kPanoW, CV_8U, cv::Scalar(255)));
  Report("panorama", againstTruth, againstGl);
  EXPECT_GT(againstTruth.luma, kTruthLuma);
  EXPECT_GT(againstTruth.chroma, kTruthChroma);
  EXPECT_GT(againstGl.luma, kGlLuma);
  EXPECT_GT(againstGl.chroma, kGlChroma);
}

TEST_F(TwoLensCpuPictureTest, ViewFromInsideMatchesTheTruthAndOpenGl) {
  // Across the seam, the first lens on the left, and down towards the pole.
  DoubleFisheyeRenderObject object(params);
  Oryol::PerspectiveCamera camera(glm::radians(80.0f), float(kViewW) / kViewH, "PerspectiveCamera",
                                  glm::vec3(0, 1, 0));
  camera.ResetTransform(glm::rotate(glm::rotate(glm::mat4(1.0f), glm::radians(60.0f), glm::vec3(0, 1, 0)),
                                    glm::radians(-25.0f), glm::vec3(1, 0, 0)));
  camera.UpdateMatrix();
  const Yuv gl = PlanesOf(DrawnByGl(object, camera, kViewW, kViewH));

  auto stitcher = TwoLensCpuStitcher::ForView(object, kViewW, kViewH);
  ASSERT_NE(stitcher, nullptr);
  ASSERT_TRUE(stitcher->SetView(glm::inverse(object.GetWorldMatrix()) * camera.GetWorldMatrix(),
                                camera.ProjectionMatrix()));
  ASSERT_TRUE(stitcher->UpdateTurn(object));
  const Yuv cpu = PlanesOf(*Stitched(*stitcher, *frame, kViewW, kViewH));

  const cv::Mat directions = ViewDirections(camera, kViewW, kViewH);
  const Yuv truth = PlanesOf(korv::ExpectedAtDirections(f.truth, scene, 0, directions, false));
  const Score againstTruth = Compare(cpu, truth, ViewOffTheSeam(directions, 1.0));
  const Score againstGl = Compare(cpu, gl, cv::Mat(kViewH, kViewW, CV_8U, cv::Scalar(255)));
  Report("view", againstTruth, againstGl);
  EXPECT_GT(againstTruth.luma, kTruthLuma);
  EXPECT_GT(againstTruth.chroma, kTruthChroma);
  EXPECT_GT(againstGl.luma, kGlLuma);
  EXPECT_GT(againstGl.chroma, kGlChroma);
}

}  // namespace
}  // namespace zetrender
