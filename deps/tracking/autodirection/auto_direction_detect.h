// The camera-motion direction estimator proper: per frame it follows the
// features of each lens image into the next, turns them into world-frame
// bearings with the frame's attitude, solves the unit direction of the
// camera's displacement from the previous frame and smooths it on the
// sphere. kor::autodirection::System (auto_direction_system.h) drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "autodirection/frame.h"
#include "autodirection/klt_tracker.h"
#include "gyro_stabilization/sliding_window_filters.h"

namespace kor {

namespace cameras {
class CameraGeometryBase;
}

class AutoDirectionDetect {
 public:
  using FramePtr = std::shared_ptr<Frame>;
  using Camera = std::shared_ptr<cameras::CameraGeometryBase>;

  static constexpr size_t kHistoryLimit = 5;
  // Pairs whose bearings lie within this angle (radians, half a degree)
  // carry no parallax and are left out.
  static constexpr double kMinPairAngle = 0.008726646259971648;
  static constexpr size_t kMinPairs = 6;

  AutoDirectionDetect();

  // Camera 1 stays empty for a one-lens rig.
  void SetCameras(Camera camera0, Camera camera1);
  // Rescales the cameras to the lens images to come.
  void SetImageSize(int width, int height);
  // B0 maps world directions into lens 0's frame for a camera at rest;
  // Qrel is lens 0 relative to lens 1.
  void SetRotations(const Eigen::Quaterniond& base, const Eigen::Quaterniond& relative);

  // One frame step with the camera orientation q (world to camera); frame1
  // may be empty and is ignored without a camera 1. Returns the smoothed
  // direction of travel (world frame).
  Eigen::Vector3d Update(const FramePtr& frame0, const Eigen::Quaterniond& q, const FramePtr& frame1);

  // Follows the previous frames' features into these and tops them up.
  void TrackFeatures(const FramePtr& frame0, const FramePtr& frame1);
  // Records the feature `id` at `position` when it back-projects; false
  // (the frame untouched) when it does not.
  bool AddObservation(Frame& frame, const cv::Point2d& position, int64_t id, const cameras::CameraGeometryBase& camera);
  // The solved direction between the previous and the current frames, or
  // zero (the prior kept) with fewer than 6 pairs of parallax.
  Eigen::Vector3d EstimateDirection(const FramePtr& previous0, const FramePtr& previous1, const FramePtr& current0,
                                    const FramePtr& current1);
  // The ids observed in both frames, ascending.
  static std::vector<int64_t> CommonFeatureIds(const Frame& previous, const Frame& current);
  static std::vector<Eigen::Vector3d> CollectBearings(const Frame& frame, const std::vector<int64_t>& ids);
  void PushHistory(const FramePtr& frame0, const FramePtr& frame1);

  // The unit direction of the camera's displacement that best explains the
  // bearing pairs (f1 previous, f2 current; parallel lists of at least 6),
  // drawn towards `prior` when it is not zero. Robust least squares over two
  // angles, started from the mean bearing displacement.
  static Eigen::Vector3d SolveDirection(const std::vector<Eigen::Vector3d>& previous,
                                        const std::vector<Eigen::Vector3d>& current, const Eigen::Vector3d& prior);

  const std::deque<FramePtr>& history0() const { return history0_; }
  const std::deque<FramePtr>& history1() const { return history1_; }
  const Eigen::Vector3d& lastDirection() const { return last_direction_; }
  int64_t frameCounter() const { return frame_counter_; }
  int64_t nextFeatureId(int lens) const { return next_id_[lens]; }
  const Eigen::Quaterniond& baseRotation() const { return base_; }
  const Eigen::Quaterniond& relativeRotation() const { return relative_; }
  // Lens 0's or lens 1's camera model (empty for an absent lens).
  const Camera& camera(int lens) const { return lens == 0 ? camera0_ : camera1_; }

 private:
  void TrackLens(const FramePtr& current, const std::deque<FramePtr>& history, const cameras::CameraGeometryBase& camera,
                 int64_t& next_id);

  std::deque<FramePtr> history0_, history1_;
  Eigen::Quaterniond base_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond relative_ = Eigen::Quaterniond::Identity();
  Eigen::Vector3d last_direction_ = Eigen::Vector3d::Zero();
  int64_t frame_counter_ = 0;
  int64_t next_id_[2] = {0, 0};
  Camera camera0_, camera1_;
  SpherePositionEKFilter filter_;
  std::shared_ptr<KLTTracker> tracker_;
};

}  // namespace kor
