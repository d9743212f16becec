// Corner features of one lens image: detection spread over a 4 x 4 grid of
// quotas and pyramidal Lucas-Kanade tracking with forward-backward checks.
//
//   kor::KLTTracker tracker;
//   std::vector<cv::Point2f> next;
//   std::vector<uchar> status;
//   std::vector<float> errors;
//   tracker.Track(previous, current, points, next, status, errors);
//   std::vector<cv::Point2f> fresh;
//   tracker.Detect(current, kept, fresh, 0);
//
// The tracker keeps no images or points between calls.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

class KLTTracker {
 public:
  static constexpr int kGridColumns = 4;
  static constexpr int kGridRows = 4;
  static constexpr int kMaxFeatures = 128;
  static constexpr int kMaxCorners = 180;
  static constexpr int kMinDistance = 20;
  static constexpr int kFastThreshold = 10;

  KLTTracker();

  // Follows `previous_points` from `previous` into `current` (8-bit grey
  // images of one size). The outputs get one entry per previous point; a
  // point keeps status 1 only when its flow length runs with at least 9
  // others and it flows back to within sqrt(0.8) px of its start. Every
  // next point is refined to sub-pixel accuracy, rejected ones included.
  // No previous points: the outputs are left as they are.
  void Track(const cv::Mat& previous, const cv::Mat& current, const std::vector<cv::Point2f>& previous_points,
             std::vector<cv::Point2f>& next_points, std::vector<uchar>& status, std::vector<float>& errors) const;

  // Appends new corners of `image` to `new_points` (passed empty). A
  // `requested` count of 0 asks for the maximum features minus the existing
  // points. Without existing points up to 180 corners come from the
  // good-features detector; otherwise FAST corners top each grid bin up to
  // its quota, at least 20 px (per axis) from every point of their bin and
  // every existing point. False when the grid selected nothing.
  bool Detect(const cv::Mat& image, const std::vector<cv::Point2f>& existing, std::vector<cv::Point2f>& new_points,
              int requested);

  // Bin size for an image of this size; quotas and the maximum back to
  // their defaults.
  void SetupGrid(int width, int height);

  int binWidth() const { return bin_width_; }
  int binHeight() const { return bin_height_; }
  // Quota of the bin [column][row].
  int quota(int column, int row) const { return quotas_[column][row]; }

 private:
  void Refine(const cv::Mat& image, std::vector<cv::Point2f>& points) const;

  cv::Size window_{5, 5};
  int levels_ = 3;
  cv::TermCriteria flow_criteria_{cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.01};
  double min_eigen_threshold_ = 1e-4;
  int flow_flags_ = 8;  // cv::OPTFLOW_LK_GET_MIN_EIGENVALS
  double quality_level_ = 0.001;
  int block_size_ = 3;
  bool use_harris_ = false;
  double harris_k_ = 0.4;
  cv::Size refine_window_{5, 5};
  cv::TermCriteria refine_criteria_{cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 0.001};

  int bin_width_ = 0;
  int bin_height_ = 0;
  int max_features_ = kMaxFeatures;
  int quotas_[kGridColumns][kGridRows];
};

}  // namespace kor
