#include "fusion/MLP.h"

#include <cmath>

namespace zuv {

MLP::MLP() : m_lambda(1e-4f), m_eps(1e-8f) {}

MLP::~MLP() = default;

int MLP::solve(const std::vector<cv::Mat>& planes, cv::Mat& output) {
  if (planes.size() != 5) return -1;
  const cv::Size size = planes[0].size();
  for (const cv::Mat& plane : planes) {
    if (plane.type() != CV_32FC1 || plane.size() != size) return -1;
  }
  buildRhs(planes);
  prepareDenominator(size.width, size.height, m_denominator);
  cv::dct(m_rhs, m_spectrum, 0);
  cv::divide(m_spectrum, m_denominator, m_spectrum);
  cv::idct(m_spectrum, output, 0);
  return 0;
}

void MLP::prepareDenominator(int width, int height, cv::Mat& denominator) const {
  if (!denominator.empty() && denominator.rows == height && denominator.cols == width) return;
  buildDenominator(width, height, denominator);
}

// The eigenvalue of the screened 5-point Laplacian (mirrored borders) for
// the DCT-II basis function (u, v): lambda + 4 - 2 cos(pi u / H) - 2 cos(pi v / W).
// It equals the real part of the DFT of the stencil centred on a 2H x 2W
// grid, with the centring undone, at a fraction of the cost.
void MLP::buildDenominator(int width, int height, cv::Mat& denominator) const {
  cv::Mat d(height, width, CV_32F);
  std::vector<double> cosV(width);
  for (int v = 0; v < width; ++v) cosV[v] = 2.0 * std::cos(CV_PI * v / width);
  const double lambda = m_lambda;
  for (int u = 0; u < height; ++u) {
    const double rowTerm = lambda + 4.0 - 2.0 * std::cos(CV_PI * u / height);
    float* row = d.ptr<float>(u);
    for (int v = 0; v < width; ++v) {
      float value = static_cast<float>(rowTerm - cosV[v]);
      if (std::fabs(value) < m_eps) value = value > 0.f ? m_eps : -m_eps;
      row[v] = value;
    }
  }
  denominator = d;
}

void MLP::circShift(const cv::Mat& in, cv::Mat& out, int dx, int dy) {
  const int w = in.cols, h = in.rows;
  // The destination keeps its buffer when it has the right shape and is not the source.
  cv::Mat result;
  if (out.data != in.data && out.size() == in.size() && out.type() == in.type()) {
    result = out;
  } else {
    result.create(in.size(), in.type());
  }
  if (w > 0 && h > 0) {
    dx = ((dx % w) + w) % w;
    dy = ((dy % h) + h) % h;
    // Source block [x0, x0 + bw) x [y0, y0 + bh) lands at [x1, ...) x [y1, ...).
    const int xs[2][3] = {{0, dx, w - dx}, {w - dx, 0, dx}};  // {from, to, width}
    const int ys[2][3] = {{0, dy, h - dy}, {h - dy, 0, dy}};
    for (const auto& xb : xs) {
      for (const auto& yb : ys) {
        if (xb[2] == 0 || yb[2] == 0) continue;
        in(cv::Rect(xb[0], yb[0], xb[2], yb[2])).copyTo(result(cv::Rect(xb[1], yb[1], xb[2], yb[2])));
      }
    }
  }
  out = result;
}

// gx(y, x) = 0.5 (P1(y, x) + P3(y, x + 1)), gy(y, x) = 0.5 (P2(y, x) + P4(y + 1, x)),
// indices wrapping round; then rhs = lambda P0 - div g.
void MLP::buildRhs(const std::vector<cv::Mat>& planes) {
  const int w = planes[0].cols, h = planes[0].rows;
  m_gradX.create(h, w, CV_32F);
  m_gradY.create(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    const float* p1 = planes[1].ptr<float>(y);
    const float* p2 = planes[2].ptr<float>(y);
    const float* p3 = planes[3].ptr<float>(y);
    const float* p4 = planes[4].ptr<float>(y == h - 1 ? 0 : y + 1);
    float* gx = m_gradX.ptr<float>(y);
    float* gy = m_gradY.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      gx[x] = 0.5f * (p1[x] + p3[x == w - 1 ? 0 : x + 1]);
      gy[x] = 0.5f * (p2[x] + p4[x]);
    }
  }
  divergence();
  m_rhs = m_lambda * planes[0] - m_div;
}

// Backward differences with wrap-around:
// div(y, x) = gx(y, x) - gx(y, x - 1) + gy(y, x) - gy(y - 1, x).
void MLP::divergence() {
  const int w = m_gradX.cols, h = m_gradX.rows;
  m_div.create(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    const float* gx = m_gradX.ptr<float>(y);
    const float* gy = m_gradY.ptr<float>(y);
    const float* gyUp = m_gradY.ptr<float>(y == 0 ? h - 1 : y - 1);
    float* div = m_div.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      const float left = gx[x == 0 ? w - 1 : x - 1];
      div[x] = gx[x] - left + gy[x] - gyUp[x];
    }
  }
}

}  // namespace zuv
