/*
 * Learns the cost below which a track and a detection count as a match. Accepted costs arrive as
 * positive samples and other, rejected costs as negative ones; the threshold moves toward the
 * point where two Gaussians fitted to them cross, and stays within fixed bounds.
 */
#include "mot/threshold_estimator.h"

#include <cmath>

#include <opencv2/core/utils/logger.hpp>

namespace bva {

namespace {

using Sample = GaussianThresholdEstimator::Sample;

// The samples passing `keep`, topped up with the two oldest when fewer than two pass.
template <typename Keep>
std::vector<Sample> select(const std::vector<Sample>& samples, Keep keep) {
  std::vector<Sample> out;
  for (const Sample& s : samples) {
    if (keep(s.cost)) out.push_back(s);
  }
  // Needs at least two samples, as begin() + 2 is taken without a check. One that already passed
  // may be entered twice.
  if (out.size() < 2) out.insert(out.end(), samples.begin(), samples.begin() + 2);
  return out;
}

void meanAndDeviation(const std::vector<Sample>& samples, double* mean, double* deviation) {
  double sum = 0;
  for (const Sample& s : samples) sum += s.cost;
  *mean = sum / samples.size();
  double squares = 0;
  for (const Sample& s : samples) squares += (s.cost - *mean) * (s.cost - *mean);
  *deviation = std::sqrt(squares / samples.size());
}

void trim(std::vector<Sample>& samples, int32_t cutoff, uint64_t minSamples) {
  // Samples are in frame order, so the old ones form a prefix. They go only if more than
  // minSamples remain; otherwise none do.
  size_t k = 0;
  while (k < samples.size() && samples[k].frame <= cutoff) ++k;
  if (k > 0 && samples.size() - k > minSamples) samples.erase(samples.begin(), samples.begin() + k);
}

}  // namespace

GaussianThresholdEstimator::GaussianThresholdEstimator(double minThreshold, double maxThreshold,
                                                       double initialThreshold, double smoothing, int32_t window)
    : minThreshold_(minThreshold),
      maxThreshold_(maxThreshold),
      threshold_(initialThreshold),
      smoothing_(smoothing),
      window_(window) {}

void GaussianThresholdEstimator::addPositiveSample(int32_t frame, double cost) {
  positives_.push_back({frame, cost});
  lastFrame_ = frame;
}

void GaussianThresholdEstimator::addNegativeSample(int32_t frame, double cost) {
  negatives_.push_back({frame, cost});
  lastFrame_ = frame;
}

// Setting the two count-weighted densities equal and taking logs gives A x^2 + B x + C = 0. Means
// 0.2 and 1.0, deviations 0.1 and 0.2 and equal counts give x1 near -0.62 and x2 near 0.48. x1 is
// taken if it lies between the means, otherwise x2, as here.
double GaussianThresholdEstimator::fit() const {
  const std::vector<Sample> P = select(positives_, [&](double c) { return c < threshold_; });
  const std::vector<Sample> N = select(negatives_, [&](double c) { return c > threshold_; });
  const double nP = static_cast<double>(P.size()), nN = static_cast<double>(N.size());
  double mP, sP, mN, sN;
  meanAndDeviation(P, &mP, &sP);
  meanAndDeviation(N, &mN, &sN);
  const double A = 1 / (2 * sN * sN) - 1 / (2 * sP * sP);
  const double B = mP / (sP * sP) - mN / (sN * sN);
  const double C = mN * mN / (2 * sN * sN) - mP * mP / (2 * sP * sP) - std::log(sP / sN) + std::log(nP / nN);
  const double D = B * B - 4 * A * C;
  const double r = D >= 0 ? std::sqrt(D) : (std::isnan(D) ? D : 0.0);
  const double x1 = 0.5 * (r - B) / A, x2 = 0.5 * (-B - r) / A;
  return mP < x1 && x1 < mN ? x1 : x2;
}

double GaussianThresholdEstimator::estimateThreshold() {
  if (positives_.size() < minSamples_ || negatives_.size() < minSamples_) return threshold_;
  const int32_t cutoff = static_cast<int32_t>(lastFrame_ - window_);
  trim(positives_, cutoff, minSamples_);
  trim(negatives_, cutoff, minSamples_);
  const double e = fit();
  // A group of equal costs has deviation 0 and makes the fit NaN; the old threshold then stands.
  if (std::isnan(e)) {
    CV_LOG_WARNING(NULL, "Vortra_MOT: You've got NaN in threshold estimation.");
    return threshold_;
  }
  // With smoothing 0.5, a threshold of 0.65 and a fit of 0.85 give 0.75.
  threshold_ = (1 - smoothing_) * threshold_ + smoothing_ * e;
  if (threshold_ < minThreshold_) threshold_ = minThreshold_;
  if (threshold_ > maxThreshold_) threshold_ = maxThreshold_;
  return threshold_;
}

}  // namespace bva
