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
  const bool unsmoothed = stabType == kStill || (stabType >= kBulletTime && stabType <= kBulletTimeZDirectional);
  if (unsmoothed) return;
  // The FIR footage smoothing is not built yet: the path is sampled, the
  // smoothed answer stays the identity.
  LOG(WARNING) << "footage smoothing filter not available, the view follows the gyro orientation";
}

void MotionFilterBase::StoreFovAdjust(double sphereRadius, double distance, double fovRad, double heightWidthRatio) {
  sphereRadius_ = sphereRadius;
  distance_ = distance;
  fov_ = fovRad;
  heightWidthRatio_ = heightWidthRatio;
}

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
  StoreFovAdjust(sphereRadius, distance, fovRad, heightWidthRatio);
}

void MotionFilter::Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double beginSec,
                        double endSec) {
  if (!CheckFeedRange(beginSec, endSec) || !inited_) return;
  sampledTimes_.clear();
  if (timelapseTimestampList_.empty()) {
    for (double t = beginSec; t <= endSec; t += timestep_) sampledTimes_.push_back(t);
  } else {
    for (int64_t s : timelapseTimestampList_) sampledTimes_.push_back(static_cast<double>(s) / 1000.0);
  }
}

Eigen::Quaterniond MotionFilter::GetSmoothedFootageOrient(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>&,
                                                          double) {
  return Eigen::Quaterniond::Identity();
}

}  // namespace zetrender
