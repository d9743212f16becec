/*
 * Feeds the pictures of a panoramic video to a detector-backed tracker and turns the tracks it
 * leaves into a record of view orientations. init opens the detector and builds the tracker around
 * it; analyzeFrame brings the first picture of a group to the configured size and passes it on
 * with its time. result reads finished tracks alone, so finish belongs after the last frame and
 * before result. Until an init has succeeded, tracker_ is null, frames are dropped and result is
 * null.
 */
#include "vortra/tracker/multi_target_analyzer.h"

#include <opencv2/imgproc.hpp>

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "detection/yolov3_detector.h"
#include "llog/llog.h"
#include "mot/spherical_tracker.h"
#include "utilities/frame_conversion.h"
#include "vortra/tracker/detector_setup.h"

namespace atelier {

MultiTargetAnalyzer::MultiTargetAnalyzer() = default;
MultiTargetAnalyzer::~MultiTargetAnalyzer() = default;

bool MultiTargetAnalyzer::init(const AnalyzerOptions& options) {
  options_ = options;
  failure_.clear();
  auto detector = createTrackingDetector();
  const int code = detector->open();
  if (code != 0) {
    LOG(ERROR) << "failed to open detector, error code: " << code;
    failure_ = trackingDetectorFailure(code);
    return false;
  }
  bva::VortraSpericalTrackerParams params;
  params.showTracks = false;
  params.detectorParams = bva::SphericalDetectorParams{false, 0.00012, 0.2, 10.0};
  // The frame rate is clamped before the cast because a negative value would wrap: -1 would become
  // 4294967295.
  params.trackerConfig = bva::IOUTrackerConfig{10, static_cast<uint32_t>(std::max(0, options.frameRate)), 40, true, 0.5};
  tracker_ = std::make_shared<bva::VortraSpericalTracker>(detector, options.width, options.height, params);
  tracker_->setTargetClasses(kDetectorClassNames);
  return true;
}

void MultiTargetAnalyzer::analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) {
  if (!group) {
    LOG(WARNING) << "Analyze empty frame!!!";
    return;
  }
  if (!tracker_) return;
  const auto samples = group->GetSamples();
  if (samples.empty() || !samples.front() || !samples.front()->GetFrame()) return;
  const auto bgr = util::FrameConversion::FrameToMat(samples.front()->GetFrame());
  if (!bgr || bgr->empty()) return;
  // This copies only the matrix header. The resize below runs only when the sizes differ, so it
  // allocates a new buffer and leaves the converted picture as it was.
  cv::Mat image = *bgr;
  if (options_.width > 0 && options_.height > 0 && image.size() != cv::Size(options_.width, options_.height)) {
    cv::resize(image, image, cv::Size(options_.width, options_.height), 0, 0, cv::INTER_LINEAR);
  }
  tracker_->track(image, time);  // refuses what is not 2:1 itself
}

void MultiTargetAnalyzer::finish() {
  if (tracker_) tracker_->finish();
}

VortraCorePtr MultiTargetAnalyzer::result() {
  if (!tracker_) return nullptr;
  const std::vector<bva::TrackSequencePtr> finished = tracker_->finishedTracks();
  if (finished.empty()) return nullptr;
  std::vector<bva::TrackSequencePtr> merged;
  bva::VorTraMOTParams params;
  params.maxMeanAngle = 1.0 / 6;
  params.maxAngle = 0.4;
  params.minMeanIoU = 0.05;
  params.minMeanArea = 60.0;
  params.minLength = 30.0;
  tracker_->VorTra_MOT(finished, merged, params);
  if (merged.empty()) return nullptr;
  // If every merged track is too short, this gives a record without sequences, not the null of the
  // returns above.
  return coreOfMergedTracks(merged, options_.duration);
}

VortraCorePtr MultiTargetAnalyzer::coreOfMergedTracks(const std::vector<bva::TrackSequencePtr>& merged,
                                                      int64_t duration) {
  auto core = std::make_shared<VortraCore>();
  int32_t id = 1;
  for (const bva::TrackSequencePtr& sequence : merged) {
    if (!sequence || sequence->timestamps.empty()) continue;
    const std::vector<int64_t>& stamps = sequence->timestamps;
    // A span of exactly 2000 ms is kept. Tracks spanning 5000, 1500 and 3000 ms give two
    // sequences, with ids 1 and 2.
    if (stamps.back() - stamps.front() < kMinSequenceDuration) continue;
    auto track = std::make_shared<TracksObject>();
    track->ti = id++;
    track->tn = sequence->className;
    track->tsc = static_cast<int32_t>(stamps.size());
    track->st = stamps.front();
    track->et = stamps.back();
    for (int64_t t : stamps) {
      double azimuth = 0, polar = 0;
      // A time without angles adds no state, so ss can hold fewer entries than tsc, which counts
      // the timestamps.
      if (!sequence->anglesAt(t, azimuth, polar)) continue;
      auto state = std::make_shared<ObjectState>();
      state->t = t;
      state->o = viewOrientationOfAngles(azimuth, polar);
      track->ss.push_back(std::move(state));
    }
    core->sequences.push_back(std::move(track));
  }
  core->video_duration = duration;
  return core;
}

}  // namespace atelier
