/*
 * Finds the target's size with a one-dimensional correlation filter that runs across scales
 * instead of positions. sample cuts the target at a ladder of sizes round the current scaleFactor_
 * and puts the features of each size in one column; train learns a numerator and a denominator
 * from that matrix, and estimate correlates a new one with them and moves scaleFactor_ to the best
 * column. init must run first, and until train has stored a model estimate returns the scale
 * unchanged.
 */
#include "staple/scale_estimator.h"

#include "staple/fhog.h"
#include "staple/image_patch.h"

#include <algorithm>
#include <cmath>

namespace bva {

StapleScaleEstimator::StapleScaleEstimator(const StapleParams& params)
    : cellSize_(params.scale_cell_size),
      learningRate_(params.scale_learning_rate),
      sigmaFactor_(params.scale_sigma_factor),
      count_(params.scale_count),
      modelFactor_(params.scale_model_factor),
      step_(params.scale_step),
      maxArea_(params.scale_model_max_area),
      lambda_(params.scale_lambda) {}

void StapleScaleEstimator::init(cv::Size targetSize, cv::Size normTargetSize, cv::Size bgArea,
                                const cv::Mat& frame) {
  const int n = count_;
  scaleFactor_ = 1.0f;
  baseTargetSize_ = targetSize;
  sigma_ = static_cast<float>(std::sqrt(double(n)) * sigmaFactor_);
  // With 33 scales half is 17, so index 16 is the neutral one: its label is 1 and its factor is
  // step^0 = 1. Index 0 is the largest crop, 1.02^16 or about 1.37, and index 32 the smallest,
  // about 0.73.
  const float half = std::ceil(n / 2.0f);

  label_.create(1, n, CV_32F);
  window_.create(1, n, CV_32F);
  factors_.create(1, n, CV_32F);
  cv::Mat complexLabel = cv::Mat::zeros(1, n, CV_32FC2);
  for (int i = 0; i < n; ++i) {
    const double offset = i + 1 - half;
    const float y = static_cast<float>(std::exp(-0.5 * offset * offset / (double(sigma_) * sigma_)));
    label_.at<float>(0, i) = y;
    complexLabel.at<cv::Vec2f>(0, i) = cv::Vec2f(y, 0.0f);
    // Odd counts: a symmetric Hann window; even ones shift it by one.
    window_.at<float>(0, i) = static_cast<float>(
        n % 2 ? 0.5 * (1 - std::cos(2 * CV_PI * i / (n - 1))) : 0.5 * (1 - std::cos(2 * CV_PI * (i + 1) / n)));
    factors_.at<float>(0, i) = static_cast<float>(std::pow(step_, half - (i + 1)));
  }
  cv::dft(complexLabel, labelSpectrum_, cv::DFT_ROWS);

  const double area = double(normTargetSize.width) * normTargetSize.height;
  // Limits the feature cost. A 75 x 75 target has an area of 5625; for a limit of 512 the factor
  // becomes about 0.302 and the sample 22 x 22.
  if (maxArea_ < modelFactor_ * modelFactor_ * area) modelFactor_ = std::sqrt(maxArea_ / area);
  // At least two FHOG cells on each side, so that every sample has features.
  sampleSize_ = cv::Size(std::max(static_cast<int>(std::floor(normTargetSize.width * modelFactor_)), 2 * cellSize_),
                         std::max(static_cast<int>(std::floor(normTargetSize.height * modelFactor_)), 2 * cellSize_));

  const double logStep = std::log(step_);
  // The smallest power of the step at which both background sides still span 5 pixels. For 100 x
  // 100 and a step of 1.02 the exponent is ceil(-151.3) = -151, a scale of about 0.05.
  minScale_ = static_cast<float>(
      std::pow(step_, std::ceil(std::log(std::max(5.0 / bgArea.height, 5.0 / bgArea.width)) / logStep)));
  // The upper limit is the largest power of the step at which the initial target size still fits
  // the frame.
  const float ratio = std::min(float(frame.rows) / targetSize.height, float(frame.cols) / targetSize.width);
  maxScale_ = static_cast<float>(std::pow(step_, std::floor(std::log(ratio) / std::log(float(step_)))));
}

// Returns one row per feature value and one column per scale, complex with a zero imaginary part,
// ready for a DFT along the rows.
cv::Mat StapleScaleEstimator::sample(const cv::Mat& frame, cv::Point2f centre) const {
  cv::Mat out;
  cv::Mat patch, map;
  for (int i = 0; i < count_; ++i) {
    const float f = factors_.at<float>(0, i);
    const cv::Size crop(static_cast<int>(std::floor(baseTargetSize_.width * scaleFactor_ * f)),
                        static_cast<int>(std::floor(baseTargetSize_.height * scaleFactor_ * f)));
    // Crops of different sizes are all resized to sampleSize_, which makes their feature vectors
    // equally long and comparable.
    extractPatch(frame, centre, sampleSize_, crop, patch);
    fhogMap31(map, patch, cellSize_, 9, 0.2f);
    const int d = static_cast<int>(map.total()) * map.channels();
    if (i == 0) out = cv::Mat::zeros(d, count_, CV_32FC2);
    // A map of another length or with gaps between rows cannot be copied as one run; its column
    // stays zero.
    if (d != out.rows || !map.isContinuous()) continue;
    const float* values = map.ptr<float>();
    const float w = window_.at<float>(0, i);
    for (int r = 0; r < d; ++r) out.at<cv::Vec2f>(r, i)[0] = values[r] * w;
  }
  return out;
}

void StapleScaleEstimator::train(const cv::Mat& frame, cv::Point2f centre, bool first, bool occluded) {
  const cv::Mat s = sample(frame, centre);
  if (s.empty()) return;
  cv::Mat x;
  // DFT_ROWS transforms each feature separately along the scale axis. The denominator sums the
  // energy of all features, so a single row of it serves the whole numerator.
  cv::dft(s, x, cv::DFT_ROWS);
  cv::Mat num(x.size(), CV_32FC2);
  cv::Mat den = cv::Mat::zeros(1, count_, CV_32F);
  float* d = den.ptr<float>();
  const cv::Vec2f* y = labelSpectrum_.ptr<cv::Vec2f>();
  for (int r = 0; r < x.rows; ++r) {
    const cv::Vec2f* xr = x.ptr<cv::Vec2f>(r);
    cv::Vec2f* nr = num.ptr<cv::Vec2f>(r);
    for (int k = 0; k < count_; ++k) {
      // label x conj(X)
      nr[k] = cv::Vec2f(y[k][0] * xr[k][0] + y[k][1] * xr[k][1], y[k][1] * xr[k][0] - y[k][0] * xr[k][1]);
      d[k] += xr[k][0] * xr[k][0] + xr[k][1] * xr[k][1];
    }
  }
  // A change in the number of features makes blending impossible, so the model then starts afresh
  // as on the first call.
  if (first || numerator_.size() != num.size()) {
    numerator_ = num;
    denominator_ = den;
    return;
  }
  const double rate = occluded ? 0.0 : learningRate_;
  if (rate == 0.0) return;  // kept bit for bit
  cv::addWeighted(numerator_, 1 - rate, num, rate, 0, numerator_);
  cv::addWeighted(denominator_, 1 - rate, den, rate, 0, denominator_);
}

float StapleScaleEstimator::estimate(const cv::Mat& frame, cv::Point2f centre) {
  const cv::Mat s = sample(frame, centre);
  if (s.empty() || numerator_.size() != s.size()) return scaleFactor_;
  cv::Mat x;
  cv::dft(s, x, cv::DFT_ROWS);
  cv::Mat spectrum = cv::Mat::zeros(1, count_, CV_32FC2);
  cv::Vec2f* rk = spectrum.ptr<cv::Vec2f>();
  const float* d = denominator_.ptr<float>();
  for (int r = 0; r < x.rows; ++r) {
    const cv::Vec2f* xr = x.ptr<cv::Vec2f>(r);
    const cv::Vec2f* nr = numerator_.ptr<cv::Vec2f>(r);
    for (int k = 0; k < count_; ++k) {
      // lambda_ bounds the quotient at frequencies where the learnt energy is close to zero.
      const float inverse = 1.0f / (d[k] + static_cast<float>(lambda_));
      // Plain product of numerator and sample: the numerator already holds conj(X), so an
      // unchanged target gives back roughly the label, with its peak at the neutral index.
      rk[k][0] += (nr[k][0] * xr[k][0] - nr[k][1] * xr[k][1]) * inverse;
      rk[k][1] += (nr[k][0] * xr[k][1] + nr[k][1] * xr[k][0]) * inverse;
    }
  }
  cv::Mat response;
  cv::dft(spectrum, response, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
  cv::Point best;
  cv::minMaxLoc(response, nullptr, nullptr, nullptr, &best);
  // The factors are relative to the scale the samples were cut at, so they multiply up: a peak one
  // column before the neutral one enlarges the target by one step.
  scaleFactor_ *= factors_.at<float>(0, best.x);
  if (scaleFactor_ < minScale_)
    scaleFactor_ = minScale_;
  else if (scaleFactor_ > maxScale_)
    scaleFactor_ = maxScale_;
  return scaleFactor_;
}

}  // namespace bva
