#pragma once

// One output of a network, read element by element in channel-first order
// (batch, channel, row, column).

#include <opencv2/core.hpp>

namespace bva {

class FeatureMap {
 public:
  virtual ~FeatureMap() = default;
  virtual int channels() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The element at batch n, channel c, row y, column x.
  virtual float at(int n, int c, int y, int x) const = 0;
};

// A feature map over a host copy of an output (a float matrix of one to
// four dimensions; one with fewer than four reads as if it had leading
// extents of 1, so (c, h, w) is batch 1). The map keeps its copy.
class MNNFeatureMap : public FeatureMap {
 public:
  explicit MNNFeatureMap(const cv::Mat& output);

  int channels() const override { return shape_[1]; }
  int height() const override { return shape_[2]; }
  int width() const override { return shape_[3]; }
  float at(int n, int c, int y, int x) const override {
    return data_[n * strides_[0] + c * strides_[1] + y * strides_[2] + x * strides_[3]];
  }

 private:
  cv::Mat host_;
  const float* data_ = nullptr;
  int shape_[4] = {1, 1, 1, 1};
  size_t strides_[4] = {0, 0, 0, 0};  // in elements
};

}  // namespace bva
