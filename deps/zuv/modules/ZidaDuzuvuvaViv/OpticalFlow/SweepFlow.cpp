/*
 * Computes dense flow between two 8-bit grey images, from coarse to fine on half-size copies. The
 * coarsest level starts from an exhaustive block search; at each level a forward and a backward
 * sweep pass good vectors between neighbours and adjust them by a gradient step, with a median
 * filter after each sweep. The field is then enlarged and rescaled for the next level. Given a
 * mask, the incoming flow serves as a prior: it supplies extra candidates and is mixed in strongly
 * where the mask is zero.
 */
#include "ZidaDuzuvuvaViv/OpticalFlow/SweepFlow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace kor {
namespace {

// Weights of the terms in Level::error. Intensity counts far less than the gradients, and vertical
// motion costs ten times as much as horizontal.
constexpr float kIntensityWeight = 0.005f;
constexpr float kSmoothnessWeight = 0.001f;
constexpr float kVerticalWeight = 0.5f;
constexpr float kHorizontalWeight = 0.05f;
constexpr float kStep = 0.001f;
constexpr float kGradientStep = 0.5f;
constexpr float kScale = 0.9f;

// Level sizes depend on the base size alone, so pyramids of equally sized images, priors and masks
// match level by level. A 100 x 40 base is followed by 90 x 36, 81 x 32, 73 x 29 and 66 x 26; the
// next height would be 23, so it stops there.
std::vector<cv::Mat> pyramid(const cv::Mat& base) {
  std::vector<cv::Mat> levels = {base};
  while (levels.size() < 1000) {
    const cv::Mat& last = levels.back();
    const int w = int(last.cols * kScale + 0.5f), h = int(last.rows * kScale + 0.5f);
    if (w < 25 || h < 25) break;
    cv::Mat next;
    cv::resize(last, next, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    levels.push_back(next);
  }
  return levels;
}

void maskBlend(cv::Mat& flow, const cv::Mat& prior, const cv::Mat& mask) {
  for (int y = 0; y < flow.rows; ++y) {
    cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
    const cv::Vec2f* p = prior.ptr<cv::Vec2f>(y);
    const uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < flow.cols; ++x) {
      // Where the mask is zero the prior gets nine tenths: a new 2 and an old 1 give 1.1.
      const float w = m[x] ? 1.f : 0.1f;
      f[x] = w * f[x] + (1 - w) * p[x];
    }
  }
}

// Bilinear sample with the position clamped into the image.
inline float sample(const cv::Mat& img, float x, float y) {
  x = std::min(std::max(x, 0.f), float(img.cols - 1));
  y = std::min(std::max(y, 0.f), float(img.rows - 1));
  const int x0 = int(x), y0 = int(y);
  const int x1 = std::min(x0 + 1, img.cols - 1), y1 = std::min(y0 + 1, img.rows - 1);
  const float fx = x - x0, fy = y - y0;
  const float* r0 = img.ptr<float>(y0);
  const float* r1 = img.ptr<float>(y1);
  return (1 - fx) * (1 - fy) * r0[x0] + fx * (1 - fy) * r0[x1] + (1 - fx) * fy * r1[x0] + fx * fy * r1[x1];
}

struct Level {
  cv::Mat I0, I1, I0x, I0y, I1x, I1y;
  cv::Mat blurred;  // CV_32FC2
  cv::Mat prior;    // CV_32FC2 or empty

  // Compares I0 at the pixel with I1 at the moved position; the other terms pull f towards the
  // blurred field and towards zero. Motion is divided by the level width, which makes its penalty
  // relative to the image size.
  float error(int x, int y, cv::Vec2f f) const {
    const float mx = x + f[0], my = y + f[1];
    const float d = I0.at<float>(y, x) - sample(I1, mx, my);
    const float dx = I0x.at<float>(y, x) - sample(I1x, mx, my);
    const float dy = I0y.at<float>(y, x) - sample(I1y, mx, my);
    const cv::Vec2f b = blurred.at<cv::Vec2f>(y, x) - f;
    const float W = float(I0.cols);
    return std::sqrt(kIntensityWeight * d * d + dx * dx + dy * dy) + kSmoothnessWeight * std::sqrt(b.dot(b)) +
           kVerticalWeight * std::fabs(f[1]) / W + kHorizontalWeight * std::fabs(f[0]) / W;
  }
};

// Vectors are updated in place and the neighbours tried are those already visited, so a good
// vector can travel across the whole image in one pass. Visiting the pixels in another order would
// change the result.
void sweep(const Level& L, cv::Mat& flow, bool forward) {
  const int w = flow.cols, h = flow.rows;
  const int step = forward ? 1 : -1;
  const int y0 = forward ? 0 : h - 1, y1 = forward ? h : -1;
  const int x0 = forward ? 0 : w - 1, x1 = forward ? w : -1;
  const bool havePrior = !L.prior.empty();
  for (int y = y0; y != y1; y += step) {
    for (int x = x0; x != x1; x += step) {
      cv::Vec2f& f = flow.at<cv::Vec2f>(y, x);
      float e = L.error(x, y, f);
      auto tryCandidate = [&](const cv::Vec2f& c) {
        const float ce = L.error(x, y, c);
        if (ce < e) {
          e = ce;
          f = c;
        }
      };
      if (havePrior) tryCandidate(L.prior.at<cv::Vec2f>(y, x));
      const int nx = x - step, ny = y - step;
      if (nx >= 0 && nx < w) {
        tryCandidate(flow.at<cv::Vec2f>(y, nx));
        if (havePrior) tryCandidate(L.prior.at<cv::Vec2f>(y, nx));
      }
      if (ny >= 0 && ny < h) {
        tryCandidate(flow.at<cv::Vec2f>(ny, x));
        if (havePrior) tryCandidate(L.prior.at<cv::Vec2f>(ny, x));
      }
      // Forward differences reuse e, which is the error of the f accepted so far.
      const float gx = (L.error(x, y, f + cv::Vec2f(kStep, 0)) - e) / kStep;
      const float gy = (L.error(x, y, f + cv::Vec2f(0, kStep)) - e) / kStep;
      f -= kGradientStep * cv::Vec2f(gx, gy);
    }
  }
}

// medianBlur takes no two-channel images, so the components are filtered separately.
void median5(cv::Mat& flow) {
  std::vector<cv::Mat> planes;
  cv::split(flow, planes);
  for (cv::Mat& p : planes) cv::medianBlur(p.clone(), p, 5);
  cv::merge(planes, flow);
}

// Exhaustive search of the coarsest level, biased towards zero motion.
void blockSearch(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow) {
  cv::Mat s0, s1;
  cv::integral(I0, s0, CV_64F);
  cv::integral(I1, s1, CV_64F);
  const double sum0 = s0.at<double>(s0.rows - 1, s0.cols - 1), sum1 = s1.at<double>(s1.rows - 1, s1.cols - 1);
  // Matches the total brightness of I1 to I0, for this search only; an I1 with zero sum is left
  // unscaled.
  cv::Mat I1n = I1 * (sum1 != 0 ? sum0 / sum1 : 1.0);
  const int w = I0.cols, h = I0.rows;
  auto cost = [&](int xa, int ya, int xb, int yb) {
    float sum = 0;
    int n = 0;
    for (int oy = -2; oy <= 2; ++oy)
      for (int ox = -2; ox <= 2; ++ox) {
        const int ax = xa + ox, ay = ya + oy;
        if (ax < 0 || ax >= w || ay < 0 || ay >= h) continue;
        const int bx = std::min(std::max(xb + ox, 0), w - 1), by = std::min(std::max(yb + oy, 0), h - 1);
        sum += std::fabs(I0.at<float>(ay, ax) - I1n.at<float>(by, bx));
        ++n;
      }
    const float dx = float(xb - xa), dy = float(yb - ya);
    // Distance raises the cost: an offset of (3, 4) doubles it. With the factor 0.8 on zero
    // motion, such an offset wins only if its mean difference is below 0.4 of the one at rest.
    return (sum / n) * (1 + std::sqrt(dx * dx + dy * dy) / 5);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float best = 0.8f * cost(x, y, x, y);
      int mx = x, my = y;
      for (int dy = -5; dy <= 4; ++dy)
        for (int dx = -5; dx <= 4; ++dx) {
          const int x1 = x + dx, y1 = y + dy;
          if (x1 < 0 || x1 >= w || y1 < 0 || y1 >= h) continue;
          const float c = cost(x, y, x1, y1);
          if (best > c) {
            best = c;
            mx = x1;
            my = y1;
          }
        }
      flow.at<cv::Vec2f>(y, x) = cv::Vec2f(float(mx - x), float(my - y));
    }
}

void computeLevel(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, const cv::Mat& prior) {
  Level L;
  L.I0 = I0;
  L.I1 = I1;
  L.prior = prior;
  auto gradient = [](const cv::Mat& img, int dx, int dy) {
    cv::Mat g;
    cv::Sobel(img, g, CV_32F, dx, dy, 1, 1, 0, cv::BORDER_REPLICATE);
    cv::GaussianBlur(g, g, cv::Size(3, 3), 0.5);
    return g;
  };
  L.I0x = gradient(I0, 1, 0);
  L.I0y = gradient(I0, 0, 1);
  L.I1x = gradient(I1, 1, 0);
  L.I1y = gradient(I1, 0, 1);
  // The field is empty just at the coarsest level; finer levels start from the enlarged result.
  if (flow.empty()) {
    flow = cv::Mat::zeros(I0.size(), CV_32FC2);
    blockSearch(I0, I1, flow);
  }
  // Taken once from the starting field, so both sweeps are pulled towards the same target.
  cv::GaussianBlur(flow, L.blurred, cv::Size(15, 15), 8.0);
  sweep(L, flow, true);
  median5(flow);
  sweep(L, flow, false);
  median5(flow);
}

}  // namespace

void SweepFlow::calc(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, const cv::Mat& mask) {
  CV_Assert(I0.type() == CV_8UC1 && I1.type() == CV_8UC1 && I0.size() == I1.size());
  const cv::Size full = I0.size();
  const cv::Size half(int(full.width * 0.5f), int(full.height * 0.5f));
  CV_Assert(half.width > 0 && half.height > 0);
  const bool masked = !mask.empty();
  if (masked) CV_Assert(mask.type() == CV_8UC1 && mask.size() == full && flow.type() == CV_32FC2 && flow.size() == full);

  cv::Mat h0, h1;
  cv::resize(I0, h0, half, 0, 0, cv::INTER_CUBIC);
  cv::resize(I1, h1, half, 0, 0, cv::INTER_CUBIC);
  h0.convertTo(h0, CV_32F, 1.0 / 255);
  h1.convertTo(h1, CV_32F, 1.0 / 255);
  cv::Mat halfMask, halfPrior;
  if (masked) {
    cv::resize(mask, halfMask, half, 0, 0, cv::INTER_LINEAR);
    cv::resize(flow, halfPrior, half, 0, 0, cv::INTER_LINEAR);
    halfPrior *= float(half.height) / float(full.height);
  }
  cv::GaussianBlur(h0, h0, cv::Size(5, 5), 0.25);
  cv::GaussianBlur(h1, h1, cv::Size(5, 5), 0.25);

  const std::vector<cv::Mat> p0 = pyramid(h0), p1 = pyramid(h1);
  std::vector<cv::Mat> priors(p0.size()), masks(p0.size());
  if (masked) {
    priors = pyramid(halfPrior);
    masks = pyramid(halfMask);
    // Vectors are in pixels, so a resized field needs them scaled too. This waits until the
    // pyramid is complete: each level is resized from the one before, and the factors would
    // otherwise compound.
    for (size_t k = 1; k < priors.size(); ++k) priors[k] *= float(priors[k].rows) / float(priors[0].rows);
  }
  // Copied because flow itself is overwritten before the last blend reads the old values.
  const cv::Mat fullPrior = masked ? flow.clone() : cv::Mat();

  cv::Mat field;
  for (int i = int(p0.size()) - 1; i >= 0; --i) {
    computeLevel(p0[i], p1[i], field, priors[i]);
    if (i == 0) break;
    cv::resize(field, field, p0[i - 1].size(), 0, 0, cv::INTER_CUBIC);
    // About 1 / 0.9, which turns the vectors into pixels of the next finer level.
    field *= 1.1111112f;
    if (!masks[i - 1].empty()) maskBlend(field, priors[i - 1], masks[i - 1]);
  }
  cv::resize(field, field, full, 0, 0, cv::INTER_LINEAR);
  field *= 2;
  flow.create(full, CV_32FC2);
  cv::GaussianBlur(field, flow, cv::Size(3, 3), 1.0);
  if (masked) maskBlend(flow, fullPrior, mask);
}

}  // namespace kor
