#include "fusion/FusionContext.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/common/RunThreads.h"

namespace zuv {

namespace {

constexpr int kThreads = 8;

// The box kernel of scale k: 1 (no blur), then 4^k + 1.
int kernelSize(int k) { return k == 0 ? 1 : (1 << (2 * k)) + 1; }

void boxBlur(const cv::Mat& src, cv::Mat& dst, int k) {
  if (k == 0) {
    src.copyTo(dst);
  } else {
    const int s = kernelSize(k);
    cv::blur(src, dst, cv::Size(s, s), cv::Point(-1, -1), cv::BORDER_DEFAULT);
  }
}

// Gaussian pyramid down to 1 x 1; every level keeps the input's type.
std::vector<cv::Mat> gaussianPyramid(const cv::Mat& base) {
  std::vector<cv::Mat> levels{base};
  while (levels.back().rows > 1 || levels.back().cols > 1) {
    const cv::Mat& cur = levels.back();
    cv::Mat blurred, next;
    cv::GaussianBlur(cur, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::resize(blurred, next, cv::Size(std::max(1, (cur.cols + 1) / 2), std::max(1, (cur.rows + 1) / 2)), 0, 0,
               cv::INTER_LINEAR);
    levels.push_back(next);
  }
  return levels;
}

}  // namespace

FusionContext::FusionContext() = default;

FusionContext::~FusionContext() = default;

int FusionContext::layerCount(int rows, int cols) {
  const int64_t shorter = std::min(rows, cols);
  int k = 0;
  while ((int64_t(1) << (2 * (k + 1))) + 1 < 2 * shorter) ++k;
  return k;
}

int FusionContext::fuse(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights, cv::Mat& output) {
  if (m_method != 1 && m_method != 2) return -1;
  if (images.empty() || weights.size() < images.size()) return -1;
  const cv::Mat& first = images[0];
  if (first.empty() || first.depth() != CV_8U || (first.channels() != 1 && first.channels() != 3)) return -1;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].type() != first.type() || images[i].size() != first.size()) return -1;
    const cv::Mat& w = weights[i];
    if (w.depth() != CV_32F || w.size() != first.size()) return -1;
    const bool channelsOk = w.channels() == 1 || (m_method == 2 && w.channels() == first.channels());
    if (!channelsOk) return -1;
  }
  if (m_method == 1) {
    if (layerCount(first.rows, first.cols) == 0) return -1;
    fuseBoxLayers(images, weights);
    m_accum.copyTo(output);
  } else {
    fuseLaplacianPyramid(images, weights, output);
  }
  return 0;
}

void FusionContext::fuseBoxLayers(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights) {
  m_accum = cv::Mat::zeros(images[0].size(), CV_MAKETYPE(CV_32F, images[0].channels()));
  for (size_t i = 0; i < images.size(); ++i) accumulateImageBoxLayers(images[i], weights[i]);
}

// Sum over k < P of (B_k I - B_(k+1) I) * B_k W, plus B_P I * B_P W, with
// B_0 the identity. The 2 P box filters run side by side; then each pixel
// adds its terms in the order of k, so row bands give the same sums as one
// pass.
void FusionContext::accumulateImageBoxLayers(const cv::Mat& image, const cv::Mat& weight) {
  const int layers = layerCount(image.rows, image.cols);
  const int channels = image.channels();
  m_imageLayers.resize(static_cast<size_t>(layers));
  m_weightLayers.resize(static_cast<size_t>(layers));
  std::atomic<int> next{0};
  detail::runThreads(kThreads, [&](int) {
    for (int t = next++; t < 2 * layers; t = next++) {
      const int k = t / 2;
      if (t % 2 == 0) {
        boxBlur(image, m_imageLayers[static_cast<size_t>(k)], k + 1);
      } else {
        boxBlur(weight, m_weightLayers[static_cast<size_t>(k)], k + 1);
      }
    }
  });
  const int band = (image.rows + kThreads - 1) / kThreads;
  detail::runThreads(kThreads, [&](int i) {
    std::vector<const uchar*> coarse(static_cast<size_t>(layers));
    std::vector<const float*> w(static_cast<size_t>(layers));
    const int end = std::min(image.rows, band * (i + 1));
    for (int y = band * i; y < end; ++y) {
      for (int k = 0; k < layers; ++k) {
        coarse[static_cast<size_t>(k)] = m_imageLayers[static_cast<size_t>(k)].ptr<uchar>(y);
        w[static_cast<size_t>(k)] = m_weightLayers[static_cast<size_t>(k)].ptr<float>(y);
      }
      const uchar* in = image.ptr<uchar>(y);
      const float* w0 = weight.ptr<float>(y);
      float* acc = m_accum.ptr<float>(y);
      for (int x = 0; x < image.cols; ++x) {
        for (int c = 0; c < channels; ++c) {
          const int q = x * channels + c;
          float a = acc[q];
          int fine = in[q];
          float wk = w0[x];
          for (int k = 0; k < layers; ++k) {
            const int next = coarse[static_cast<size_t>(k)][q];
            a += static_cast<float>(fine - next) * wk;
            fine = next;
            wk = w[static_cast<size_t>(k)][x];
          }
          acc[q] = a + static_cast<float>(fine) * wk;
        }
      }
    }
  });
}

void FusionContext::fuseLaplacianPyramid(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights,
                                         cv::Mat& output) {
  output.release();
  for (size_t i = 0; i < images.size(); ++i) {
    cv::Mat weight = weights[i];
    if (weight.channels() != images[i].channels()) {
      std::vector<cv::Mat> copies(images[i].channels(), weight);
      cv::merge(copies, weight);
    }
    const std::vector<cv::Mat> g = gaussianPyramid(images[i]);
    const std::vector<cv::Mat> gw = gaussianPyramid(weight);
    const int n = static_cast<int>(g.size());
    std::vector<cv::Mat> lap(n);
    for (int j = 0; j + 1 < n; ++j) {
      cv::Mat up, fine, upF;
      cv::resize(g[j + 1], up, g[j].size(), 0, 0, cv::INTER_LINEAR);
      g[j].convertTo(fine, CV_32F);
      up.convertTo(upF, CV_32F);
      lap[j] = fine - upF;
    }
    g[n - 1].convertTo(lap[n - 1], CV_32F);

    cv::Mat result, term;
    cv::multiply(lap[n - 1], gw[n - 1], result, 1.0);
    for (int j = n - 2; j >= 0; --j) {
      cv::resize(result, result, lap[j].size(), 0, 0, cv::INTER_LINEAR);
      cv::multiply(lap[j], gw[j], term, 1.0);
      result += term;
    }
    if (i == 0) {
      output = result;
    } else {
      output += result;
    }
  }
}

}  // namespace zuv
