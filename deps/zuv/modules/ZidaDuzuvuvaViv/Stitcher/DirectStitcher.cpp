/*
 * Refines both lenses' centres and radii and lens 1's rotation so that the two pictures of the
 * seam band agree in brightness. directStitch feeds in the image sets one after another, each
 * starting from the offset the one before produced. For each set, run first matches the levels of
 * the two images, then repeats damped Gauss-Newton steps: computeJacobian warps eleven bands in
 * parallel, weightRows limits outliers, and the offset of lowest cost is kept. setOffset must come
 * before run, as it builds the radius table the warps use.
 */
#include "ZidaDuzuvuvaViv/Stitcher/DirectStitcher.h"

#include <cmath>
#include <limits>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Stitcher/LensRadiusTable.h"
#include "ZidaDuzuvuvaViv/Stitcher/SeamBand.h"

namespace kor {
namespace {

constexpr int kJacobianBandWidth = 1200;
constexpr float kJacobianBandAngle = 84.5f;
constexpr int kHistogramBandWidth = 2000;
constexpr float kHistogramBandAngle = 83.0f;

struct Params {
  std::vector<float> cx, cy, radius, rx, ry, rz;
  explicit Params(const OffsetParams& o) {
    o.getLensCircles(cx, cy, radius);
    o.getRotations(rx, ry, rz);
  }
  void writeTo(OffsetParams& o) const {
    o.setLensCircles(cx, cy, radius);
    o.setRotations(rx, ry, rz);
  }
};

// Level table of `from` onto `to` by cumulative histograms.
void levelTable(const double* from, const double* to, int table[256]) {
  // The search climbs while the cumulative count of to does not exceed from[k] and stops at the
  // first equal or larger one: with to = 10, 30, 60 and from[k] = 40 the result is 1. A count
  // below to[0] leaves the level as it is.
  for (int k = 0; k < 256; ++k) {
    table[k] = k;
    for (int j = 0; j < 256; ++j) {
      if (from[k] >= to[j]) table[k] = j;
      if (from[k] <= to[j]) break;
    }
  }
}

}  // namespace

void applyLookupTable(cv::Mat& image, const int table[256]) {
  cv::Mat lut(1, 256, CV_8U);
  for (int k = 0; k < 256; ++k) lut.at<uint8_t>(k) = cv::saturate_cast<uint8_t>(table[k]);
  cv::LUT(image, lut, image);
}

void DirectStitcher::setOffset(const OffsetParams& offset) {
  offset_ = offset;
  int type = 0;
  std::vector<int> types;
  offset_.getLensTypes(types);
  if (!types.empty()) type = types[0];
  buildLensRadiusTable(table_, kTableStep, type);
}

void DirectStitcher::matchHistograms(cv::Mat& image0, cv::Mat& image1) const {
  cv::Mat band0, band1;
  // The images are the lens images as cut (lens 0 already flipped back).
  warpSeamBand(offset_, image0, band0, 0, table_, kTableStep, kHistogramBandWidth, kHistogramBandAngle, false);
  warpSeamBand(offset_, image1, band1, 1, table_, kTableStep, kHistogramBandWidth, kHistogramBandAngle, false);
  if (band0.empty() || band1.empty() || band0.size() != band1.size() || band0.type() != band1.type()) return;
  const int channels = band0.channels();
  double h0[256] = {0}, h1[256] = {0};
  for (int y = 0; y < band0.rows; ++y) {
    const uint8_t* a = band0.ptr<uint8_t>(y);
    const uint8_t* b = band1.ptr<uint8_t>(y);
    for (int x = 0; x < band0.cols; ++x) {
      bool lit = true;
      int sa = 0, sb = 0;
      for (int c = 0; c < channels; ++c) {
        lit = lit && a[channels * x + c] != 0 && b[channels * x + c] != 0;
        sa += a[channels * x + c];
        sb += b[channels * x + c];
      }
      // A pixel counts in both histograms or in neither, so the totals are equal and the
      // cumulative counts and brightness sums compare without normalising.
      if (!lit) continue;
      h0[sa / channels] += 1;
      h1[sb / channels] += 1;
    }
  }
  double s0 = 0, s1 = 0;
  for (int k = 0; k < 256; ++k) {
    s0 += k * h0[k];
    s1 += k * h1[k];
  }
  double c0[256], c1[256];
  c0[0] = h0[0];
  c1[0] = h1[0];
  for (int k = 1; k < 256; ++k) {
    c0[k] = c0[k - 1] + h0[k];
    c1[k] = c1[k - 1] + h1[k];
  }
  int t0[256], t1[256];
  levelTable(c0, c1, t0);
  levelTable(c1, c0, t1);
  if (s0 > s1) {
    applyLookupTable(image0, t0);
  } else {
    applyLookupTable(image1, t1);
  }
}

cv::Mat DirectStitcher::computeResidual(const cv::Mat& bandA, const cv::Mat& bandB) {
  const int a = static_cast<int>(bandA.total() * bandA.channels());
  // 1e6 marks rows without a usable difference. For a = 1000 only k = 250 to 748 can be filled,
  // the middle half of the band; the marks are later skipped by meanAbsResidual and weighted to
  // zero by weightRows.
  cv::Mat r(a, 1, CV_32F, cv::Scalar(1e6));
  const cv::Mat A = bandA.isContinuous() ? bandA : bandA.clone();
  const cv::Mat B = bandB.isContinuous() ? bandB : bandB.clone();
  const float* pa = A.ptr<float>();
  const float* pb = B.ptr<float>();
  float* pr = r.ptr<float>();
  const int n = std::min<int>(a, static_cast<int>(B.total() * B.channels()));
  for (int k = a / 4; k < a - a / 4 - 1 && k < n; ++k) pr[k] = pa[k] - pb[k];
  return r;
}

float DirectStitcher::meanAbsResidual(const cv::Mat& r) {
  double sum = 0;
  int count = 0;
  for (int k = 0; k < r.rows; ++k) {
    const float v = std::fabs(r.at<float>(k));
    if (v <= 255.0f) {
      sum += v;
      ++count;
    }
  }
  return static_cast<float>(sum / (count + 1));
}

void DirectStitcher::weightRows(cv::Mat& r, cv::Mat& J) {
  const float s = 0.5f * meanAbsResidual(r);
  // Example: a mean of 20 gives t = 10, so a residual of 40 gets weight 0.25 and becomes 10. Its
  // row in J takes the same weight, or the step would no longer fit the residuals.
  const float t = std::min(s, 30.0f);
  for (int k = 0; k < r.rows; ++k) {
    const float v = std::fabs(r.at<float>(k));
    if (!(v > t)) continue;
    const float w = v > 300.0f ? 0.0f : t / v;
    r.at<float>(k) *= w;
    J.row(k) *= w;
  }
}

cv::Mat DirectStitcher::band(const OffsetParams& offset, int lens) const {
  cv::Mat b;
  warpSeamBand(offset, images_[lens], b, lens, table_, kTableStep, kJacobianBandWidth, kJacobianBandAngle, false);
  if (b.empty()) return b;
  b.convertTo(b, CV_MAKETYPE(CV_32F, b.channels()));
  cv::GaussianBlur(b, b, cv::Size(15, 15), 7, 7);
  return b;
}

void DirectStitcher::computeJacobian(const OffsetParams& current, cv::Mat& J, cv::Mat& r) const {
  // Band 0: lens 0 as is, 1: lens 1 as is; 2..4 lens 0 with centre x, y,
  // radius + 1; 5..7 lens 1 likewise; 8..10 lens 1 turned by 0.01 degrees.
  cv::Mat bands[11];
  std::vector<std::thread> workers;
  for (int t = 0; t < 11; ++t) {
    // t is captured by value because the loop moves on while the thread runs. Each thread writes
    // its own slot of bands, so no lock is needed, and the slots are read only after the joins.
    workers.emplace_back([this, t, &current, &bands] {
      OffsetParams o = current;
      Params p(o);
      int lens = t == 0 ? 0 : t == 1 ? 1 : t <= 4 ? 0 : 1;
      if (t >= 2 && t <= 7) {
        const int which = (t - 2) % 3;
        (which == 0 ? p.cx : which == 1 ? p.cy : p.radius)[lens] += 1.0f;
      } else if (t >= 8) {
        (t == 8 ? p.rx : t == 9 ? p.ry : p.rz)[1] += 0.01f;
      }
      p.writeTo(o);
      bands[t] = band(o, lens);
    });
  }
  for (std::thread& w : workers) w.join();
  r = computeResidual(bands[0], bands[1]);
  J = cv::Mat::zeros(r.rows, 9, CV_32F);
  for (int i = 0; i < 9; ++i) {
    // Rows marked 1e6 on both sides cancel to a zero derivative. The differences need the
    // unweighted r, so weightRows has to come after this loop.
    const cv::Mat ri = i < 3 ? computeResidual(bands[2 + i], bands[1]) : computeResidual(bands[0], bands[2 + i]);
    const float step = i < 6 ? 1.0f : 0.01f;
    cv::Mat column = (ri - r) / step;
    column.copyTo(J.col(i));
  }
  weightRows(r, J);
}

void DirectStitcher::run() {
  evaluations_ = 0;
  if (images_.size() < 2) return;
  matchHistograms(images_[0], images_[1]);
  OffsetParams current = offset_, best = offset_;
  float previous = 1e16f, lowest = std::numeric_limits<float>::max();
  for (int count = 1;; ++count) {
    cv::Mat J, r;
    computeJacobian(current, J, r);
    if (r.empty()) break;
    // The small diagonal term keeps the matrix invertible when a parameter hardly changes the
    // band.
    const cv::Mat normal = J.t() * J + 1e-4 * cv::Mat::eye(9, 9, CV_32F);
    cv::Mat inverse;
    cv::invert(normal, inverse, cv::DECOMP_LU);
    const cv::Mat delta = inverse * (J.t() * r);
    const float cost = static_cast<float>(r.dot(r) / r.rows);
    ++evaluations_;
    if (count > 10) break;
    // A worse cost does not end the loop: steps go on from current while best keeps the lowest so
    // far. An unchanged cost, a near-zero one or the pass limit stops it.
    if (cost < lowest) {
      best = current;
      if (cost < 1e-16f) break;
      lowest = cost;
    } else if (std::fabs(previous - cost) < 1e-16f) {
      break;
    }
    Params p(current);
    // The order of delta follows the columns of J. Lens 0's rotation has no column, so it stays
    // fixed and anchors the panorama's orientation.
    p.cx[0] -= delta.at<float>(0);
    p.cy[0] -= delta.at<float>(1);
    p.radius[0] -= delta.at<float>(2);
    p.cx[1] -= delta.at<float>(3);
    p.cy[1] -= delta.at<float>(4);
    p.radius[1] -= delta.at<float>(5);
    p.rx[1] -= delta.at<float>(6);
    p.ry[1] -= delta.at<float>(7);
    p.rz[1] -= delta.at<float>(8);
    p.writeTo(current);
    previous = cost;
  }
  offset_ = best;
}

void directStitch(OffsetParams& offset, const std::vector<std::vector<cv::Mat>>& imageSets) {
  DirectStitcher stitcher;
  stitcher.setOffset(offset);
  for (const std::vector<cv::Mat>& set : imageSets) {
    stitcher.setImages(set);
    stitcher.run();
    offset = stitcher.getOffset();
    stitcher.setOffset(offset);
  }
}

}  // namespace kor
