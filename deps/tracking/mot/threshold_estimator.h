#pragma once

// The adaptive acceptance threshold of the association tracker: one normal
// distribution fitted to recent matched costs, one to recent unmatched
// costs, and the threshold moved towards the point where their
// count-weighted densities meet, inside fixed bounds.

#include <cstdint>
#include <vector>

namespace bva {

class TrackingThresholdEstimatorBase {
 public:
  virtual ~TrackingThresholdEstimatorBase() = default;
  virtual void addPositiveSample(int32_t frame, double cost) = 0;  // a matched pair's cost
  virtual void addNegativeSample(int32_t frame, double cost) = 0;  // a sequence's best unmatched cost
  // Updates and returns the current threshold.
  virtual double estimateThreshold() = 0;
  virtual double getMinThreshold() const = 0;
  virtual double getMaxThreshold() const = 0;
};

class GaussianThresholdEstimator : public TrackingThresholdEstimatorBase {
 public:
  struct Sample {
    int32_t frame;
    double cost;
  };

  GaussianThresholdEstimator(double minThreshold, double maxThreshold, double initialThreshold, double smoothing,
                             int32_t window);

  void addPositiveSample(int32_t frame, double cost) override;
  void addNegativeSample(int32_t frame, double cost) override;
  // Until both lists hold 20 samples the threshold stays as it is; then the
  // samples older than the window are dropped (while more than 20 would
  // remain), the two normals fitted, and the threshold moved by the
  // smoothing factor towards where they meet. A NaN estimate is logged and
  // changes nothing.
  double estimateThreshold() override;
  double getMinThreshold() const override { return minThreshold_; }
  double getMaxThreshold() const override { return maxThreshold_; }

  const std::vector<Sample>& positives() const { return positives_; }
  const std::vector<Sample>& negatives() const { return negatives_; }
  // The meeting point of the two fitted densities at the current threshold.
  double fit() const;

 private:
  std::vector<Sample> positives_;
  std::vector<Sample> negatives_;
  double minThreshold_;
  double maxThreshold_;
  double threshold_;
  double smoothing_;
  int64_t window_;
  uint64_t minSamples_ = 20;
  int32_t lastFrame_ = 0;
};

}  // namespace bva
