// One grey lens image of the camera-motion direction estimator, with what
// the estimator records of it: its attitude and the features observed in it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

namespace kor {

struct Frame {
  Frame(const cv::Mat& image, double time) : time(time), image(image) {}

  double time = 0;
  int64_t frameNumber = -1;  // the estimator's frame counter once processed
  cv::Mat image;             // 8-bit grey, shared with the caller
  // World directions into this lens's camera frame.
  Eigen::Quaterniond attitude = Eigen::Quaterniond::Identity();
  // Observed features in order of observation: image positions and ids.
  std::vector<cv::Point2d> featurePositions;
  std::vector<int64_t> featureIds;
  // World-frame unit bearing of every observed feature, by id.
  std::map<int64_t, Eigen::Vector3d> bearings;
};

}  // namespace kor
