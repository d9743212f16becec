/*
 * Runs the per-pixel filter rules over whole 8-bit BGR images on the CPU, giving tests a picture
 * to hold a device's output against. Clarity and unsharp both start from the two-pass blur, then
 * combine source, blur and either local bounds or grey levels per pixel. The Cvt parameter carries
 * one float-to-level conversion through blur and unsharp.
 */
#pragma once

// Host evaluations of the GPU backends' blur, bounds, clarity and unsharp
// rules on cv::Mat, with the conversion of the backend under test.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageProc/private/adjust_rules.h"
#include "ImageProc/private/filter_rules.h"

namespace imageproc_test {

namespace rules = zuv::imageProc::rules;

// Drops const only because the view type holds a plain pointer; the rules called here write to
// separate outputs. The view borrows the pixels, so m must outlive it.
inline rules::Bgr8View view(const cv::Mat& m) {
  return {const_cast<uint8_t*>(m.data), m.step, m.cols, m.rows};
}

template <class Cvt>
cv::Mat blurPass(const cv::Mat& src, const cv::Mat& kernel, bool horizontal) {
  // The weights are read through one float pointer with k.rows as their count, so the kernel must
  // be a single column, as getGaussianKernel returns it.
  cv::Mat k;
  kernel.convertTo(k, CV_32F);
  cv::Mat out(src.size(), CV_8UC3);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      rules::blurPixel<Cvt>(view(src), x, y, k.ptr<float>(), k.rows, horizontal, out.ptr<uint8_t>(y) + 3 * x);
  return out;
}

template <class Cvt>
cv::Mat gpuBlur(const cv::Mat& src, const cv::Mat& kx, const cv::Mat& ky) {
  // The first pass is stored as 8-bit levels, so Cvt acts twice and swapping the passes could
  // change levels.
  return blurPass<Cvt>(blurPass<Cvt>(src, kx, true), ky, false);
}

inline void gpuBounds(const cv::Mat& src, int w, int h, cv::Mat& hi, cv::Mat& lo) {
  // Neither output may share src's pixels: create() would keep the buffer, and later windows would
  // read levels already replaced.
  hi.create(src.size(), CV_8UC3);
  lo.create(src.size(), CV_8UC3);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      rules::dilateErodePixel(view(src), x, y, w, h, hi.ptr<uint8_t>(y) + 3 * x, lo.ptr<uint8_t>(y) + 3 * x);
}

// Clarity with the GPU rule: the truncated blend between a third of the
// local minimum and the maximum, all from the source.
template <class Cvt>
cv::Mat gpuClarity(const cv::Mat& src, float amount) {
  const cv::Mat k = cv::getGaussianKernel(7, 4.0, CV_32F);
  const cv::Mat blurred = gpuBlur<Cvt>(src, k, k);
  cv::Mat hi, lo;
  gpuBounds(src, 5, 5, hi, lo);
  cv::Mat out(src.size(), CV_8UC3);
  // One flat index runs over the bytes of all four images, so src must be continuous; a cropped
  // view has to be cloned first.
  for (int i = 0; i < static_cast<int>(src.total() * 3); ++i)
    out.data[i] = static_cast<uint8_t>(
        rules::clarity(src.data[i], blurred.data[i], hi.data[i], lo.data[i], amount, 0, 255));
  return out;
}

template <class Cvt>
cv::Mat gpuUnsharp(const cv::Mat& src, float amount) {
  const float sigma = std::sqrt(12.f * std::log(255.f));
  const cv::Mat k = cv::getGaussianKernel(5, sigma, CV_32F);
  const cv::Mat blurred = gpuBlur<Cvt>(src, k, k);
  cv::Mat grey, greyBlurred;
  cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(blurred, greyBlurred, cv::COLOR_BGR2GRAY);
  cv::Mat out = src.clone();
  for (int p = 0; p < static_cast<int>(src.total()); ++p) {
    // Pixels whose grey level differs from the blurred one by 10 or less keep the cloned source; a
    // difference of 11 is sharpened.
    if (std::abs(grey.data[p] - greyBlurred.data[p]) <= 10) continue;
    for (int c = 0; c < 3; ++c) {
      const float v = rules::unsharp<Cvt>(src.data[3 * p + c], blurred.data[3 * p + c], grey.data[p], amount);
      out.data[3 * p + c] = static_cast<uint8_t>(rules::toLevel<Cvt>(v, 255));
    }
  }
  return out;
}

}  // namespace imageproc_test
