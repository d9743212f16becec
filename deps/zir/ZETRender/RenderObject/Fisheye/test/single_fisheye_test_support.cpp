/*
 * Builds synthetic lens calibrations, reference colours and image comparisons for checking fisheye
 * rendering on the processor. Model and LensMatrix both derive from Lens, so a model and the
 * matrix that predicts its directions agree as long as they get the same count and pitch.
 * SampleFrame computes an expected colour from a frame's planes through Bilinear, while MaxDiff
 * and CountOver score two finished RGBA images. TurningSequence and CaptureLog stand apart,
 * supplying scripted gyro motion and captured output.
 */
#include "RenderObject/Fisheye/test/single_fisheye_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include "Media/TextureFrame.h"
#include "Source/RawDataBuffer.h"
#include "Stabilization/RawData.h"
#include "Stabilization/SequenceStabilizer.h"

namespace zetrender {
namespace test {
namespace single_lens {

FisheyeImageModel Lens(int index, int count, float pitch) {
  FisheyeImageModel lens;
  lens.coefficients[1] = 1.0f;  // radius proportional to the angle
  lens.fov = 200.0f;
  // The polynomial's value at half of fov: with the linear coefficient 1, 200 / 2 gives 100. It
  // has to change together with fov or the coefficients.
  lens.polynomialAtHalfFov = 100.0f;
  lens.radius = 47.0f;
  // Each lens owns a 96-pixel tile, so lens 1 is centred at x = 144; radius 47 leaves one pixel
  // between the circle and its tile's edge.
  lens.centerX = 48.0f + 96.0f * float(index);
  lens.centerY = 48.0f;
  lens.width = 96 * count;
  lens.height = 96;
  lens.pitch = pitch;
  lens.roll = 180.0f * float(index);
  return lens;
}

glm::mat4 LensMatrix(int index, int count, float pitch) {
  const glm::mat4 second = 1 == index && count >= 2 ? glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1))
                                                    : glm::mat4(1.0f);
  // Applied right to left: the base rotation first, then the second lens's half turn, then the
  // calibration's own pitch and roll.
  return Lens(index, count, pitch).RotateMatrix() * second * DoubleFisheyeBaseRotation();
}

std::shared_ptr<FisheyeModel> Model(int count, float pitch) {
  std::vector<FisheyeImageModel> lenses;
  for (int i = 0; i < count; i++) lenses.push_back(Lens(i, count, pitch));
  return std::make_shared<FisheyeModel>(lenses, 10, (3 << 8) | 13);
}

namespace {
// One channel of a plane of w x h texels with `channels` interleaved.
float Bilinear(const AVFrame* f, int plane, int w, int h, int channels, int channel, const glm::vec2& uv) {
  // Texel centres lie at half-integers: with w = 96, uv.x = 0.5 gives 47.5, an equal mix of texels
  // 47 and 48.
  const float x = uv.x * float(w) - 0.5f, y = uv.y * float(h) - 0.5f;
  // Floor, not truncation, keeps the fractions in 0..1 left of the first centre: uv.x = 0 gives x
  // = -0.5, x0 = -1 and fx = 0.5.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  auto at = [&](int xi, int yi) {
    xi = std::min(std::max(xi, 0), w - 1);
    yi = std::min(std::max(yi, 0), h - 1);
    return float(f->data[plane][yi * f->linesize[plane] + xi * channels + channel]) / 255.0f;
  };
  const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
  const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}
}  // namespace

glm::vec3 SampleFrame(const AVFrame* f, const TextureFrame& texture, const glm::vec2& uv) {
  const int w = f->width, h = f->height;
  if (AV_PIX_FMT_RGBA == f->format) {
    return glm::vec3(Bilinear(f, 0, w, h, 4, 0, uv), Bilinear(f, 0, w, h, 4, 1, uv), Bilinear(f, 0, w, h, 4, 2, uv));
  }
  const float y = Bilinear(f, 0, w, h, 1, 0, uv);
  float u, v;
  if (AV_PIX_FMT_NV12 == f->format) {
    // The same uv serves the half-size planes, which places each chroma sample at the centre of
    // its 2 x 2 luma block.
    u = Bilinear(f, 1, w / 2, h / 2, 2, 0, uv);
    v = Bilinear(f, 1, w / 2, h / 2, 2, 1, uv);
  } else {
    u = Bilinear(f, 1, w / 2, h / 2, 1, 0, uv);
    v = Bilinear(f, 2, w / 2, h / 2, 1, 0, uv);
  }
  const float c = texture.GetFormatParam();
  // The fourth component of 1 lets the matrix's last column add a constant offset to the converted
  // colour.
  const glm::vec4 rgba = texture.GetTextureMatrix() * glm::vec4(y, u - c, v - c, 1.0f);
  return glm::clamp(glm::vec3(rgba), glm::vec3(0.0f), glm::vec3(1.0f));
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>* mask) {
  int worst = 0;
  // Stops at the last whole pixel both images have; a mask therefore needs an entry for each of
  // those pixels, true meaning skipped.
  for (size_t i = 0; 4 * i + 3 < a.size() && 4 * i + 3 < b.size(); i++) {
    if (mask && (*mask)[i]) continue;
    for (size_t c = 0; c < 3; c++) worst = std::max(worst, std::abs(int(a[4 * i + c]) - int(b[4 * i + c])));
  }
  return worst;
}

int CountOver(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>* mask, int limit) {
  int count = 0;
  for (size_t i = 0; 4 * i + 3 < a.size() && 4 * i + 3 < b.size(); i++) {
    if (mask && (*mask)[i]) continue;
    for (size_t c = 0; c < 3; c++) {
      if (std::abs(int(a[4 * i + c]) - int(b[4 * i + c])) > limit) {
        count++;
        // Counts a pixel once however many channels exceed the limit: differences 3, 5, 0 with
        // limit 2 add one.
        break;
      }
    }
  }
  return count;
}

std::shared_ptr<SequenceStabilizer> TurningSequence(float sweep) {
  std::vector<RawGyroItem> items(600);
  // Timestamps run from 1000 to 2198 in steps of 2, with constant rotation and gravity.
  for (int i = 0; i < 600; ++i) items[size_t(i)] = RawGyroItem{1000 + 2 * i, {0, 0.5, 0}, {0, 0, -9.81}};
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stabilizer = std::make_shared<SequenceStabilizer>(gyro, kFreeFootage, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_TRUE(stabilizer->LoadData());
  stabilizer->sweepTime = sweep;
  return stabilizer;
}

std::string CaptureLog(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  // Standard output comes first, then standard error, so the order in which the two were
  // interleaved is lost. GoogleTest allows one capture per stream at a time, so `body` must not
  // start its own.
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

}  // namespace single_lens
}  // namespace test
}  // namespace zetrender
