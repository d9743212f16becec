#pragma once

// Several subjects followed round a 2:1 equirectangular panorama: the
// detector runs on four views through the spherical detector, an IoU
// association tracker (seam-aware generalized IoU) makes track sequences,
// and at the end the fragments are filtered and merged.
//
//   bva::VortraSpericalTracker tracker(yolo, 2000, 1000, params);
//   tracker.setTargetClasses({"person", "car", "dog"});
//   for (each frame) tracker.track(panorama, milliseconds);
//   tracker.finish();
//   std::vector<bva::TrackSequencePtr> merged;
//   tracker.VorTra_MOT(tracker.finishedTracks(), merged, bva::VorTraMOTParams());

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detection/detector.h"
#include "detection/spherical_detector.h"
#include "mot/iou_tracker.h"
#include "mot/track_sequence.h"

namespace bva {

class VorTraTrackerBase {
 public:
  virtual ~VorTraTrackerBase() = default;
  virtual int track(const cv::Mat& panorama, int64_t stamp) = 0;
  virtual void finish() = 0;
  virtual void setTargetClasses(const std::vector<std::string>& names) = 0;
  virtual std::vector<TrackSequencePtr> activeTracks() const = 0;
  virtual std::vector<TrackSequencePtr> finishedTracks() const = 0;
  virtual void VorTra_MOT(const std::vector<TrackSequencePtr>& input, std::vector<TrackSequencePtr>& output,
                          const VorTraMOTParams& params) = 0;
  virtual cv::Mat& drawTracks(cv::Mat& out, const std::vector<TrackSequencePtr>& active,
                              const std::vector<TrackSequencePtr>& lost, const cv::Mat& panorama, int32_t stamp) = 0;
};

struct VortraSpericalTrackerParams {
  bool showTracks = false;  // a window of the live tracks per frame, the merge result printed
  SphericalDetectorParams detectorParams;
  IOUTrackerConfig trackerConfig;
};

// The unit direction of a box centre on a W x H panorama: longitude
// 2 pi x / W, latitude pi/2 - pi y / H.
BoxToDirection panoramaBoxToDirection(int width, int height);

// The 56 track colours (B, G, R).
const std::vector<cv::Scalar>& trackPalette();

class VortraSpericalTracker : public VorTraTrackerBase {
 public:
  VortraSpericalTracker(std::shared_ptr<Detector> inner, int width, int height,
                        const VortraSpericalTrackerParams& params = VortraSpericalTrackerParams());

  // 41 (with an error-level line) for an image that is not 2:1; the tracks
  // are then untouched. Other sizes are resized to the working size.
  int track(const cv::Mat& panorama, int64_t stamp) override;
  void finish() override;
  // Also the spherical detector's class filter; empty keeps every class.
  void setTargetClasses(const std::vector<std::string>& names) override;
  std::vector<TrackSequencePtr> activeTracks() const override { return tracker.activeTracks; }
  std::vector<TrackSequencePtr> finishedTracks() const override { return tracker.finishedTracks; }
  void VorTra_MOT(const std::vector<TrackSequencePtr>& input, std::vector<TrackSequencePtr>& output,
                  const VorTraMOTParams& params) override;
  cv::Mat& drawTracks(cv::Mat& out, const std::vector<TrackSequencePtr>& active,
                      const std::vector<TrackSequencePtr>& lost, const cv::Mat& panorama, int32_t stamp) override;

  // Holds the panorama size by value: the directions of the sequences stay
  // valid after the tracker is gone.
  BoxToDirection boxToDirection;
  uint64_t panoWidth = 0;
  uint64_t panoHeight = 0;
  VortraSpericalTrackerParams params;
  std::vector<std::string> targetClasses;
  std::shared_ptr<Detector> detector;
  IOUTracker tracker;
};

}  // namespace bva
