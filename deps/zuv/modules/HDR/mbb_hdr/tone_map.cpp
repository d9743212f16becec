// The two tone maps of a fused luminance.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "HDR/mbb_hdr/mbb_hdr.h"

namespace zuv {

void toneMapBaseDetail(cv::Mat& luminance) {
  CV_Assert(luminance.type() == CV_32FC1);
  cv::Mat base;
  guidedFilterNormalized(luminance, luminance, 21, 0.01, base);
  base *= 255.0;
  cv::Mat detail = luminance - base;
  // Detail beyond +-15 is compressed to a third; the excess moves into the base.
  for (int y = 0; y < detail.rows; ++y) {
    float* d = detail.ptr<float>(y);
    float* b = base.ptr<float>(y);
    for (int x = 0; x < detail.cols; ++x) {
      float knee = d[x];
      if (knee > 15.f) {
        knee = (knee - 15.f) * 0.33f + 15.f;
      } else if (knee < -15.f) {
        knee = (knee + 15.f) * 0.33f - 15.f;
      }
      b[x] += d[x] - knee;
      d[x] = knee;
    }
  }
  float low = 0, high = 255;
  tailBounds(luminance, 0.001f, 0.001f, low, high);
  kneeStretch(base, 64, 192, low, high);
  // Mid-tone detail gain: 1.25 at 127.5, falling to 1 at 95.5 levels away.
  float gain[256];
  const float spread = -9120.25f / std::log(0.8f);
  for (int i = 0; i < 256; ++i) {
    const float d = 127.5f - float(i);
    gain[i] = std::max(1.f, 1.25f * std::pow(2.71828f, d * -d / spread));
  }
  for (int y = 0; y < luminance.rows; ++y) {
    float* f = luminance.ptr<float>(y);
    const float* d = detail.ptr<float>(y);
    const float* b = base.ptr<float>(y);
    for (int x = 0; x < luminance.cols; ++x) {
      const int level = std::min(255, std::max(0, int(b[x])));
      f[x] = gain[level] * d[x] + b[x];
    }
  }
}

void toneMapHistogram(cv::Mat& luminance) {
  CV_Assert(luminance.type() == CV_32FC1);
  constexpr int kBins = 1500;
  float lo = 1000000.f, hi = -1000000.f;
  for (int y = 0; y < luminance.rows; ++y) {
    const float* f = luminance.ptr<float>(y);
    for (int x = 0; x < luminance.cols; ++x) {
      lo = std::min(lo, f[x]);
      hi = std::max(hi, f[x]);
    }
  }
  lo = std::max(lo, -500.f);
  hi = std::min(hi, 1000.f);
  if (lo >= hi) return;
  const float s = float(kBins - 1) / (hi - lo);
  auto bin = [&](float v) {
    const int b = int((std::min(std::max(v, lo), hi) - lo) * s + 0.5f);
    return std::min(kBins - 1, std::max(0, b));
  };
  std::vector<long long> count(kBins, 0);
  for (int y = 0; y < luminance.rows; ++y) {
    const float* f = luminance.ptr<float>(y);
    for (int x = 0; x < luminance.cols; ++x) ++count[bin(f[x])];
  }
  const long long n = (long long)luminance.total();
  const long long upper = (long long)(float(n) * 1.2f / float(kBins));
  const long long lower = (long long)(double(n) / 1.2) / kBins;
  std::vector<float> c(kBins);
  float sum = 0;
  for (int i = 0; i < kBins; ++i) {
    sum += float(std::max(lower, std::min(upper, count[i])));
    c[i] = sum;
  }
  // Too few elements for any bin to keep a count: nothing to equalise.
  if (sum == 0.f) return;
  for (float& v : c) v = v * 255.f / sum;
  for (int y = 0; y < luminance.rows; ++y) {
    float* f = luminance.ptr<float>(y);
    for (int x = 0; x < luminance.cols; ++x) f[x] = c[bin(f[x])];
  }
}

}  // namespace zuv
