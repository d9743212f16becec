// The CUDA backend: its kernels' per-pixel bodies run on the host against
// the CPU backend and OpenCV, the Gaussian kernel rule, and clean failures
// without a driver (as on this machine) that write nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageProc/ImageProc.h"
#include "ImageProc/ImageProc_CUDA/cudaImageProc.h"
#include "ImageProc/ToneCurve.h"
#include "ImageProc/private/adjust_rules.h"
#include "gpu_reference.h"
#include "test_util.h"

namespace zi = zuv::imageProc;
namespace zc = zuv::cudaImageProc;
namespace rules = zuv::imageProc::rules;
using imageproc_test::ErrorText;
using imageproc_test::maxDiff;
using imageproc_test::picture;
using Round = rules::Round;

namespace {

// The per-pixel body of a three-channel kernel over a host image.
template <typename T, typename Body>
cv::Mat hostRun(const cv::Mat& src, Body body) {
  cv::Mat out(src.size(), src.type());
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      const T* p = src.ptr<T>(y) + 3 * x;
      const float bgr[3] = {float(p[0]), float(p[1]), float(p[2])};
      float v[3] = {bgr[0], bgr[1], bgr[2]};
      body(bgr, v);
      T* o = out.ptr<T>(y) + 3 * x;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<T>(rules::toLevel<Round>(v[c], sizeof(T) == 1 ? 255 : 65535));
    }
  return out;
}

}  // namespace

TEST(CudaBodies, PerPixelRulesMatchTheCpu) {
  const cv::Mat src = picture(48);
  cv::Mat cpu;
  // Brightness and contrast, 8- and 16-bit; 16-bit keeps values above 255.
  const float factor = 1.f / (1.f - 0.2f);
  zi::brightnessConstrast(src, cpu, 25, 50);
  EXPECT_LE(maxDiff(hostRun<uint8_t>(src, [&](const float* in, float* v) {
              for (int c = 0; c < 3; ++c) v[c] = rules::brightnessContrast(in[c], factor, 25, 127.5f);
            }), cpu), 1);
  cv::Mat wide;
  src.convertTo(wide, CV_16UC3, 257);
  zi::brightnessConstrast(wide, cpu, 25, 50);
  const cv::Mat body16 = hostRun<uint16_t>(wide, [&](const float* in, float* v) {
    for (int c = 0; c < 3; ++c) v[c] = rules::brightnessContrast(in[c], factor, 25, 511.5f);
  });
  EXPECT_LE(maxDiff(body16, cpu), 1);
  double top;
  cv::minMaxLoc(body16.reshape(1), nullptr, &top);
  EXPECT_EQ(top, 65535);
  // Tint and temperature, highlights and shadows, saturation.
  zi::colortTintAndTemperature(src, cpu, 70, -40);
  EXPECT_LE(maxDiff(hostRun<uint8_t>(src, [](const float* in, float* v) { rules::tintTemperature(in, 3.5f, -0.2f, v); }),
                    cpu),
            1);
  zi::ToneTable t;
  zi::highlightShadowTable(0, 0, 40 * 0.64f, -(-60) * 0.64f, t);
  zi::highlightAndShadow(src, cpu, 40, -60);
  EXPECT_LE(maxDiff(hostRun<uint8_t>(src, [&](const float* in, float* v) {
              for (int c = 0; c < 3; ++c) v[c] = t[static_cast<int>(in[c])] + 0.5f;
            }), cpu), 1);
  for (float s : {0.6f, -1.f}) {
    zi::saturation(src, cpu, static_cast<int>(s * 100));
    EXPECT_LE(maxDiff(hostRun<uint8_t>(src, [&](const float* in, float* v) { rules::saturation(in, s, v); }), cpu), 1);
  }
}

TEST(CudaBodies, FiltersMatchOpenCv) {
  // The blur spreads a point into a square: it runs in both directions.
  cv::Mat dot(21, 21, CV_8UC3, cv::Scalar::all(0));
  dot.at<cv::Vec3b>(10, 10) = cv::Vec3b(255, 255, 255);
  const cv::Mat k7 = cv::getGaussianKernel(7, 4.0, CV_32F);
  cv::Mat spread = imageproc_test::gpuBlur<Round>(dot, k7, k7), lit;
  cv::extractChannel(spread, lit, 0);
  EXPECT_EQ(cv::boundingRect(lit), cv::Rect(7, 7, 7, 7));
  EXPECT_EQ(cv::countNonZero(lit), 49);

  const cv::Mat src = picture(40);
  cv::Mat blurred;
  cv::GaussianBlur(src, blurred, cv::Size(7, 7), 4.0, 4.0, cv::BORDER_REFLECT_101);
  // Each pass rounds sum + 0.5: at most a level above OpenCV's per pass.
  const cv::Mat gpuBlurred = imageproc_test::gpuBlur<Round>(src, k7, k7);
  EXPECT_LE(maxDiff(gpuBlurred, blurred), 2);
  EXPECT_LE(cv::mean(gpuBlurred - blurred)[0], 1.0);
  cv::Mat hi, lo, cvHi, cvLo;
  imageproc_test::gpuBounds(src, 5, 5, hi, lo);
  const cv::Mat box = cv::Mat::ones(5, 5, CV_8U);
  cv::dilate(src, cvHi, box, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
  cv::erode(src, cvLo, box, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
  EXPECT_EQ(maxDiff(hi, cvHi), 0);
  EXPECT_EQ(maxDiff(lo, cvLo), 0);
  // Clarity: the truncated blend between a third of the minimum and the maximum.
  cv::Mat srcF, blurF, blend, third;
  src.convertTo(srcF, CV_32FC3);
  blurred.convertTo(blurF, CV_32FC3);
  cv::Mat mix = srcF * 1.75 + blurF * (1 - 1.75);
  mix.convertTo(blend, CV_32SC3);  // rounds; truncation is within a level
  cvLo.convertTo(third, CV_32SC3);
  third = third / 3;
  cv::Mat hi32;
  cvHi.convertTo(hi32, CV_32SC3);
  const cv::Mat floor = third - 1, top = cv::min(blend, hi32);
  cv::Mat expected32 = cv::max(top, floor), expected;
  expected32.convertTo(expected, CV_8UC3);
  EXPECT_LE(maxDiff(imageproc_test::gpuClarity<Round>(src, 1.75f), expected), 2);
  // Unsharp mask rounds like the CPU; only pixels whose grey difference
  // lies next to the threshold (the blurs differ by a level or two) switch.
  cv::Mat cpu, diff;
  zi::unsharpMask(src, cpu, 70);
  cv::absdiff(imageproc_test::gpuUnsharp<Round>(src, 0.7f), cpu, diff);
  cv::Mat off = diff.reshape(1) > 1;
  EXPECT_LT(cv::countNonZero(off), static_cast<int>(src.total() * 3 / 20));
  cv::Mat changed = imageproc_test::gpuUnsharp<Round>(src, 0.7f) != src;
  EXPECT_GT(cv::countNonZero(changed.reshape(1)), 100);
}

TEST(CudaGaussianKernels, WindowsFromSigmaAndTheirCheck) {
  const struct {
    int type;
    double sx, sy;
    cv::Size expected;
  } cases[] = {{CV_8UC3, 4.0, 4.0, {25, 25}}, {CV_16UC3, 1.0, 0.0, {9, 9}}, {CV_8UC3, 1.25, 0.75, {9, 7}}};
  for (const auto& c : cases) {
    cv::Mat kx, ky;
    cv::Size w(0, 0);
    zc::createGaussianKernels(kx, ky, c.type, w, c.sx, c.sy);
    EXPECT_EQ(w, c.expected);
    EXPECT_LE(cv::norm(kx, cv::getGaussianKernel(w.width, c.sx, CV_32F), cv::NORM_INF), 1e-7);
    EXPECT_LE(cv::norm(ky, cv::getGaussianKernel(w.height, c.sy > 0 ? c.sy : c.sx, CV_32F), cv::NORM_INF), 1e-7);
  }
  cv::Mat kx, ky;
  cv::Size even(6, 7);
  try {
    zc::createGaussianKernels(kx, ky, CV_8UC3, even, 2, 2);
    ADD_FAILURE();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, -215);
    EXPECT_EQ(e.err, "ksize.width > 0 && ksize.width % 2 == 1 && ksize.height > 0 && ksize.height % 2 == 1");
  }
}

TEST(CudaAdjust, WithoutADriverEveryCallFailsCleanly) {
  // Device headers over host memory: nothing may write it without a device.
  static uint8_t fakeIn[16 * 8 * 3], fakeOut[16 * 8 * 3];
  std::memset(fakeOut, 9, sizeof fakeOut);
  cv::cuda::GpuMat in(8, 16, CV_8UC3, fakeIn), out(8, 16, CV_8UC3, fakeOut);
  struct Call {
    const char* line;
    std::function<int(cv::cuda::GpuMat&)> run;
  };
  const std::vector<Call> calls = {
      {"BrightnessConstrast Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::brightnessConstrast(in, d, 10, 10); }},
      {"Clarity Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::clarity(in, d, 50); }},
      {"ColortTintAndTemperature Error code : -1",
       [&](cv::cuda::GpuMat& d) { return zi::colortTintAndTemperature(in, d, 10, 10); }},
      {"HighlightAndShadow Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::highlightAndShadow(in, d, 10, 10); }},
      {"Saturation Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::saturation(in, d, 10); }},
      {"unsharpMask Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::unsharpMask(in, d, 10); }},
      {"Saturation Error code : -1", [&](cv::cuda::GpuMat& d) { return zi::saturation(in, d, 0); }},
  };
  for (const Call& c : calls) {
    ErrorText log;
    EXPECT_EQ(c.run(out), -1) << c.line;
    EXPECT_TRUE(log.has(c.line)) << log.text();
    EXPECT_TRUE(log.has("cuda ")) << log.text();
    // An empty output is allocated through the runtime, which refuses.
    cv::cuda::GpuMat fresh;
    EXPECT_EQ(c.run(fresh), -1) << c.line;
    EXPECT_TRUE(fresh.empty());
  }
  for (uint8_t v : fakeOut) ASSERT_EQ(v, 9);
  // Each host function directly: the kernels' launches fail the same way.
  ErrorText log;
  EXPECT_EQ(zc::brightnessConstrast(in, out, 1.2f, 3), -1);
  EXPECT_EQ(zc::saturation(in, out, 0.3f), -1);
  EXPECT_EQ(zc::colortTintAndTemperature(in, out, 1, 0.1f), -1);
  EXPECT_EQ(zc::highlightAndShadow(in, out, zi::ToneTable{}), -1);
  EXPECT_EQ(zc::clarity(in, out, 1.75f, 7, 4.f, 0), -1);
  EXPECT_EQ(zc::unsharpMask(in, out, 0.5f, 5, 8.154457f, 10), -1);
  for (uint8_t v : fakeOut) ASSERT_EQ(v, 9);
  // 16-bit clarity and unsharp are refused before any device work.
  static uint16_t wideIn[8 * 16 * 3];
  cv::cuda::GpuMat wide(8, 16, CV_16UC3, wideIn);
  EXPECT_EQ(zc::clarity(wide, wide, 1.75f, 7, 4.f, 0), -10);
  EXPECT_EQ(zc::unsharpMask(wide, wide, 0.5f, 5, 8.154457f, 10), -10);
  EXPECT_EQ(zc::brightnessConstrast(cv::cuda::GpuMat(8, 16, CV_8UC1, fakeIn), out, 1.2f, 3), 0) << "other types: nothing";
}
