// The CPU backends of the adjustments.

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ImageProc/private/adjust_rules.h"
#include "ImageProc/private/backends.h"

namespace zuv {
namespace imageProc {
namespace cpu {

namespace {

// Reads each pixel into floats before writing it, so src and dst may share memory. Both must be
// CV_8UC3 and of equal size, as rows are read as Vec3b with no check here. A rule that returns
// false leaves v unused and the source pixel is copied exactly.
template <class Rule>
void forEachPixel(const cv::Mat& src, cv::Mat& dst, Rule rule) {
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* in = src.ptr<cv::Vec3b>(y);
    cv::Vec3b* out = dst.ptr<cv::Vec3b>(y);
    for (int x = 0; x < src.cols; ++x) {
      const float bgr[3] = {static_cast<float>(in[x][0]), static_cast<float>(in[x][1]), static_cast<float>(in[x][2])};
      float v[3];
      if (!rule(bgr, v)) {
        out[x] = in[x];
        continue;
      }
      for (int c = 0; c < 3; ++c) out[x][c] = static_cast<uint8_t>(rules::toLevel<rules::Round>(v[c], 255));
    }
  }
}

}  // namespace

// An 8-bit image goes through one 256-entry table for all three channels; a 16-bit one is computed
// sample by sample. Another type leaves dst as it was and still returns 0.
int brightnessConstrast(const cv::Mat& src, cv::Mat& dst, float factor, float brightness) {
  const double f = factor, b = brightness;
  if (src.type() == CV_8UC3) {
    cv::Mat table(1, 256, CV_8U);
    // With factor 1 / 0.6 and brightness 0, level 200 becomes 72.5 / 0.6 + 127.5 = 248.3, stored
    // as 248; saturate_cast rounds and clamps to 0..255.
    for (int v = 0; v < 256; ++v) table.at<uint8_t>(v) = cv::saturate_cast<uint8_t>((v - 127.5) * f + 127.5 + b);
    cv::LUT(src, table, dst);
  } else if (src.type() == CV_16UC3) {
    for (int y = 0; y < src.rows; ++y) {
      const uint16_t* in = src.ptr<uint16_t>(y);
      uint16_t* out = dst.ptr<uint16_t>(y);
      // The pivot is the middle of 0..1023, yet results are clamped only at 65535, so higher
      // levels survive.
      for (int x = 0; x < src.cols * 3; ++x) out[x] = cv::saturate_cast<uint16_t>((in[x] - 511.5) * f + 511.5 + b);
    }
  }
  return 0;
}

// amount is the weight of src, so 1.75 gives the blur -0.75 and overshoots at edges; the 5 x 5
// minimum and maximum then cap that overshoot.
int clarity(const cv::Mat& src, cv::Mat& dst, float amount, int window, float sigma, int threshold) {
  cv::Mat blurred;
  cv::GaussianBlur(src, blurred, cv::Size(window, window), sigma, sigma, cv::BORDER_REFLECT_101);
  cv::addWeighted(src, amount, blurred, 1.0 - amount, 0.0, dst);
  const int depth = src.depth();
  // Other depths, or more than four channels, keep the unbounded blend; Scalar holds four values.
  if ((depth != CV_8U && depth != CV_16U) || src.channels() > 4) return 0;
  // In place, src is the blend by now, and the bounds are its own.
  const cv::Mat box = cv::Mat::ones(5, 5, CV_8U);
  cv::Mat lo, hi;
  cv::erode(src, lo, box);
  cv::dilate(src, hi, box);
  if (threshold != 0) cv::subtract(lo, cv::Scalar::all(threshold), lo);
  cv::max(dst, lo, dst);
  cv::min(dst, hi, dst);
  return 0;
}

int colortTintAndTemperature(const cv::Mat& src, cv::Mat& dst, float tint, float temperature) {
  forEachPixel(src, dst, [&](const float bgr[3], float out[3]) {
    rules::tintTemperature(bgr, tint, temperature, out);
    return true;
  });
  return 0;
}

// The table must be indexable by 0..255. An entry of 223.62 becomes 224.12 after the added half
// and is stored as 224.
int highlightAndShadow(const cv::Mat& src, cv::Mat& dst, const ToneTable& table) {
  cv::Mat lut(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = static_cast<uint8_t>(rules::toLevel<rules::Round>(table[v] + 0.5f, 255));
  cv::LUT(src, lut, dst);
  return 0;
}

int saturation(const cv::Mat& src, cv::Mat& dst, float s) {
  forEachPixel(src, dst, [&](const float bgr[3], float out[3]) { return rules::saturation(bgr, s, out); });
  return 0;
}

// Blur and both grey images are finished before the loop writes, so in place they still describe
// the original pixels.
int unsharpMask(const cv::Mat& src, cv::Mat& dst, float amount, int window, float sigma, int threshold) {
  cv::Mat blurred, grey, greyBlurred;
  cv::GaussianBlur(src, blurred, cv::Size(window, window), sigma, sigma, cv::BORDER_REFLECT_101);
  cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(blurred, greyBlurred, cv::COLOR_BGR2GRAY);
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* in = src.ptr<cv::Vec3b>(y);
    const cv::Vec3b* bl = blurred.ptr<cv::Vec3b>(y);
    const uint8_t* g = grey.ptr<uint8_t>(y);
    const uint8_t* gb = greyBlurred.ptr<uint8_t>(y);
    cv::Vec3b* out = dst.ptr<cv::Vec3b>(y);
    for (int x = 0; x < src.cols; ++x) {
      // Skipped pixels rely on dst already holding the copy of src.
      if (std::abs(g[x] - gb[x]) <= threshold) continue;
      for (int c = 0; c < 3; ++c) {
        const float v = rules::unsharp<rules::Round>(in[x][c], bl[x][c], g[x], amount);
        out[x][c] = static_cast<uint8_t>(rules::toLevel<rules::Round>(v, 255));
      }
    }
  }
  return 0;
}

}  // namespace cpu
}  // namespace imageProc
}  // namespace zuv
