/*
 * Estimates the camera's direction of travel as one sequence of view orientations. analyzeFrame
 * cuts a decoded group into grey lens images, pairs them with the camera's attitude from the
 * stabilizer and feeds both to the estimator, noting the time in times_. result asks the estimator
 * for the angles at exactly those times. It needs a lens offset at init and a stabilizer before
 * the first frame; without them frames are logged and dropped.
 */
#include "vortra/tracker/lead_direction_analyzer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "Stabilization/Stabilizer.h"
#include "autodirection/auto_direction_system.h"
#include "autodirection/frame.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"
#include "utilities/frame_conversion.h"

namespace atelier {

namespace {

// Scales to the given size without keeping the aspect ratio; an empty image stands for a missing
// sample or a failed conversion.
cv::Mat GreyOf(const std::shared_ptr<kor::MediaSample>& sample, const cv::Size& size) {
  if (!sample || !sample->GetFrame()) return cv::Mat();
  const auto bgr = util::FrameConversion::FrameToMat(sample->GetFrame());
  if (!bgr || bgr->empty()) return cv::Mat();
  cv::Mat grey, resized;
  cv::cvtColor(*bgr, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, resized, size, 0, 0, cv::INTER_LINEAR);
  return resized;
}

}  // namespace

// Accepts three layouts: two samples with one lens each, one square frame with a single lens, and
// one wider frame with both lenses side by side. An empty list means there is nothing usable.
std::vector<cv::Mat> lensImagesOf(const std::shared_ptr<kor::VideoSampleGroup>& group, int size) {
  std::vector<cv::Mat> out;
  if (!group) return out;
  const auto samples = group->GetSamples();
  if (samples.size() >= 2) {
    for (size_t i = 0; i < 2; ++i) {
      cv::Mat grey = GreyOf(samples[i], cv::Size(size, size));
      // One unusable lens drops the pair, so the estimator does not get a lone image whose lens
      // index would be in doubt.
      if (grey.empty()) return {};
      out.push_back(grey);
    }
  } else if (samples.size() == 1 && samples[0] && samples[0]->GetFrame()) {
    const AVFrame* frame = samples[0]->GetFrame().get();
    if (frame->width == frame->height) {
      cv::Mat grey = GreyOf(samples[0], cv::Size(size, size));
      if (!grey.empty()) out.push_back(grey);
    } else {
      // Resized as a whole to twice the width, then split: with size S, columns 0 to S-1 are the
      // first lens and S to 2S-1 the second.
      cv::Mat both = GreyOf(samples[0], cv::Size(2 * size, size));
      if (!both.empty()) {
        // The clone gives each half its own pixels in place of a view into the joint image.
        out.push_back(both(cv::Rect(0, 0, size, size)).clone());
        out.push_back(both(cv::Rect(size, 0, size, size)).clone());
      }
    }
  }
  return out;
}

LeadDirectionAnalyzer::LeadDirectionAnalyzer() = default;
LeadDirectionAnalyzer::~LeadDirectionAnalyzer() = default;

bool LeadDirectionAnalyzer::init(const AnalyzerOptions& options) {
  options_ = options;
  if (options.offset.empty()) {
    LOG(ERROR) << "Failed to init LeadDirectionAnalyzer instance, offset is empty!!!";
    return false;
  }
  // The estimator's camera models are scaled to the size of the images it
  // is given, so it is made for the lens images handed to it.
  auto system = std::make_shared<kor::autodirection::System>(options.offset,
                                                             cv::Size(kLensImageSize, kLensImageSize));
  // An estimator that holds no lens is refused here. system_ is assigned after this check, so a
  // refused one is not kept.
  if (system->lensCount() < 1) {
    LOG(ERROR) << "Failed to create direction detector!!!";
    return false;
  }
  system_ = system;
  return true;
}

void LeadDirectionAnalyzer::analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t time) {
  // A missing stabilizer or group yields an empty list as well, so the one check below covers each
  // of these cases.
  const std::vector<cv::Mat> lenses =
      stabilizer_ && group ? lensImagesOf(group, kLensImageSize) : std::vector<cv::Mat>();
  if (lenses.empty() || !system_) {
    LOG(ERROR) << "sequence stabilizer or sample group is empty!!! Direction tracker return immediately!!!";
    return;
  }
  std::vector<std::shared_ptr<kor::Frame>> frames;
  // Both lenses of a unit carry the same time.
  for (const cv::Mat& lens : lenses) frames.push_back(std::make_shared<kor::Frame>(lens, static_cast<double>(time)));
  // The stabilizer answers the sphere's turn in the render frame; the
  // estimator takes the camera's attitude, world to camera, in the gyro
  // frame its lens rotations are given in.
  const glm::quat turn =
      stabilizer_->GetStabilizerQuaternion(stabilizer_->VideoTimeToGyroTime(static_cast<double>(time)));
  const glm::quat gyro = zetrender::Stabilizer::ConvertRenderToGyroFrame(turn);
  // Eigen's constructor takes w first. The conjugate of a unit quaternion is its inverse, (w, -x,
  // -y, -z), which reverses the direction of the rotation as described above; leaving it out would
  // turn the attitude the wrong way.
  system_->ProcessFrame(frames, Eigen::Quaterniond(gyro.w, gyro.x, gyro.y, gyro.z).conjugate());
  // Recorded after the frame was processed, so dropped frames get no state in the result.
  times_.push_back(time);
}

VortraCorePtr LeadDirectionAnalyzer::result() {
  if (times_.empty() || !system_) return nullptr;
  auto core = std::make_shared<VortraCore>();
  core->video_duration = options_.duration;
  auto track = std::make_shared<TracksObject>();
  track->ti = kLeadTrackId;
  track->tsc = static_cast<int32_t>(times_.size());
  track->st = times_.front();
  track->et = times_.back();
  for (int64_t t : times_) {
    // The angles are asked for here and not per frame, when the estimator has been given all the
    // frames.
    const auto [azimuth, polar] = system_->GetDirectionAngles(static_cast<double>(t), false);
    auto state = std::make_shared<ObjectState>();
    state->t = t;
    state->o = viewOrientationOfAngles(static_cast<float>(azimuth), static_cast<float>(polar));
    track->ss.push_back(std::move(state));
  }
  core->sequences.push_back(std::move(track));
  return core;
}

}  // namespace atelier
