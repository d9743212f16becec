#pragma once

// One subject, the "hero", followed through an equirectangular panorama
// video: the track matched or started in a frame whose last box covers the
// largest solid angle, replaced by another only after that one has been
// the largest for more than `switchFrames` frames (with hysteresis), its
// direction smoothed frame by frame.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detection/detector.h"
#include "detection/spherical_detector.h"
#include "mot/iou_tracker.h"
#include "mot/smoothing.h"
#include "mot/track_sequence.h"

namespace bva {

struct HeroTrackerParams {
  bool reserved = false;      // kept, not read
  double reservedA = 0.1;     // kept, not read
  double reservedB = 0.45;    // kept, not read
  int32_t switchFrames = 5;
  SphericalDetectorParams detectorParams;
  IOUTrackerConfig trackerConfig;
};

class HeroTracker {
 public:
  HeroTracker(std::shared_ptr<Detector> inner, int width, int height,
              const HeroTrackerParams& params = HeroTrackerParams());
  HeroTracker(const HeroTracker&) = delete;
  HeroTracker& operator=(const HeroTracker&) = delete;

  // Also the spherical detector's class filter.
  void setTargetClasses(const std::vector<std::string>& names);
  // A panorama of the working size. 0, or 40 when no track was matched or
  // started in this frame (the hero stays as it was).
  int track(const cv::Mat& panorama, int64_t stamp);
  // Azimuth atan2(y, x) and polar angle pi/2 - asin(z) of the smoothed
  // direction; valid after a track() that returned 0.
  std::pair<double, double> heroAngles() const;
  Eigen::Vector3d boxToDirection(const cv::Rect2d& box) const;

  uint64_t panoWidth = 0;
  uint64_t panoHeight = 0;
  TrackSequencePtr hero;
  TrackSequencePtr candidate;
  std::shared_ptr<Track3DPositionSmoothEKF> smoother;
  int32_t switchCount = 0;
  HeroTrackerParams params;
  std::vector<std::string> targetClasses;
  std::shared_ptr<Detector> detector;
  IOUTracker tracker;

 private:
  TrackSequencePtr largest(const std::vector<TrackSequencePtr>& tracks) const;
};

}  // namespace bva
