/*
 * Turns per-pixel directions into smooth weight images for two lenses and measures, from a frame,
 * the factor per channel that brings lens 0 to lens 1. setOffset, setImage and setMaps come before
 * calculate, which fills the weights, radial gains and band maps. estimateGains then samples a
 * frame through the band maps, and getGainImages blends the measured gains into copies of the
 * weights. Until estimateGains has run the lens gains are 0, so those images hold 1 minus the
 * weight.
 */
#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjust.h"

#include <cmath>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"

namespace kor {

namespace {

// 0.5 (2e)^p below 0.5, mirrored above; p = 1.2 in single precision.
float sCurve(float e) {
  const double p = static_cast<double>(1.2f);
  const double v = e <= 0.5f ? 0.5 * std::pow(2.0 * e, p) : 1.0 - 0.5 * std::pow(2.0 * (1.0 - e), p);
  return static_cast<float>(v);
}

// x is an angle off the lens axis in units of 90 degrees. The gain is 1 + 2 (x - 0.8)^2, so x = 1
// gives 1.08; the negated test also sends NaN to 1.
float radialGain(float x) {
  if (!(x > 0.8f)) return 1.0f;
  const float d = x - 0.8f;
  return (d + d) * d + 1.0f;
}

}  // namespace

void ColorAdjust::setOffset(std::string offset) {
  offset_ = std::move(offset);
  offsetParams_.setOffset(offset_);
  int count = 0;
  offsetParams_.getLensCount(count);
  // Cleared first so that an offset without lenses does not keep the previous type.
  lensType_ = 0;
  if (count > 0) offsetParams_.getLensType(lensType_, 0);
}

void ColorAdjust::setImage(const cv::Mat& directions) {
  // Shares the caller's pixels, so they must stay unchanged until calculate has read them.
  directionImage_ = directions;
  width_ = directions.cols;
  height_ = directions.rows;
}

void ColorAdjust::setAlphas(const std::vector<cv::Mat>& alphas) {
  for (const cv::Mat& a : alphas) alphaImages_.push_back(a.clone());
}

void ColorAdjust::setMaps(const std::vector<cv::Mat>& maps) {
  for (const cv::Mat& m : maps) mapImages_.push_back(m.clone());
}

void ColorAdjust::calculate() {
  const int W = width_, H = height_;
  angleImage_ = cv::Mat::zeros(H, W, CV_32F);
  weightImages_.assign(2, cv::Mat());
  for (auto& w : weightImages_) w = cv::Mat(H, W, CV_32FC3, cv::Scalar::all(1.0));
  const bool radial = lensType_ == 27 || lensType_ == 17;
  radialGainImages_.clear();
  if (radial) {
    radialGainImages_.assign(2, cv::Mat());
    for (auto& g : radialGainImages_) g = cv::Mat(H, W, CV_32FC3, cv::Scalar::all(1.0));
  }
  for (int i = 0; i < H; ++i) {
    const auto* d = directionImage_.ptr<cv::Vec3f>(i);
    float* angle = angleImage_.ptr<float>(i);
    for (int j = 0; j < W; ++j) {
      // acos(-x) is the angle from the -X axis, so A runs from 0 at -X through 1 midway to 2 at
      // +X, and 2 - A is the same measure from +X.
      const float twice = 2.0f * std::acos(-d[j][0]);
      const float A = static_cast<float>(static_cast<double>(twice) / M_PI);
      angle[j] = A;
      // The ramp starts 45 degrees off the axis and is full at 81. With A = 1.3, e0 = (0.7 - 0.5)
      // * 2.5 = 0.5, while e1 = 0.8 * 2.5 is cut to 1.
      const float e0 = std::min(1.0f, std::max(0.0f, (2.0f - A) - 0.5f) * 2.5f);
      const float e1 = std::min(1.0f, std::max(0.0f, A - 0.5f) * 2.5f);
      weightImages_[0].at<cv::Vec3f>(i, j) = cv::Vec3f::all(sCurve(e0));
      weightImages_[1].at<cv::Vec3f>(i, j) = cv::Vec3f::all(sCurve(e1));
      if (radial) {
        radialGainImages_[0].at<cv::Vec3f>(i, j) = cv::Vec3f::all(radialGain(2.0f - A));
        radialGainImages_[1].at<cv::Vec3f>(i, j) = cv::Vec3f::all(radialGain(A));
      }
    }
  }
  bandWidth_ = W;
  // W = 2048 gives 56 rows; below 36 columns there is no band, and estimateGains leaves the gains
  // as they are.
  bandHeight_ = W / 36;
  bandMaps_.assign(2, cv::Mat());
  for (auto& b : bandMaps_) b = cv::Mat::zeros(bandHeight_, bandWidth_, CV_32FC2);
  if (mapImages_.size() < 2 || bandHeight_ == 0 || H < 2) return;
  const float twoPi = 6.2831855f;
  for (int i = 0; i < bandHeight_; ++i) {
    // Centres the band vertically: H = 1024 with 56 band rows covers rows 484 to 539.
    const float rowOffset = static_cast<float>(i) + 0.5f * static_cast<float>(H - bandHeight_);
    const float theta = static_cast<float>(rowOffset * M_PI / (H - 1));
    const float s = std::sin(theta), c = std::cos(theta);
    for (int j = 0; j < bandWidth_; ++j) {
      const float phi = twoPi - static_cast<float>(j) * twoPi / static_cast<float>(W);
      // The band lies in a turned frame. On its middle line theta is pi / 2, so u is about 0.25 or
      // -0.25 while v sweeps between 0 and 1: the band follows a circle through both poles of the
      // panorama.
      const float u = static_cast<float>(std::atan2(std::sin(phi) * s, -c) * 0.5f / M_PI);
      const float v = static_cast<float>(std::acos(std::cos(phi) * s) / M_PI);
      for (int k = 0; k < 2; ++k) {
        PixF32x2 p;
        sampleBilinearWrapNormF32x2(mapImages_[static_cast<size_t>(k)], cv::Vec2f(u, v), p, 2);
        bandMaps_[static_cast<size_t>(k)].at<cv::Vec2f>(i, j) = cv::Vec2f(p[0], p[1]);
      }
    }
  }
}

cv::Mat ColorAdjust::getResult() const {
  if (radialGainImages_.size() < 2) return cv::Mat();
  cv::Mat out;
  cv::vconcat(radialGainImages_[0], radialGainImages_[1], out);
  return out;
}

void ColorAdjust::estimateGains(const cv::Mat& frame) {
  if (bandMaps_.size() < 2 || bandHeight_ == 0) return;
  cv::Scalar mean[2];
  for (int k = 0; k < 2; ++k) {
    cv::Mat band(bandHeight_, bandWidth_, CV_8UC3, cv::Scalar::all(0));
    remapWithWrap<PixU8x3>(frame, band, bandMaps_[static_cast<size_t>(k)], 1, 1, 8);
    cv::Mat f;
    band.convertTo(f, CV_32FC3, static_cast<double>(1.0f / 255.0f));
    mean[k] = cv::mean(f);
  }
  for (int c = 0; c < 3; ++c) {
    // A channel lens 0 shows nothing of keeps its level.
    lensGains_[0][c] = mean[0][c] > 0 ? static_cast<float>(mean[1][c] / mean[0][c]) : 1.0f;
  }
  // Lens 1 is the reference; with gain 1 its gain image comes out as 1 everywhere.
  lensGains_[1] = cv::Vec3f(1, 1, 1);
}

void ColorAdjust::getGainImages(std::vector<cv::Mat>& out) const {
  if (out.size() != 2) out.resize(2);
  for (size_t k = 0; k < 2 && k < weightImages_.size(); ++k) {
    out[k] = weightImages_[k].clone();
    applyLensGains(out[k], lensGains_[k]);
  }
}

void ColorAdjust::getGainImage(cv::Mat& out) const {
  std::vector<cv::Mat> images;
  getGainImages(images);
  // Before calculate there are no weights to copy, so both entries are still empty.
  if (images[0].empty() || images[1].empty()) {
    out = cv::Mat();
    return;
  }
  cv::vconcat(images[0], images[1], out);
}

void applyLensGains(cv::Mat& image, const cv::Vec3f& gains) {
  for (int i = 0; i < image.rows; ++i) {
    auto* row = image.ptr<cv::Vec3f>(i);
    for (int j = 0; j < image.cols; ++j)
      for (int c = 0; c < 3; ++c) row[j][c] = row[j][c] * gains[c] + (1.0f - row[j][c]);
  }
}

}  // namespace kor
