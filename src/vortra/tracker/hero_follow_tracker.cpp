/*
 * Turns frames into one sequence of view orientations that follows the main subject. init opens
 * the detector and builds the tracker on it; analyzeFrame converts a group into a BGR image, runs
 * the tracker and appends the resulting angles to samples_; result turns the collected samples
 * into a new record. init has to succeed first, because analyzeFrame does nothing without a
 * tracker.
 */
#include "vortra/tracker/hero_follow_tracker.h"

#include <opencv2/imgproc.hpp>

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "detection/yolov3_detector.h"
#include "llog/llog.h"
#include "mot/hero_tracker.h"
#include "utilities/frame_conversion.h"
#include "vortra/tracker/detector_setup.h"

namespace atelier {

namespace {

// The first image of a group as BGR at the analysis size; empty without one.
cv::Mat AnalysisImage(const std::shared_ptr<kor::VideoSampleGroup>& group, int width, int height) {
  const auto samples = group->GetSamples();
  if (samples.empty() || !samples.front() || !samples.front()->GetFrame()) return cv::Mat();
  const auto bgr = util::FrameConversion::FrameToMat(samples.front()->GetFrame());
  if (!bgr || bgr->empty()) return cv::Mat();
  // Shares its pixels with the converted frame; the resize below allocates a new buffer for the
  // other size, so the source is not overwritten.
  cv::Mat image = *bgr;
  if (width > 0 && height > 0 && image.size() != cv::Size(width, height)) {
    cv::resize(image, image, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  }
  return image;
}

}  // namespace

HeroFollowTracker::HeroFollowTracker() = default;
HeroFollowTracker::~HeroFollowTracker() = default;

// The tracker is created after the detector has opened; on failure the message for the user goes
// to failure_, which the frame parser picks up.
bool HeroFollowTracker::init(const AnalyzerOptions& options) {
  options_ = options;
  failure_.clear();
  auto detector = createTrackingDetector();
  const int code = detector->open();
  if (code != 0) {
    LOG(ERROR) << "Failed to open detector, please check model data of detector.";
    failure_ = trackingDetectorFailure(code);
    return false;
  }
  bva::HeroTrackerParams params;
  params.reserved = false;
  params.reservedA = 0.1;
  params.reservedB = 0.45;
  params.switchFrames = 5;
  params.detectorParams = bva::SphericalDetectorParams{false, 0.00012, 0.2, 10.0};
  // The lower bound comes before the cast: a frame rate of -1 would otherwise wrap to 4294967295.
  params.trackerConfig = bva::IOUTrackerConfig{10, static_cast<uint32_t>(std::max(0, options.frameRate)), 40, true, 0.5};
  tracker_ = std::make_shared<bva::HeroTracker>(detector, options.width, options.height, params);
  tracker_->setTargetClasses(kDetectorClassNames);
  return true;
}

void HeroFollowTracker::analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) {
  if (!group || !tracker_) return;
  const cv::Mat image = AnalysisImage(group, options_.width, options_.height);
  if (image.empty()) return;
  // A failed frame is logged and adds no sample, so the sequence can have gaps in time and holds
  // no made-up direction.
  const int code = tracker_->track(image, time);
  if (code != 0) {
    LOG(ERROR) << "Hero follow tracker failed, ret=" << code;
    return;
  }
  const auto [azimuth, polar] = tracker_->heroAngles();
  samples_.push_back(Sample{azimuth, polar, time});
}

VortraCorePtr HeroFollowTracker::result() {
  // Tested before front() and back() below, which need at least one sample.
  if (samples_.empty()) return nullptr;
  auto core = std::make_shared<VortraCore>();
  core->video_duration = options_.duration;
  auto track = std::make_shared<TracksObject>();
  track->ti = kHeroTrackId;
  track->tsc = static_cast<int32_t>(samples_.size());
  // The range runs from the first to the last tracked frame, which can be shorter than
  // video_duration.
  track->st = samples_.front().time;
  track->et = samples_.back().time;
  for (const Sample& sample : samples_) {
    auto state = std::make_shared<ObjectState>();
    state->t = sample.time;
    state->o = viewOrientationOfAngles(sample.azimuth, sample.polar);
    track->ss.push_back(std::move(state));
  }
  core->sequences.push_back(std::move(track));
  return core;
}

}  // namespace atelier
