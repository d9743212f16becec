/*
 * Fits a brightness gain to each of n sample sets that form a ring, and turns a gain into a lookup
 * table. fitBrightnessGains reduces the samples to histograms, then repeats damped Gauss-Newton
 * steps on the errors that brightnessMatchError gives for neighbouring gains, and keeps the best
 * set. The error and the table both use curve(), so the gains are judged by the same roll-off that
 * is later applied.
 */
#include "ZidaDuzuvuvaViv/common/BrightnessCurve.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

namespace kor {
namespace {

// Up to this level the curve is linear; above it, it bends so that 255 stays 255.
constexpr double kKnee = 128.0;
constexpr int kIterations = 50;
constexpr double kDelta = 1e-6;

// The powers of the curve are taken in single precision.
double powf32(double base, double exponent) {
  return static_cast<double>(std::pow(static_cast<float>(base), static_cast<float>(exponent)));
}

// Gains at or above this put the knee at 255 or higher: no roll-off fits.
bool hasRolloff(double gain) { return gain > 0.0 && gain * kKnee < 255.0; }

// The curve of `gain` over the 256 levels, before truncation.
std::array<double, 256> curve(double gain) {
  std::array<double, 256> c{};
  if (!hasRolloff(gain)) {
    for (int i = 0; i < 256; ++i) c[i] = gain * i;
    return c;
  }
  const double p = solveRolloffExponent(kKnee, kKnee * gain, gain);
  // This factor makes the slope at the knee equal the gain: 0.78125 is 1 / 1.28, the inverse of
  // the knee in units of 100. The offset 255 - b * e puts level 255 at 255, and the solved
  // exponent p makes the two pieces meet at 128.
  const double e = powf32(0.78125, p - 1.0) * (gain / p) * 100.0;
  const double b = powf32(2.55, p);
  for (int i = 0; i < 256; ++i) {
    c[i] = i <= kKnee ? gain * i : powf32(i / 100.0, p) * e + 255.0 - b * e;
  }
  return c;
}

// Level match: for each level of `a`, the first level of `b` (searching on
// from the last match) whose cumulative count reaches a's.
std::array<int, 256> matchLevels(const std::array<double, 256>& cumA, const std::array<double, 256>& cumB) {
  std::array<int, 256> match{};
  int start = 0;
  for (int i = 0; i < 256; ++i) {
    // Stays 0 if b's total is too small to reach a's count. Both cumulative arrays never fall, so
    // the search can resume at the last match.
    match[i] = 0;
    for (int j = start; j < 256; ++j) {
      if (cumB[j] >= cumA[i]) {
        match[i] = j;
        start = j;
        break;
      }
    }
  }
  return match;
}

std::array<double, 256> cumulative(const BrightnessHistogram& h) {
  std::array<double, 256> c{};
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += h[i];
    c[i] = sum;
  }
  return c;
}

BrightnessHistogram histogram(const BrightnessSamples& samples, size_t count) {
  BrightnessHistogram h{};
  for (size_t k = 0; k < count; ++k) {
    for (int ch = 0; ch < 3; ++ch) ++h[samples[k][ch]];
  }
  return h;
}

}  // namespace

double solveRolloffExponent(double knee, double kneeValue, double slope) {
  const double ratio = 255.0 / knee;
  const double target = 255.0 - kneeValue;
  // Rises with p for a positive slope, so its sign tells which way to move. For gain 1 the target
  // is 127 and the root is p = 1, a straight line.
  auto g = [&](double p) { return (powf32(ratio, p) - 1.0) * knee * slope / p - target; };
  double p = -1.0;
  double step = 0.97;
  int lastMove = 0;  // +1 raised p, -1 lowered it
  for (int evaluation = 0; evaluation < 200 && step >= 1e-8; ++evaluation) {
    const double value = g(p);
    if (value > 0) {
      // The step is halved only when a second move goes the same way, so p can swing back and
      // forth at the same size; the loop ends below 1e-8 or after 200 evaluations.
      if (lastMove > 0) step *= 0.5;
      p -= step;
      lastMove = -1;
    } else if (value < 0) {
      if (lastMove < 0) step *= 0.5;
      p += step;
      lastMove = 1;
    } else {
      break;
    }
  }
  return p;
}

// Mean absolute difference between matched levels after each side's curve, weighted by the counts
// in both directions and divided by 256. Equal histograms with equal gains give 0, as do empty
// ones.
double brightnessMatchError(const BrightnessHistogram& histA, const BrightnessHistogram& histB, double gainA,
                            double gainB) {
  const auto cumA = cumulative(histA);
  const auto cumB = cumulative(histB);
  const auto matchAB = matchLevels(cumA, cumB);
  const auto matchBA = matchLevels(cumB, cumA);
  const auto curveA = curve(gainA);
  const auto curveB = curve(gainB);
  double error = 0, weight = 0;
  for (int i = 0; i < 256; ++i) {
    error += histA[i] * std::fabs(curveA[i] - curveB[matchAB[i]]) + histB[i] * std::fabs(curveA[matchBA[i]] - curveB[i]);
    weight += static_cast<double>(histA[i]) + histB[i];
  }
  return weight > 0 ? error / weight / 256.0 : 0.0;
}

void normalizeGeometricMean(std::vector<double>& gains) {
  if (gains.empty()) return;
  double product = 1.0;
  for (double g : gains) product *= g;
  const float mean = std::pow(static_cast<float>(product), 1.0f / static_cast<float>(gains.size()));
  // A zero or negative product, or one beyond float range, leaves the gains unchanged; the negated
  // test also catches NaN.
  if (!(mean > 0.0f) || !std::isfinite(mean)) return;
  const double reciprocal = 1.0 / static_cast<double>(mean);
  for (double& g : gains) g *= reciprocal;
}

std::vector<cv::Vec3b> makeBrightnessCurveLut(double gain) {
  const auto c = curve(gain);
  std::vector<cv::Vec3b> lut(256);
  for (int i = 0; i < 256; ++i) {
    const double v = std::trunc(c[i]);
    // Non-finite values become 0 first, because converting them to uchar is undefined.
    const uchar level = static_cast<uchar>(std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0);
    lut[i] = cv::Vec3b(level, level, level);
  }
  return lut;
}

void fitBrightnessGains(const std::vector<BrightnessSamples>& samples,
                        const std::vector<BrightnessSamples>& counterparts, std::vector<double>& gains) {
  const size_t n = std::min(samples.size(), counterparts.size());
  gains.assign(n, 1.0);
  if (n == 0) return;

  const std::clock_t c0 = std::clock();
  std::vector<BrightnessHistogram> a(n), b(n);
  for (size_t j = 0; j < n; ++j) {
    // Both histograms of a pair use the same number of samples, so their totals agree and each
    // level finds a match.
    const size_t count = std::min(samples[j].size(), counterparts[j].size());
    a[j] = histogram(samples[j], count);
    b[j] = histogram(counterparts[j], count);
  }
  const std::clock_t c1 = std::clock();

  const int N = static_cast<int>(n);
  std::vector<double> x(n, 1.0), best = x;
  double bestError = 1e10;
  double lambda = 0.1;
  cv::Mat J = cv::Mat::zeros(N, N, CV_64F);
  cv::Mat r = cv::Mat::zeros(N, 1, CV_64F);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    // Damping grows from 0.11 by a tenth each round and reaches its cap of 1 in the 25th.
    lambda = std::min(1.0, 1.1 * lambda);
    for (int j = 0; j < N; ++j) {
      // Set j is compared with the next one, and the last with the first.
      const int k = (j + 1) % N;
      const double e = brightnessMatchError(a[j], b[j], x[j], x[k]);
      r.at<double>(j) = e;
      J.at<double>(j, j) = (brightnessMatchError(a[j], b[j], x[j] + kDelta, x[k]) - e) / kDelta;
      J.at<double>(j, k) = (brightnessMatchError(a[j], b[j], x[j], x[k] + kDelta) - e) / kDelta;
    }
    const double sum = cv::sum(r)[0];
    // Steps are taken without testing that they help, so the best gains seen are kept apart.
    if (sum < bestError) {
      best = x;
      bestError = sum;
    }
    std::cout << "sumr: " << sum << std::endl;
    // The added diagonal keeps the system solvable even when J lacks full rank.
    const cv::Mat normal = J.t() * J + lambda * cv::Mat::eye(N, N, CV_64F);
    cv::Mat step;
    if (!cv::solve(normal, -(J.t() * r), step, cv::DECOMP_LU)) break;
    for (int j = 0; j < N; ++j) x[j] += step.at<double>(j);
    // Without this the gains could shrink together, since darker curves lower the error without
    // matching better.
    normalizeGeometricMean(x);
  }
  const std::clock_t c2 = std::clock();

  gains = best;
  normalizeGeometricMean(gains);
  std::cout << "t1,t2,t3,t4: " << (c1 - c0) << " " << 0 << " " << 0 << " " << (c2 - c1) << std::endl;
  std::cout << "error: " << bestError << std::endl;
}

}  // namespace kor
