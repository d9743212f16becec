#pragma once

// Small offsets and frames for the blender tests.

#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace blendtest {

// What the blending tests of one size share, brought in with
// `using namespace blendtest::common;`: lens frames 2 kH x kH, panoramas
// kW x kPH (1 degree a pixel) and gtest's capture of the logs.
namespace common {
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr int kH = 128;
constexpr int kW = 360, kPH = 181;
}  // namespace common

// Two lenses side by side in a 2h x h frame, circles of radius 0.46 h at
// the half centres; lens 1 rolled by rotX1 about its axis and turned by
// rotY1 (180: both lenses look the same way, as for VR180).
inline std::string twoLensOffset(int h, int lensType, int version = 3, float rotX1 = 180.0f, float cxShift = 0.0f,
                                 float rotY1 = 0.0f) {
  kor::OffsetParams p;
  p.setLensCount(2);
  p.setVersion(version);
  p.setLensTypes({lensType, lensType});
  p.setImageSizes({2 * h, 2 * h}, {h, h});
  const float r = 0.46f * static_cast<float>(h);
  p.setLensCircles({0.5f * h + cxShift, 1.5f * h + cxShift}, {0.5f * h, 0.5f * h}, {r, r});
  p.setRotations({0.0f, rotX1}, {0.0f, rotY1}, {0.0f, 0.0f});
  std::string text;
  p.toString(text);
  return text;
}

// Pixel value = column (8-bit, wrapping at 256) times `scale`.
inline cv::Mat columnRamp(int rows, int cols, int type, int scale = 1) {
  cv::Mat m(rows, cols, type);
  const int cn = m.channels();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < cn; ++c) m.ptr<uint8_t>(y)[x * cn + c] = static_cast<uint8_t>((x * scale) & 0xff);
  return m;
}

// A textured frame: smooth waves plus a few sharp edges.
inline cv::Mat texture(int rows, int cols, int type, int seed = 1) {
  cv::Mat m(rows, cols, type);
  const int cn = m.channels();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < cn; ++c) {
        double v = 128 + 80 * std::sin(0.09 * x + seed + c) * std::cos(0.13 * y - c);
        if (((x / 17) + (y / 11)) % 5 == 0) v = 250 - c * 30;
        m.ptr<uint8_t>(y)[x * cn + c] = static_cast<uint8_t>(v);
      }
  return m;
}

}  // namespace blendtest
