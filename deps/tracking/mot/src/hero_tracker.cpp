/*
 * Each frame passes through the detector and the IoU tracker; the largest live track then confirms
 * or challenges the hero, whose direction at the stamp feeds the smoother that heroAngles reads.
 * The hero, the candidate and the switch count carry over between frames, so frames must come in
 * order.
 */
#include "mot/hero_tracker.h"

#include <algorithm>
#include <cmath>

#include "detection/panorama_boxes.h"
#include "mot/spherical_tracker.h"

namespace bva {

HeroTracker::HeroTracker(std::shared_ptr<Detector> inner, int width, int height, const HeroTrackerParams& params_)
    : panoWidth(static_cast<uint64_t>(static_cast<int64_t>(width))),
      panoHeight(static_cast<uint64_t>(static_cast<int64_t>(height))),
      params(params_),
      tracker(width, height, params_.trackerConfig) {
  detector = std::make_shared<SphericalDetector>(std::move(inner), width, height, params.detectorParams);
  smoother = std::make_shared<Track3DPositionSmoothEKF>();
}

void HeroTracker::setTargetClasses(const std::vector<std::string>& names) {
  targetClasses = names;
  if (auto spherical = std::dynamic_pointer_cast<SphericalDetector>(detector)) spherical->classNames = names;
}

Eigen::Vector3d HeroTracker::boxToDirection(const cv::Rect2d& box) const {
  return panoramaBoxToDirection(static_cast<int>(panoWidth), static_cast<int>(panoHeight))(box);
}

TrackSequencePtr HeroTracker::largest(const std::vector<TrackSequencePtr>& tracks) const {
  TrackSequencePtr best;
  double bestArea = 0;
  for (const auto& t : tracks) {
    const double area = sphericalArea(t->boxes.back(), static_cast<int>(panoWidth), static_cast<int>(panoHeight));
    // The first track is taken whatever its area, so the result is null just for an empty list; on
    // a tie the earlier track stays.
    if (!best || area > bestArea) {
      best = t;
      bestArea = area;
    }
  }
  return best;
}

int HeroTracker::track(const cv::Mat& panorama, int64_t stamp) {
  std::vector<Detection> detections;
  detector->detect(panorama, detections, true);
  const int width = static_cast<int>(panoWidth);
  // Both functions must be set before update, which works with them.
  tracker.similarity = [width](const cv::Rect2d& a, const cv::Rect2d& b) { return panoramaIoU(a, b, width); };
  // The panorama size by value: the sequences' directions do not refer to this object.
  tracker.boxToDirection = panoramaBoxToDirection(width, static_cast<int>(panoHeight));
  tracker.update(detections, stamp);
  const std::vector<TrackSequencePtr> live = tracker.activeTracks;
  if (hero && !live.empty()) {
    const TrackSequencePtr top = largest(live);
    // A new candidate starts at 0, and each further frame on top adds 1. With switchFrames = 5 the
    // sixth such frame makes 6 > 5 and swaps the two. A frame led by the hero takes back one count
    // instead of clearing it, and the old hero, now candidate, needs as many frames to return.
    if (top == candidate) {
      ++switchCount;
    } else if (top == hero) {
      if (switchCount > 0) --switchCount;
    } else {
      candidate = top;
      switchCount = 0;
    }
    if (switchCount > params.switchFrames) {
      std::swap(hero, candidate);
      switchCount = 0;
    }
  } else {
    if (live.empty()) {
      switchCount = 0;
      return 40;
    }
    hero = largest(live);
    candidate.reset();
    switchCount = 0;
  }
  Eigen::Vector3d direction;
  // Without a direction at this stamp the smoother keeps its last estimate, and the result is
  // still 0.
  if (hero->directionAt(stamp, direction)) smoother->update(direction);
  return 0;
}

std::pair<double, double> HeroTracker::heroAngles() const {
  const Eigen::Vector3d v = smoother->position();
  // Rounding can leave z slightly beyond 1, where asin gives NaN.
  return {std::atan2(v.y(), v.x()), CV_PI / 2 - std::asin(std::clamp(v.z(), -1.0, 1.0))};
}

}  // namespace bva
