/*
 * Evens out the colours of images that meet in a horizontal seam band, by solving for smooth YCbCr
 * offsets, one triple per pixel and covering image, and adding them to the pixels. When init sees
 * a new geometry, rebuild numbers the unknowns and assembles the smoothness part of the normal
 * matrix, which later runs reuse. run then grades the band into m_weights, solveOffsets adds the
 * data rows and anchors and fills m_solution, and apply writes the corrected pixels. init must
 * come before run, which returns -1 while there are no variables.
 */
#include "fusion/MGP.h"

#include <algorithm>
#include <cmath>

#include <Eigen/IterativeLinearSolvers>

#include "fusion/private/band_math.h"
#include "ZidaDuzuvuvaViv/common/RunThreads.h"

namespace zuv {

namespace {

constexpr int kMaxIterations = 1000;
constexpr float kTolerance = 1e-4f;

using Triplet = Eigen::Triplet<float>;

// Lower-triangle entries of the normal matrix of rows (+m at a, -m at b).
struct NormalBuilder {
  explicit NormalBuilder(int varNum) : diag(varNum, 0.f) {}
  // Squaring the row m * (x[a] - x[b]) puts m * m on both diagonal entries and -m * m off the
  // diagonal, so mm is the squared weight. Placing the larger index first keeps the entry in the
  // lower triangle, the half that the solver is told to read.
  void pair(int a, int b, float mm) {
    diag[a] += mm;
    diag[b] += mm;
    off.emplace_back(std::max(a, b), std::min(a, b), -mm);
  }
  // The diagonal is summed in diag and joins the triplets only here. setFromTriplets adds
  // duplicates together, so build must run once per builder: a second call would count the
  // diagonal twice.
  Eigen::SparseMatrix<float> build() {
    const int v = static_cast<int>(diag.size());
    for (int i = 0; i < v; ++i) {
      if (diag[i] != 0.f) off.emplace_back(i, i, diag[i]);
    }
    Eigen::SparseMatrix<float> m(v, v);
    m.setFromTriplets(off.begin(), off.end());
    return m;
  }
  std::vector<float> diag;
  std::vector<Triplet> off;
};

}  // namespace

MGP::MGP() = default;

MGP::~MGP() = default;

MGPLayout MGP::layout(int width, int height, float bandAngle) {
  MGPLayout out;
  const float halfF = static_cast<float>(width) * bandAngle / 360.f * 0.5f;
  // With width 720, height 360 and angle 20, halfF and half are 20 and the centre is 179.5, so the
  // band runs from row 160 to row 199. The minimum of 2 keeps a very narrow angle from producing
  // an empty band. A wide angle can push y0 below 0, so users of the band clip it to the image.
  const int half = std::max(2, static_cast<int>(std::trunc(static_cast<double>(halfF) + 0.5)));
  const double centre = (height - 1) * 0.5;
  const int y0 = static_cast<int>(std::trunc(centre - half + 1));
  const int y1 = static_cast<int>(std::trunc(centre + half));
  out.band = cv::Rect(0, y0, width, y1 - y0 + 1);
  // The upper image reaches the last band row and the lower one starts one row above the band, so
  // both have a variable at each band pixel inside the image. In the example they hold rows 0 to
  // 199 and 159 to 359, which makes 720 * (200 + 201) = 288720 variables.
  out.upperLastRow = std::min(y0 + out.band.height - 1, height - 1);
  out.lowerFirstRow = std::max(y0 - 1, 0);
  out.varNum = int64_t(width) * (out.upperLastRow + 1) + int64_t(width) * (height - out.lowerFirstRow);
  return out;
}

void MGP::init(int width, int height, int imageNum, float bandAngle, int threadNum) {
  m_changed = false;
  // Taken over even when the geometry is unchanged, because the thread count affects only how the
  // work is split and not the matrix.
  m_threadNum = threadNum;
  if (width == m_width && height == m_height && imageNum == m_imageNum &&
      std::fabs(double(bandAngle) - double(m_bandAngle)) <= 1e-8) {
    return;
  }
  m_width = width;
  m_height = height;
  m_imageNum = imageNum;
  m_bandAngle = bandAngle;
  m_changed = true;
  rebuild();
}

void MGP::rebuild() {
  const int w = m_width, h = m_height, n = m_imageNum;
  m_bands.clear();
  m_pairs.clear();
  m_coverage.clear();
  m_pixelImages.clear();
  m_varIndex.clear();
  m_varNum = 0;
  m_smoothNormal = Eigen::SparseMatrix<float>();
  m_solution.clear();
  m_weights.release();
  if (w <= 0 || h <= 0 || n <= 0) return;

  // 1. Band geometry.
  const MGPLayout lay = layout(w, h, m_bandAngle);
  for (int i = 0; i + 1 < n; ++i) {
    m_bands.push_back(lay.band);
    m_pairs.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1));
  }

  // 2. Coverage.
  for (int i = 0; i < n; ++i) m_coverage.push_back(cv::Mat::zeros(h, w, CV_8U));
  m_coverage[0].rowRange(0, lay.upperLastRow + 1).setTo(255);
  if (n > 1) m_coverage[1].rowRange(lay.lowerFirstRow, h).setTo(255);
  m_weights = cv::Mat::zeros(h, w, CV_8U);

  // 3. Variables, in raster order and ascending image order within a pixel.
  const size_t pixels = size_t(w) * h;
  m_pixelImages.assign(pixels, 0);
  // The mask has one bit per image in a single byte, hence the limit of eight, which variable()
  // enforces too.
  for (int i = 0; i < std::min(n, 8); ++i) {
    for (int y = 0; y < h; ++y) {
      const uchar* cov = m_coverage[i].ptr<uchar>(y);
      for (int x = 0; x < w; ++x) {
        if (cov[x]) m_pixelImages[size_t(y) * w + x] |= uint8_t(1u << i);
      }
    }
  }
  m_varIndex.assign(pixels, -1);
  int32_t counter = 0;
  for (size_t p = 0; p < pixels; ++p) {
    const int count = __builtin_popcount(m_pixelImages[p]);
    if (count == 0) continue;
    // Holds the index of the first variable of the pixel; its other covering images follow
    // directly. Pixels without coverage keep -1.
    m_varIndex[p] = counter;
    counter += count;
  }
  m_varNum = counter;

  // 4. Smoothness: lambda * (offset(p) - offset(q)) = 0 for 4-neighbours of one image.
  NormalBuilder normal(m_varNum);
  normal.off.reserve(size_t(2.2 * double(m_varNum)));
  // The rows are scaled by lambda, so the normal matrix takes its square. It is baked into
  // m_smoothNormal here and solveOffsets does not read lambda again.
  const float ll = m_lambda * m_lambda;
  for (int i = 0; i < n; ++i) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int p = variable(y, x, i);
        if (p < 0) continue;
        if (y + 1 < h) {
          const int q = variable(y + 1, x, i);
          if (q >= 0) normal.pair(p, q, ll);
        }
        if (x + 1 < w) {
          const int q = variable(y, x + 1, i);
          if (q >= 0) normal.pair(p, q, ll);
        }
      }
    }
  }
  m_smoothNormal = normal.build();

  // 5.
  m_solution.assign(size_t(3) * m_varNum, 0.f);
}

int MGP::variable(int row, int col, int image) const {
  if (row < 0 || row >= m_height || col < 0 || col >= m_width || image < 0 || image >= 8) return -1;
  const size_t p = size_t(row) * m_width + col;
  const unsigned mask = m_pixelImages[p];
  if (!(mask & (1u << image))) return -1;
  // Counts the covering images with a lower number. With mask 3 and first index 10, image 0 gets
  // 10 and image 1 gets 10 + popcount(3 & 1) = 11.
  return m_varIndex[p] + __builtin_popcount(mask & ((1u << image) - 1u));
}

int MGP::run(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& outputs) {
  if (m_varNum == 0 || int(images.size()) != m_imageNum) return -1;
  for (const cv::Mat& image : images) {
    if (image.type() != CV_8UC3 || image.cols != m_width || image.rows != m_height) return -1;
  }
  m_images = &images;
  for (size_t p = 0; p < m_pairs.size(); ++p) {
    computeWeights(images[m_pairs[p].first], images[m_pairs[p].second], m_bands[p], m_weights, m_height,
                   m_threadNum);
  }
  solveOffsets(images);
  outputs.resize(m_imageNum);
  for (cv::Mat& out : outputs) {
    // A kept output must take three bytes per pixel.
    if (out.rows != m_height || out.cols != m_width || out.type() != CV_8UC3) {
      out = cv::Mat::zeros(m_height, m_width, CV_8UC3);
    }
  }
  apply(images, outputs);
  m_images = nullptr;
  return 0;
}

void MGP::solveOffsets(const std::vector<cv::Mat>& images) {
  const int v = m_varNum;
  NormalBuilder data(v);
  std::vector<Eigen::VectorXf> rhs(3, Eigen::VectorXf::Zero(v));

  // 7. Data rows: m * (offset(p, F) - offset(p, S)) = YCbCr(S) - YCbCr(F).
  for (size_t pi = 0; pi < m_pairs.size(); ++pi) {
    const int fi = m_pairs[pi].first, si = m_pairs[pi].second;
    const cv::Rect band = m_bands[pi] & cv::Rect(0, 0, m_width, m_height);
    for (int y = band.y; y < band.y + band.height; ++y) {
      const uchar* wrow = m_weights.ptr<uchar>(y);
      const cv::Vec3b* frow = images[fi].ptr<cv::Vec3b>(y);
      const cv::Vec3b* srow = images[si].ptr<cv::Vec3b>(y);
      for (int x = band.x; x < band.x + band.width; ++x) {
        const int code = wrow[x];
        if (code == 0) continue;
        const int a = variable(y, x, fi), b = variable(y, x, si);
        if (a < 0 || b < 0) continue;
        // Code 1 gives m = 1 and code 21 gives m = 2. The right-hand side is not scaled by m, so a
        // row on its own asks for a difference of r / m: with r = 10, code 21 asks for 5.
        const float m = static_cast<float>((code - 1) * 0.05 + 1.0);
        data.pair(a, b, m * m);
        const detail::YCbCr f = detail::toYCbCr(frow[x]), s = detail::toYCbCr(srow[x]);
        const float r[3] = {s.y - f.y, s.cb - f.cb, s.cr - f.cr};
        for (int c = 0; c < 3; ++c) {
          rhs[c][a] += m * r[c];
          rhs[c][b] -= m * r[c];
        }
      }
    }
  }
  // Anchors: image 0 on its top row, image 1 on its bottom row.
  for (int x = 0; x < m_width; ++x) {
    // All other rows constrain differences only, so adding a constant to every offset would leave
    // them unchanged and the matrix singular. An extra 1 on the diagonal with nothing added to the
    // right-hand side pulls these offsets toward 0.
    const int top = variable(0, x, 0);
    if (top >= 0) data.diag[top] += 1.f;
    if (m_imageNum > 1) {
      const int bottom = variable(m_height - 1, x, 1);
      if (bottom >= 0) data.diag[bottom] += 1.f;
    }
  }
  const Eigen::SparseMatrix<float> normal = data.build() + m_smoothNormal;

  // 8. One conjugate-gradient solve per channel, started from zero.
  const int n = std::min(std::max(m_threadNum, 1), 3);
  // Channels per thread, rounded up: two threads give q = 2, so the first solves channels 0 and 1
  // and the second channel 2. The threads share the matrix read-only and write separate elements
  // of m_solution.
  const int q = (n + 2) / n;
  detail::runThreads(n, [&](int k) {
    for (int c = k * q; c <= k * q + q - 1 && c < 3; ++c) {
      Eigen::ConjugateGradient<Eigen::SparseMatrix<float>, Eigen::Lower> cg;
      cg.setMaxIterations(kMaxIterations);
      cg.setTolerance(kTolerance);
      cg.compute(normal);
      const Eigen::VectorXf x = cg.solve(rhs[c]);
      double sum = 0;
      for (int i = 0; i < v; ++i) sum += x[i];
      // Removing the mean makes the offsets of a channel sum to about zero over all variables, so
      // the correction shifts colour between the images instead of changing the overall level.
      const float mean = static_cast<float>(sum / std::max(v, 1));
      for (int i = 0; i < v; ++i) m_solution[size_t(3) * i + c] = x[i] - mean;
    }
  });
}

void MGP::apply(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& outputs) {
  const int n = std::min(std::max(m_threadNum, 1), 4);
  const int q = (m_height + n - 1) / n;
  for (int i = 0; i < m_imageNum; ++i) {
    detail::runThreads(n, [&](int k) {
      for (int y = k * q; y <= k * q + q - 1 && y < m_height; ++y) {
        const uchar* cov = m_coverage[i].ptr<uchar>(y);
        const cv::Vec3b* in = images[i].ptr<cv::Vec3b>(y);
        cv::Vec3b* out = outputs[i].ptr<cv::Vec3b>(y);
        for (int x = 0; x < m_width; ++x) {
          const int var = cov[x] ? variable(y, x, i) : -1;
          // Pixels that the image does not cover are not written, so they keep what a reused
          // output held, or the zeros that run put in a new one.
          if (var < 0) continue;
          const float* off = &m_solution[size_t(3) * var];
          const detail::YCbCr c = detail::toYCbCr(in[x]);
          out[x] = detail::fromYCbCr(c.y + off[0], c.cb + off[1], c.cr + off[2]);
        }
      }
    });
  }
}

}  // namespace zuv
