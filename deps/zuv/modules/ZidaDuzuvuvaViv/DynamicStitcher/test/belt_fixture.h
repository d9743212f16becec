#pragma once

// Synthetic belt pairs with a known displacement field: A and B sample one
// band-limited noise texture T, A moved by +d/2 and B by -d/2, so pixel
// (x, y) of A lies on (x - d, y - e) of B.

#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kortest {

struct BeltPair {
  cv::Mat a, b;         // CV_8U, H x W
  cv::Mat_<cv::Vec2f> truth;  // flow from A to B
};

// Noise low-passed to a few pixels, mean 128, spread about 35 grey levels.
inline cv::Mat bandLimitedNoise(cv::Size size, uint64_t seed, double sigma = 1.6) {
  cv::Mat n(size, CV_32F);
  cv::RNG rng(seed);
  rng.fill(n, cv::RNG::NORMAL, 0.0, 1.0);
  cv::GaussianBlur(n, n, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
  cv::Scalar mean, sd;
  cv::meanStdDev(n, mean, sd);
  n = (n - mean[0]) * (35.0 / sd[0]) + 128.0;
  return n;
}

// d(y), e(y): horizontal and vertical displacement of row y.
inline BeltPair makeBelts(int W, int H, const std::function<float(int)>& d, const std::function<float(int)>& e,
                          uint64_t seed = 1, double sigma = 1.6) {
  const int margin = 24;
  const cv::Mat T = bandLimitedNoise(cv::Size(W + 2 * margin, H), seed, sigma);
  cv::Mat mapA(H, W, CV_32FC2), mapB(H, W, CV_32FC2);
  BeltPair p;
  p.truth.create(H, W);
  for (int y = 0; y < H; ++y) {
    const float dy = d(y), ey = e(y);
    for (int x = 0; x < W; ++x) {
      mapA.at<cv::Vec2f>(y, x) = cv::Vec2f(x + margin - dy / 2, y - ey / 2);
      mapB.at<cv::Vec2f>(y, x) = cv::Vec2f(x + margin + dy / 2, y + ey / 2);
      p.truth(y, x) = cv::Vec2f(-dy, -ey);
    }
  }
  cv::Mat a, b;
  cv::remap(T, a, mapA, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_WRAP);
  cv::remap(T, b, mapB, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_WRAP);
  a.convertTo(p.a, CV_8U);
  b.convertTo(p.b, CV_8U);
  return p;
}

inline BeltPair constantShift(int W, int H, float d, float e = 0, uint64_t seed = 1, double sigma = 1.6) {
  return makeBelts(W, H, [d](int) { return d; }, [e](int) { return e; }, seed, sigma);
}

// Independent sensor noise on both belts.
inline void addNoise(BeltPair& p, uint64_t seed, double sigma) {
  cv::RNG rng(seed);
  cv::Mat n(p.a.size(), CV_16S);
  rng.fill(n, cv::RNG::NORMAL, 0, sigma);
  cv::add(p.a, n, p.a, cv::noArray(), CV_8U);
  rng.fill(n, cv::RNG::NORMAL, 0, sigma);
  cv::add(p.b, n, p.b, cv::noArray(), CV_8U);
}

// Mean |A(x, y) - B((x, y) + flow)| over columns [x0, x1) and the rows
// where `rowMask` (optional) holds.
inline double seamError(const cv::Mat& a, const cv::Mat& b, const cv::Mat_<cv::Vec2f>& flow, int x0, int x1,
                        const std::function<bool(int)>& rowMask = nullptr) {
  cv::Mat map(flow.size(), CV_32FC2);
  for (int y = 0; y < flow.rows; ++y)
    for (int x = 0; x < flow.cols; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(x, y) + flow(y, x);
  cv::Mat warped;
  cv::remap(b, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.rows; ++y) {
    if (rowMask && !rowMask(y)) continue;
    for (int x = x0; x < x1; ++x, ++n) sum += std::abs(int(a.at<uchar>(y, x)) - int(warped.at<uchar>(y, x)));
  }
  return n ? sum / n : 0;
}

}  // namespace kortest
