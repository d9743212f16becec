/*
 * Computes, at a reduced working size, an enhanced grey picture of a frame by exposure fusion.
 * step1 runs the stages: the frame is shrunk to grey plane 0, two brighter planes are derived from
 * it, each pixel gets a weight per plane, and the weighted pyramids are summed into m_fused, which
 * is then renormalised and blended with plane 2. The stages pass data only through the member
 * matrices, so their order is fixed. init has to come first, because convertInput takes its target
 * size from plane 0.
 */
#include "HDR/hdr_single_image/private/singleImageHdrBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace zuv {

cv::Size singleImageHdrWorkingSize(int width, int height) {
  const float x = 480.0f / static_cast<float>(std::max(width, height));
  // The cast rounds to the nearest integer and the integer division drops an odd last pixel: 1000
  // x 665 scales by 0.48 to 480 x 319 and ends as 480 x 318. Frames under 480 are enlarged by the
  // same formula.
  const auto side = [x](int n) { return static_cast<int>(n * x + 0.5f) / 2 * 2; };
  return cv::Size(side(width), side(height));
}

Status singleImageHdrBase::init(int width, int height) {
  for (auto& p : m_planes) p.create(height, width, CV_8U);
  for (auto& w : m_weights) w.create(height, width, CV_32F);
  m_fused.create(height, width, CV_32F);
  for (int v = 0; v < 256; ++v) {
    // Weights peak at mid grey and fall towards black and white. Plane 0 falls more slowly than
    // the two brighter planes: at v = 0, d is -0.5 and the curves give about 0.249 against 0.135.
    const float d = v / 255.0f - 0.5f;
    m_curves[0][v] = std::exp(-d * d / 0.18f);
    m_curves[1][v] = m_curves[2][v] = std::exp(-8.0f * d * d);
  }
  return Status(kOk);
}

Status singleImageHdrBase::setPixelFormat(int format) {
  // A rejected format leaves the previous one in force.
  if (format == kPixelBGR24 || format == kPixelBGRA32 || format == kPixelYUV420) {
    m_pixelFormat = format;
    LOG(INFO) << "set pixformt:" << PixelFormatName(format);
    return Status(kOk);
  }
  LOG(ERROR) << "unsupport pixexl format:" << PixelFormatName(format);
  return Status(kInvalidParam, "unsupport pixel format");
}

void singleImageHdrBase::convertInput(const cv::Mat& src) {
  switch (m_pixelFormat) {
    case kPixelBGRA32: cv::cvtColor(src, m_frame, cv::COLOR_BGRA2BGR); break;
    case kPixelYUV420: cv::cvtColor(src, m_frame, cv::COLOR_YUV2BGR_I420); break;
    default:
      // Read only: the frame stays the caller's for the length of the call.
      CV_Assert(src.type() == CV_8UC3);
      m_frame = src;
      break;
  }
  cv::Mat small;
  // Area averaging keeps fine texture from aliasing in the strong reduction.
  cv::resize(m_frame, small, m_planes[0].size(), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, m_planes[0], cv::COLOR_BGR2GRAY);
}

void singleImageHdrBase::convertToPixelFormat(const cv::Mat& bgr, cv::Mat& dst) const {
  switch (m_pixelFormat) {
    case kPixelBGRA32: cv::cvtColor(bgr, dst, cv::COLOR_BGR2BGRA); break;
    case kPixelYUV420: cv::cvtColor(bgr, dst, cv::COLOR_BGR2YUV_I420); break;
    default: bgr.copyTo(dst); break;
  }
}

void singleImageHdrBase::step1(const cv::Mat& src) {
  if (!src.empty()) {
    convertInput(src);
  } else if (m_planes[0].empty()) {
    LOG(ERROR) << "src image & IImage both empty";
    return;
  }
  makeExposures();
  computeWeights();
  // pyramidFusion adds to m_fused, so without this the previous frame's result would leak into
  // this one.
  m_fused.setTo(0);
  pyramidFusion();
  normalizeFused();
  blendEnhanced();
}

void singleImageHdrBase::makeExposures() {
  applyAtanCurve();
  guidedEnhance();
}

void singleImageHdrBase::applyAtanCurve() {
  const float m = static_cast<float>(cv::mean(m_planes[0])[0]);
  // This equals 1 / m + 9 with m in grey levels, so darker frames get a steeper curve: a mean of
  // 100 gives 9.01, a mean of 2 gives 9.5. The soft level turns 9.01 into about 5.0.
  float slope = (1.0f - m) / m + 10.0f;
  float limit = 4.0f;
  if (m_effectLevel == kHdrSoft) {
    slope = (slope + 1.0f) * 0.5f;
    limit = 2.5f;
  }
  atanStepTable(slope, limit, m_curveTable);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(m_curveTable[i]);
  cv::LUT(m_planes[0], lut, m_planes[1]);
}

void singleImageHdrBase::guidedEnhance() {
  detailBoost(m_planes[0], m_effectLevel == kHdrSoft ? 2.5f : 4.0f, m_boost, m_planes[2]);
}

void singleImageHdrBase::computeWeights() {
  for (int y = 0; y < m_planes[0].rows; ++y) {
    const uint8_t* p[3] = {m_planes[0].ptr<uint8_t>(y), m_planes[1].ptr<uint8_t>(y), m_planes[2].ptr<uint8_t>(y)};
    float* w[3] = {m_weights[0].ptr<float>(y), m_weights[1].ptr<float>(y), m_weights[2].ptr<float>(y)};
    for (int x = 0; x < m_planes[0].cols; ++x) {
      const float f0 = m_curves[0][p[0][x]], f1 = m_curves[1][p[1][x]], f2 = m_curves[2][p[2][x]];
      // Dividing by the sum makes the three weights add up to 1. A pixel that is black in all
      // planes has 0.249 + 0.135 + 0.135 = 0.52, giving about 0.48, 0.26 and 0.26.
      const float s = std::max(f0 + f1 + f2, 0.005f);
      w[0][x] = f0 / s;
      w[1][x] = f1 / s;
      w[2][x] = f2 / s;
    }
  }
}

namespace {

// The collapsed Laplacian pyramid of `image` weighted level by level with the
// Gaussian pyramid of `weight` (both halved down to 1 x 1).
cv::Mat WeightedPyramid(const cv::Mat& image, const cv::Mat& weight) {
  std::vector<cv::Mat> images, weights;
  // Clones, because the blurs below work in place and must not touch the caller's planes; each
  // level is cloned again when stored for the same reason.
  cv::Mat g = image.clone(), w = weight.clone();
  while (g.rows > 1 || g.cols > 1) {
    images.push_back(g.clone());
    weights.push_back(w.clone());
    cv::GaussianBlur(g, g, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(w, w, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    // Rounding up keeps every side at 1 or more until both reach 1. A 480 x 270 plane passes
    // through 240 x 135 and 120 x 68 and makes ten levels.
    const cv::Size next(std::max(1, (g.cols + 1) / 2), std::max(1, (g.rows + 1) / 2));
    cv::resize(g, g, next, 0, 0, cv::INTER_LINEAR);
    cv::resize(w, w, next, 0, 0, cv::INTER_LINEAR);
  }
  images.push_back(g);
  weights.push_back(w);
  const size_t n = images.size();
  std::vector<cv::Mat> laplacian(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    cv::Mat up, fine, coarse;
    cv::resize(images[i + 1], up, images[i].size(), 0, 0, cv::INTER_LINEAR);
    // The subtraction needs floats: in 8 bits negative differences would clip to 0. The
    // enlargement must match the one used in the collapse below, or the levels would not add back
    // up to the image.
    images[i].convertTo(fine, CV_32F);
    up.convertTo(coarse, CV_32F);
    laplacian[i] = fine - coarse;
  }
  images[n - 1].convertTo(laplacian[n - 1], CV_32F);
  cv::Mat acc = laplacian[n - 1].mul(weights[n - 1]);
  // Counts from n - 2 down to 0 without wrapping the unsigned index; with a single level the body
  // never runs.
  for (size_t i = n - 1; i-- > 0;) {
    cv::resize(acc, acc, laplacian[i].size(), 0, 0, cv::INTER_LINEAR);
    acc += laplacian[i].mul(weights[i]);
  }
  return acc;
}

}  // namespace

// The three planes' pyramids are built side by side and added into fused in
// plane order, so the sum is the same as one after the other.
void singleImageHdrBase::pyramidFusion() {
  cv::Mat collapsed[3];
  cv::parallel_for_(cv::Range(0, 3), [&](const cv::Range& planes) {
    for (int k = planes.start; k < planes.end; ++k) collapsed[k] = WeightedPyramid(m_planes[k], m_weights[k]);
  });
  for (const cv::Mat& acc : collapsed) m_fused += acc;
}

void singleImageHdrBase::normalizeFused() {
  double minValue = 0, maxValue = 0;
  cv::minMaxLoc(m_fused, &minValue, &maxValue);
  const float lo = std::min(255.0f, static_cast<float>(minValue));
  const float hi = std::max(-255.0f, static_cast<float>(maxValue));
  // The floor of 1 avoids dividing by zero when the fused picture is flat.
  const float range = std::max(1.0f, hi - lo);
  for (int y = 0; y < m_fused.rows; ++y) {
    float* f = m_fused.ptr<float>(y);
    const uint8_t* p = m_planes[0].ptr<uint8_t>(y);
    for (int x = 0; x < m_fused.cols; ++x) {
      const float grey = p[x];
      // Bright pixels keep more of their original grey. With lo 20 and hi 220, a fused 120
      // stretches to 127.5; at grey 51, t is 0.04 and the result is 122.4 + 2.04 = 124.44. At grey
      // 255 the original stays as it is.
      const float t = (grey / 255.0f) * (grey / 255.0f);
      f[x] = (f[x] - lo) * 255.0f / range * (1.0f - t) + grey * t;
    }
  }
}

void singleImageHdrBase::blendEnhanced() {
  cv::Mat detail;
  m_planes[2].convertTo(detail, CV_32F);
  // With strength 0.3, a detail value of 200 and a fused value of 100 give 60 + 70 = 130. Strength
  // 1 would leave only plane 2.
  m_fused = detail * m_strength + m_fused * (1.0f - m_strength);
}

}  // namespace zuv
