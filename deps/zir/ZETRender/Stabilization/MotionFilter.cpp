/*
 * Samples the gyro orientation at even steps or at the time-lapse stamps, hands the samples to a
 * footage filter and reads the smoothed orientation back. Init decides whether that filter exists;
 * without it Feed adds no samples and the queries answer identity or 0. Feed, a new lens offset
 * and a new view each end in smoothSamples, so the path is smoothed again after each of them.
 */
#include "Stabilization/MotionFilter.h"

#include <cmath>

#include "Stabilization/Stabilizer.h"
#include "llog/llog.h"

namespace zetrender {

void MotionFilter::Init(int32_t gyroType, int32_t stabType, double timeStep, std::vector<int64_t> timelapseTimestamps) {
  stabType_ = stabType;
  timestep_ = timeStep;
  timelapseTimestampList_ = std::move(timelapseTimestamps);
  LOG(INFO) << "------------------ MotionFilter Construction Begin ------------------";
  LOG(INFO) << "gyrpType:" << kor::Stabilizer::gyroTypeName(gyroType);
  LOG(INFO) << "stabType:" << kor::Stabilizer::stabTypeName(stabType);
  LOG(INFO) << "timestep:" << timeStep;
  LOG(INFO) << "timelapseTimestampList's count:" << timelapseTimestampList_.size();
  LOG(INFO) << "------------------ MotionFilter Construction End ------------------";
  footageFilter_.reset();
  // The range test depends on the numeric order of the enum: a new type placed between the two
  // bullet-time values would lose its smoothing.
  const bool unsmoothed = stabType == kStill || (stabType >= kBulletTime && stabType <= kBulletTimeZDirectional);
  if (unsmoothed) return;
  footageFilter_ = kor::createFootageFilter(1);
  footageFilter_->setStabType(stabType);
  // Time-lapse samples follow the stamp list, so a fixed step is passed on only without one.
  if (timelapseTimestampList_.empty()) footageFilter_->setTimeStep(timeStep);
}

void MotionFilter::SetSourceOffset(const std::string& offset) {
  // Kept even without a filter, because SequenceStabilizer::SetStabType copies it to the next
  // filter.
  offset_ = offset;
  if (!footageFilter_) return;
  footageFilter_->setLensOffset(offset);
  footageFilter_->smoothSamples();
}

void MotionFilterBase::StoreFovAdjust(double sphereRadius, double distance, double fovRad, double heightWidthRatio) {
  sphereRadius_ = sphereRadius;
  distance_ = distance;
  fov_ = fovRad;
  heightWidthRatio_ = heightWidthRatio;
}

// A NaN at either end compares false and is rejected like a reversed range.
bool MotionFilterBase::CheckFeedRange(double beginSec, double endSec) {
  if (beginSec <= endSec) return true;
  LOG(INFO) << "------------------ MotionFilter Feed Begin ------------------";
  LOG(INFO) << "beginTimestamp:" << beginSec;
  LOG(INFO) << "endTimestamp:" << endSec;
  LOG(INFO) << "------------------ MotionFilter Feed End ------------------";
  LOG(ERROR) << "gyro data invalid! begin/end time error!";
  return false;
}

void MotionFilter::SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double fovRad,
                                                double heightWidthRatio) {
  // Stored before the early return and in the caller's units, so SetStabType can replay the same
  // call on a new filter.
  StoreFovAdjust(sphereRadius, distance, fovRad, heightWidthRatio);
  // The field of view across the other image axis.
  const double f2 = 2.0 * std::atan(std::tan(fovRad / 2.0) * (1.0 / heightWidthRatio));
  if (!footageFilter_) return;
  LOG(INFO) << "------------- setDestinationFov Begin -------------";
  LOG(INFO) << " sphereRadius:" << sphereRadius;
  LOG(INFO) << " distance:" << distance;
  LOG(INFO) << " fov:" << f2 * 57.29577951308232;
  LOG(INFO) << " height/width:" << heightWidthRatio;
  LOG(INFO) << "------------- setDestinationFov End -------------";
  // kZDirectional takes a fixed 30 degrees whatever the view. Otherwise a fovRad of 90 degrees
  // with a ratio of 0.5 gives 2 * atan(1 / 0.5), about 126.9 degrees.
  const double fovDegrees = stabType_ == kZDirectional ? 30.0 : f2 * 57.29577951308232;
  footageFilter_->setRenderView(sphereRadius, distance, fovDegrees, heightWidthRatio);
  footageFilter_->smoothSamples();
}

void MotionFilter::Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double beginSec,
                        double endSec) {
  if (!CheckFeedRange(beginSec, endSec) || !footageFilter_ || !gyro) return;
  sampledTimes_.clear();
  if (timelapseTimestampList_.empty()) {
    // A step that is not positive would never reach the end: one sample.
    for (double t = beginSec; t <= endSec; t += timestep_) {
      sampledTimes_.push_back(t);
      if (!(timestep_ > 0.0)) break;
    }
  } else {
    // The stamps go from milliseconds to seconds and are all used; beginSec and endSec do not
    // limit them.
    for (int64_t s : timelapseTimestampList_) sampledTimes_.push_back(static_cast<double>(s) / 1000.0);
  }
  for (double t : sampledTimes_) {
    // Reset to identity for each time, so no sample starts from the orientation before it.
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    gyro->getQuaternion(q, t);
    footageFilter_->addSample(q, t);
  }
  footageFilter_->smoothSamples();
}

Eigen::Quaterniond MotionFilter::GetSmoothedFootageOrient(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>&,
                                                          double timeSec) {
  if (!footageFilter_) return Eigen::Quaterniond::Identity();
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  footageFilter_->smoothedOrientationAt(q, timeSec);
  // q times a half turn about z: (q.y, -q.x, q.w, -q.z) as (x, y, z, w).
  return Eigen::Quaterniond(-q.z(), q.y(), -q.x(), q.w());
}

double MotionFilter::GetLookUpRate(double angleRad, const float direction[3]) {
  if (!footageFilter_) return 0.0;
  return footageFilter_->checkLookUpRate(angleRad, Eigen::Vector3d(direction[0], direction[1], direction[2]));
}

}  // namespace zetrender
