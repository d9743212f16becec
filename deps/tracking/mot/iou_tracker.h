#pragma once

// Turns the detections of successive frames into track sequences: every
// live sequence is advanced to the frame's stamp, same-class (sequence,
// detection) pairs are matched greedily by lowest cost (1 - similarity)
// under an adaptive threshold, unmatched confident detections start new
// sequences, unmatched sequences age and retire, and each retired sequence
// may be joined to a finished one that ended shortly before it started.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "detection/detector.h"
#include "mot/threshold_estimator.h"
#include "mot/track_sequence.h"

namespace bva {

struct IOUTrackerConfig {
  uint32_t lost_threshold = 10;     // retired after more unmatched frames than this
  uint32_t min_track_seq_num = 30;  // length a retired sequence needs to be kept
  uint32_t max_merge_gap = 40;      // joins need a stamp gap below this (and above 0)
  bool use_kalman_filter = true;
  double min_score = 0.5;           // fewest score of a detection starting a sequence
};

using BoxSimilarity = std::function<double(const cv::Rect2d&, const cv::Rect2d&)>;

class IOUTracker {
 public:
  // A lost_threshold not below min_track_seq_num is reported on standard
  // output and min_track_seq_num raised to lost_threshold + 1.
  IOUTracker(int32_t width, int32_t height, const IOUTrackerConfig& config);

  // One frame. Detections without a positive, finite width and height are
  // left out (they would make the box filter's state NaN for good).
  void update(const std::vector<Detection>& detections, int64_t stamp);
  // The end of the input: live sequences with at least min_track_seq_num
  // boxes join the finished ones.
  void flush();

  // The steps of update.
  void associate(int64_t stamp, std::vector<TrackSequencePtr>& candidates, std::vector<Detection>& detections,
                 std::vector<TrackSequencePtr>& matched, std::vector<TrackSequencePtr>& kept,
                 std::vector<TrackSequencePtr>& retired);
  void collectThresholdSamples(const Eigen::MatrixXd& selected, const Eigen::MatrixXd& costs);
  std::vector<double> trackThresholds(const std::vector<TrackSequencePtr>& tracks);
  std::vector<TrackSequencePtr> appendNewTracks(int64_t stamp, const std::vector<Detection>& detections);
  void mergeFinished(const std::vector<TrackSequencePtr>& retired);

  BoxSimilarity similarity;  // older box first; larger is more alike
  BoxToDirection boxToDirection;
  std::vector<TrackSequencePtr> activeTracks;
  std::vector<TrackSequencePtr> lostTracks;
  std::vector<TrackSequencePtr> finishedTracks;
  std::shared_ptr<TrackingThresholdEstimatorBase> estimator;
  IOUTrackerConfig config;
  int32_t width = 0;
  int32_t height = 0;
  int32_t nextTrackId = 0;
  int32_t frameCount = 0;
};

// Planar intersection over union (a zero union counts as the double epsilon).
double iou(const cv::Rect2d& a, const cv::Rect2d& b);
// Replaces every NaN of a cost matrix by +infinity, with a fatal-level line each.
void checkMatchingMatrix(Eigen::MatrixXd& m);

}  // namespace bva
