#pragma once

// One tracked subject: its boxes in panorama pixels with the stamps of the
// frames they belong to, its class, an optional box Kalman filter that
// predicts through frames without a detection, and the sequences it was
// merged from. Directions between two stamps are interpolated on the sphere.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "detection/detector.h"
#include "mot/box_kalman_filter.h"

namespace bva {

// The unit direction of a box's centre.
using BoxToDirection = std::function<Eigen::Vector3d(const cv::Rect2d&)>;

struct TrackSequence {
  // A new sequence from a detection; with `useFilter` its box runs through a
  // box Kalman filter (the centre wrapped into [0, wrapWidth)).
  TrackSequence(int64_t id, int64_t stamp, const Detection& detection, int32_t wrapWidth, BoxToDirection boxToDirection,
                bool useFilter);
  // A merged sequence (class id -1, the class name of the part with the
  // smallest id, "unknown" without parts).
  TrackSequence(int64_t id, std::vector<int64_t> stamps, std::vector<cv::Rect2d> boxes, BoxToDirection boxToDirection,
                std::vector<std::shared_ptr<TrackSequence>> parts);

  // With a filter, appends its prediction for a stamp later than the last.
  // Returns the last box.
  cv::Rect2d predictTo(int64_t stamp);
  // Takes the matched detection: with a filter it corrects this frame's
  // prediction, without one it appends. Returns the last box.
  cv::Rect2d correct(const Detection& detection, int64_t stamp);
  // Boxes less the trailing predictions.
  int32_t observedCount() const;
  void dropPredictions();

  // False outside [first stamp, last stamp]; `direction` is then untouched.
  bool directionAt(int64_t stamp, Eigen::Vector3d& direction) const;
  // atan2(y, x) and pi/2 - asin(z) of directionAt.
  bool anglesAt(int64_t stamp, double& azimuth, double& polar) const;
  std::vector<Eigen::Vector3d> directions() const;
  double meanArea() const;
  // The box at `stamp` (-1: the last) with the id above it.
  void draw(cv::Mat& image, int32_t stamp, double offsetX, double offsetY, const cv::Scalar& colour,
            int32_t thickness) const;

  int64_t id = 0;
  int64_t classId = 0;
  uint64_t lostCount = 0;
  std::string className;
  int32_t wrapWidth = 0;
  std::vector<int64_t> timestamps;
  std::vector<cv::Rect2d> boxes;
  std::vector<std::shared_ptr<TrackSequence>> parts;
  std::shared_ptr<BoxKFTrackerPNM> filter;
  BoxToDirection boxToDirection;
};

using TrackSequencePtr = std::shared_ptr<TrackSequence>;

// The settings of the final filtering and merging of sequences.
struct VorTraMOTParams {
  double maxMeanAngle = 1.0 / 6;  // mean normalized angle bound of the second pass (30 degrees)
  double maxAngle = 0.4;          // largest normalized angle bound of both passes (72 degrees)
  double minMeanIoU = 0.05;       // the first pass accepts 1 - mean IoU up to 1 - this
  double minMeanArea = 60.0;      // smallest mean box area of a kept sequence
  double minLength = 30.0;        // fewest stamps of a kept sequence
};

// Two sequences' distances: (first, second) outputs.
using SequenceDistanceFn = std::function<void(const TrackSequencePtr&, const TrackSequencePtr&, double&, double&)>;

// Filtering and merging of finished sequences over one panorama width.
class SequenceMerger {
 public:
  SequenceMerger(int panoWidth, BoxToDirection boxToDirection, bool showTracks = false);

  // Keeps the sequences long and large enough, then merges fragments of one
  // subject: first those overlapping in time and picture, then those close
  // in direction. An empty input leaves `output` as it was.
  void VorTra_MOT(const std::vector<TrackSequencePtr>& input, std::vector<TrackSequencePtr>& output,
                  const VorTraMOTParams& params) const;
  // Merges the closest pair (first distance at most `firstBound`, second at
  // most `secondBound`) until none is left.
  void mergeTracks(std::vector<TrackSequencePtr>& sequences, const SequenceDistanceFn& fn, double secondBound,
                   double firstBound) const;
  // The sequence with the larger box area over the common stamps leads; the
  // other fills its gaps.
  TrackSequencePtr mergeTwo(const TrackSequencePtr& a, const TrackSequencePtr& b) const;
  // Over the common stamps: mean and largest angle (divided by pi) and 1 -
  // mean IoU; all +infinity without a common stamp.
  void sequenceDistance(const TrackSequencePtr& a, const TrackSequencePtr& b, double& meanAngle, double& maxAngle,
                        double& iouDistance) const;

  SequenceDistanceFn iouDistance() const;
  SequenceDistanceFn angleDistance() const;

 private:
  int panoWidth_;
  BoxToDirection boxToDirection_;
  bool showTracks_;
};

}  // namespace bva
