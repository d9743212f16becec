/*
 * Turns a stream of lens images and camera orientations into a filtered direction of travel. Each
 * update stamps the frames with attitudes, follows the features of the last frame and stores their
 * bearings in the world frame, so that rotation drops out and what differs between two frames
 * comes from displacement. The pairs of both lenses feed one solve, whose last result is the prior
 * of the next. The two histories grow and shrink together, and lens 0 needs its camera before the
 * first update.
 */
#include "autodirection/auto_direction_detect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ZidaDuzuvuvaViv/cameras/CameraGeometry.h"

namespace kor {

AutoDirectionDetect::AutoDirectionDetect() : tracker_(std::make_shared<KLTTracker>()) { filter_.setNoise(40, 40, 1); }

void AutoDirectionDetect::SetCameras(Camera camera0, Camera camera1) {
  camera0_ = std::move(camera0);
  camera1_ = std::move(camera1);
}

void AutoDirectionDetect::SetImageSize(int width, int height) {
  if (camera0_) camera0_->rescaleToImageSize(width, height);
  if (camera1_) camera1_->rescaleToImageSize(width, height);
}

// `relative` takes directions of lens 1's camera frame into lens 0's: Update undoes it after base
// * q to get the attitude of lens 1.
void AutoDirectionDetect::SetRotations(const Eigen::Quaterniond& base, const Eigen::Quaterniond& relative) {
  base_ = base;
  relative_ = relative;
}

Eigen::Vector3d AutoDirectionDetect::Update(const FramePtr& frame0, const Eigen::Quaterniond& q,
                                            const FramePtr& given1) {
  const FramePtr frame1 = camera1_ ? given1 : nullptr;
  frame0->attitude = base_ * q;
  frame0->frameNumber = frame_counter_;
  if (frame1) {
    frame1->attitude = relative_.conjugate() * base_ * q;
    frame1->frameNumber = frame_counter_;
  }
  // Needs the attitudes set above, since each new observation is turned into the world frame at
  // once.
  TrackFeatures(frame0, frame1);
  Eigen::Vector3d d = Eigen::Vector3d::Zero();
  // The histories have equal length, so one emptiness test covers both; history1_.back() may still
  // be a null frame.
  if (!history0_.empty()) d = EstimateDirection(history0_.back(), history1_.back(), frame0, frame1);
  // Only after the estimate: pushed earlier, the current frame would be compared with itself.
  PushHistory(frame0, frame1);
  ++frame_counter_;
  Eigen::Vector3d out;
  filter_.filter(out, d);
  return out;
}

void AutoDirectionDetect::TrackFeatures(const FramePtr& frame0, const FramePtr& frame1) {
  // Ids count per lens, so equal ids of the two lenses mean different features and must not be
  // matched with each other.
  TrackLens(frame0, history0_, *camera0_, next_id_[0]);
  if (frame1 && camera1_) TrackLens(frame1, history1_, *camera1_, next_id_[1]);
}

void AutoDirectionDetect::TrackLens(const FramePtr& current, const std::deque<FramePtr>& history,
                                    const cameras::CameraGeometryBase& camera, int64_t& next_id) {
  std::vector<cv::Point2f> tracked;
  // Null as well when the last update had no second image, in which case the lens starts over with
  // fresh corners.
  const FramePtr previous = history.empty() ? nullptr : history.back();
  if (previous && !previous->featurePositions.empty()) {
    std::vector<cv::Point2f> start;
    start.reserve(previous->featurePositions.size());
    for (const cv::Point2d& p : previous->featurePositions)
      start.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> errors;
    tracker_->Track(previous->image, current->image, start, next, status, errors);
    for (size_t i = 0; i < next.size(); ++i) {
      if (!status[i]) continue;
      AddObservation(*current, cv::Point2d(next[i].x, next[i].y), previous->featureIds[i], camera);
      // Kept even when it did not back-project, so that no new corner is
      // detected right next to it.
      tracked.push_back(next[i]);
    }
  }
  std::vector<cv::Point2f> fresh;
  tracker_->Detect(current->image, tracked, fresh, 0);
  for (const cv::Point2f& p : fresh) {
    if (AddObservation(*current, cv::Point2d(p.x, p.y), next_id, camera)) ++next_id;
  }
}

bool AutoDirectionDetect::AddObservation(Frame& frame, const cv::Point2d& position, int64_t id,
                                         const cameras::CameraGeometryBase& camera) {
  Eigen::VectorXd keypoint(2);
  keypoint << position.x, position.y;
  Eigen::Vector3d ray;
  if (!camera.backProject(keypoint, ray)) return false;
  const double length = ray.norm();
  if (!(length > 0) || !std::isfinite(length)) return false;
  ray /= length;
  frame.featureIds.push_back(id);
  frame.featurePositions.push_back(position);
  frame.bearings[id] = frame.attitude.conjugate() * ray;
  return true;
}

std::vector<int64_t> AutoDirectionDetect::CommonFeatureIds(const Frame& previous, const Frame& current) {
  // Sorted copies, because set_intersection needs order while featureIds must stay parallel to
  // featurePositions; {3, 1, 7} and {7, 8, 3} give {3, 7}.
  std::vector<int64_t> a = previous.featureIds, b = current.featureIds, common;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
  return common;
}

std::vector<Eigen::Vector3d> AutoDirectionDetect::CollectBearings(const Frame& frame, const std::vector<int64_t>& ids) {
  std::vector<Eigen::Vector3d> out;
  out.reserve(ids.size());
  for (int64_t id : ids) out.push_back(frame.bearings.at(id));
  return out;
}

Eigen::Vector3d AutoDirectionDetect::EstimateDirection(const FramePtr& previous0, const FramePtr& previous1,
                                                       const FramePtr& current0, const FramePtr& current1) {
  std::vector<Eigen::Vector3d> before, after;
  auto collect = [&](const Frame& p, const Frame& c) {
    const std::vector<int64_t> ids = CommonFeatureIds(p, c);
    const std::vector<Eigen::Vector3d> b = CollectBearings(p, ids), a = CollectBearings(c, ids);
    before.insert(before.end(), b.begin(), b.end());
    after.insert(after.end(), a.begin(), a.end());
  };
  collect(*previous0, *current0);
  if (previous1 && current1) collect(*previous1, *current1);

  const double min_cos = std::cos(kMinPairAngle);
  std::vector<Eigen::Vector3d> f1, f2;
  for (size_t i = 0; i < before.size(); ++i) {
    // Near-parallel bearings carry hardly any parallax, and exactly parallel ones make the
    // triangulation in TransportationFunctor 0 / 0.
    if (before[i].dot(after[i]) < min_cos) {
      f1.push_back(before[i]);
      f2.push_back(after[i]);
    }
  }
  // Too few pairs give zero but leave last_direction_ alone, so the next solve still has its
  // prior.
  if (f1.size() < kMinPairs) return Eigen::Vector3d::Zero();
  last_direction_ = SolveDirection(f1, f2, last_direction_);
  return last_direction_;
}

void AutoDirectionDetect::PushHistory(const FramePtr& frame0, const FramePtr& frame1) {
  history0_.push_back(frame0);
  history1_.push_back(frame1);
  // A limit of 10 would leave 9 frames; below 2 the previous frame would be gone before the next
  // update.
  if (history0_.size() >= kHistoryLimit) {
    history0_.pop_front();
    history1_.pop_front();
  }
}

}  // namespace kor
