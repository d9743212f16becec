// The adaptive threshold: when it estimates, what it trims, where the two
// fitted densities meet, smoothing and bounds.

#include "mot/threshold_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core/utils/logger.hpp>

namespace {

using Estimator = bva::GaussianThresholdEstimator;

// The tracker's settings.
Estimator Tracker() { return Estimator(0.65, 1.3, 0.65, 0.5, 30); }

void Add(Estimator& e, int frame, int positives, double pCost, int negatives, double nCost) {
  for (int i = 0; i < positives; ++i) e.addPositiveSample(frame, pCost + 0.01 * (i % 5));
  for (int i = 0; i < negatives; ++i) e.addNegativeSample(frame, nCost + 0.01 * (i % 7));
}

double Density(double x, double n, double mean, double deviation) {
  return n * std::exp(-(x - mean) * (x - mean) / (2 * deviation * deviation)) / (deviation * std::sqrt(2 * CV_PI));
}

TEST(ThresholdEstimator, WaitsForTwentySamplesOfEachKind) {
  Estimator e = Tracker();
  Add(e, 1, 19, 0.3, 100, 1.5);
  EXPECT_EQ(0.65, e.estimateThreshold());
  e.addPositiveSample(2, 0.31);
  EXPECT_NE(0.65, e.estimateThreshold());
}

TEST(ThresholdEstimator, TrimsOnlyWhileMoreThanTwentyRemain) {
  struct Case {
    int old, total;
    size_t kept;
  } cases[] = {{4, 25, 21}, {5, 25, 25}, {3, 22, 22}};
  for (const Case& c : cases) {
    Estimator e = Tracker();
    for (int i = 0; i < c.total; ++i) e.addPositiveSample(i < c.old ? 1 : 100, 0.3 + 0.01 * (i % 3));
    Add(e, 100, 0, 0, 40, 1.5);
    e.estimateThreshold();  // cutoff 100 - 30 = 70
    EXPECT_EQ(c.kept, e.positives().size()) << c.old << " old of " << c.total;
    EXPECT_EQ(40u, e.negatives().size());
  }
}

// Checks that x is where n N(x; mean, deviation) of the two cost lists meet
// (population deviations), between the two means.
void ExpectMeetingPoint(double x, const std::vector<double>& p, const std::vector<double>& n) {
  auto stats = [](const std::vector<double>& v, double* mean, double* deviation) {
    *mean = 0;
    for (double c : v) *mean += c / v.size();
    *deviation = 0;
    for (double c : v) *deviation += (c - *mean) * (c - *mean) / v.size();
    *deviation = std::sqrt(*deviation);
  };
  double mP, sP, mN, sN;
  stats(p, &mP, &sP);
  stats(n, &mN, &sN);
  ASSERT_GT(x, mP);
  ASSERT_LT(x, mN);
  const double dp = Density(x, p.size(), mP, sP), dn = Density(x, n.size(), mN, sN);
  EXPECT_NEAR(dp, dn, 1e-9 * dp);
}

std::vector<double> Costs(const std::vector<Estimator::Sample>& samples, double lo, double hi) {
  std::vector<double> out;
  for (const auto& s : samples) {
    if (s.cost > lo && s.cost < hi) out.push_back(s.cost);
  }
  return out;
}

TEST(ThresholdEstimator, FitsWhereTheWeightedDensitiesMeet) {
  std::mt19937 random(11);
  std::normal_distribution<double> matched(0.4, 0.1), unmatched(1.2, 0.2);
  Estimator e(0, 5, 0.8, 1.0, 1000);
  for (int i = 0; i < 60; ++i) e.addPositiveSample(1, matched(random));
  for (int i = 0; i < 35; ++i) e.addNegativeSample(1, unmatched(random));
  // The fit takes matched costs below the threshold, unmatched ones above it.
  const double x = e.fit();
  ExpectMeetingPoint(x, Costs(e.positives(), -1e9, 0.8), Costs(e.negatives(), 0.8, 1e9));
  EXPECT_NEAR(x, e.estimateThreshold(), 1e-12);  // smoothing 1 takes the estimate whole
}

TEST(ThresholdEstimator, TopsUpWithTheTwoOldestSamples) {
  std::vector<double> negatives;
  auto make = [&](double threshold, const std::vector<double>& positives) {
    Estimator e(0, 5, threshold, 1.0, 1000);
    for (double c : positives) e.addPositiveSample(1, c);
    for (int i = 0; i < 30; ++i) e.addNegativeSample(1, 1.5 + 0.01 * (i % 7));
    negatives = Costs(e.negatives(), threshold, 1e9);
    return e;
  };
  std::vector<double> later(30, 0.9);
  // No matched cost below 0.45: the fit takes exactly the two oldest.
  std::vector<double> costs = {0.5, 0.7};
  costs.insert(costs.end(), later.begin(), later.end());
  ExpectMeetingPoint(make(0.45, costs).fit(), {0.5, 0.7}, negatives);
  // Exactly one below 0.6, itself among the two oldest: it counts twice.
  ExpectMeetingPoint(make(0.6, costs).fit(), {0.5, 0.5, 0.7}, negatives);
}

TEST(ThresholdEstimator, SmoothsAndClamps) {
  // An estimate of 2.0 from 0.65 at smoothing 0.5 is 1.325, clamped to 1.3;
  // one far below is raised to 0.65.
  struct Case {
    double matched, unmatched, want;
  } cases[] = {{2.0, 2.3, 1.3}, {0.01, 0.05, 0.65}};
  for (const Case& c : cases) {
    Estimator e = Tracker();
    Add(e, 1, 25, c.matched, 25, c.unmatched);
    EXPECT_EQ(c.want, e.estimateThreshold());
  }
}

TEST(ThresholdEstimator, ANanEstimateIsLoggedAndChangesNothing) {
  Estimator e(0.1, 5, 0.8, 0.5, 30);
  // Equal matched and unmatched costs: zero deviations give 0 / 0.
  for (int i = 0; i < 25; ++i) {
    e.addPositiveSample(1, 0.5);
    e.addNegativeSample(1, 1.5);
  }
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);
  testing::internal::CaptureStderr();
  const double t = e.estimateThreshold();
  const std::string err = testing::internal::GetCapturedStderr();
  cv::utils::logging::setLogLevel(level);
  EXPECT_EQ(0.8, t);
  EXPECT_NE(std::string::npos, err.find("Vortra_MOT: You've got NaN in threshold estimation.")) << err;
}

}  // namespace
