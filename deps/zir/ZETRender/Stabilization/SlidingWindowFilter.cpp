/*
 * Smooths gyro orientations on a fixed millisecond grid and answers time queries from a ring of
 * finished results. Init creates the inner filter and the ring, Feed does no more than raise the
 * mark up to which samples may be read, and GetSmoothedFootageOrient pulls those samples through
 * the filter before it looks up the answer. The base class passes lens, view and window settings
 * on to the inner filter, so these calls reach it once Init has run.
 */
#include "Stabilization/SlidingWindowFilter.h"

#include <cmath>

#include "Stabilization/Stabilizer.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// q ⊗ (0, 0, 1, 0): a half turn about z after q.
Eigen::Quaterniond HalfTurnZ(const Eigen::Quaterniond& q) { return q * Eigen::Quaterniond(0, 0, 0, 1); }

}  // namespace

// The offset is handed on and not kept here, so it has to be set again after an Init, which makes
// a new inner filter.
void SlidingWindowFilterBase::SetSourceOffset(const std::string& offset) {
  if (slidingWindowFilter_) slidingWindowFilter_->setLensOffset(offset);
}

void SlidingWindowFilterBase::SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double fovRad,
                                                           double heightWidthRatio) {
  StoreFovAdjust(sphereRadius, distance, fovRad, heightWidthRatio);
  // The field of view across the other image axis.
  const double across = 2.0 * std::atan(std::tan(fovRad / 2.0) * (1.0 / heightWidthRatio));
  if (!slidingWindowFilter_) return;
  LOG(INFO) << "------------- setDestinationFov Begin -------------";
  LOG(INFO) << " sphereRadius:" << sphereRadius;
  LOG(INFO) << " distance:" << distance;
  LOG(INFO) << " fov:" << across * 57.29577951308232;
  LOG(INFO) << " height/width:" << heightWidthRatio;
  LOG(INFO) << "------------- setDestinationFov End -------------";
  // Seen from the view distance behind the unit sphere's centre.
  const double a = 2.0 * std::atan2(std::sin(across / 2.0) * 1.0, std::cos(across / 2.0) * 1.0 + distance);
  // The angle goes over in degrees. With distance 0 it equals the field of view across; at
  // distance 1, 90 degrees across become 2 * atan2(0.707, 1.707), which is 45 degrees.
  slidingWindowFilter_->setRenderView(1.0, distance, a * 180.0 / 3.141592653589793, heightWidthRatio);
}

void SlidingWindowFilterBase::SetWindowSize(uint32_t size) {
  windowSize_ = size;
  if (!slidingWindowFilter_) return;
  // Setting the lowest bit makes an even size odd: 30 becomes 31, 5 stays 5. windowSize_ keeps the
  // 30, and the output delay is computed from that.
  slidingWindowFilter_->windowSize = static_cast<int32_t>(size | 1u);
  slidingWindowFilter_->reset();
}

void RealTimeSlidingWindowFilter::Init(int32_t gyroType, int32_t stabType, double timeStep,
                                       std::vector<int64_t> timelapseTimestamps) {
  stabType_ = stabType;
  LOG(INFO) << "------------------ OnlineFilter Construction Begin ------------------";
  LOG(INFO) << "gyrpType:" << kor::Stabilizer::gyroTypeName(gyroType);
  LOG(INFO) << "stabType:" << kor::Stabilizer::stabTypeName(stabType);
  LOG(INFO) << "timestep:" << timeStep;
  LOG(INFO) << "timelapseTimestampList's count:" << timelapseTimestamps.size();
  LOG(INFO) << "------------------ OnlineFilter Construction End ------------------";
  slidingWindowFilter_ = kor::createSlidingWindowFilter(3);
  slidingWindowFilter_->outputCapacity = 27;
  slidingWindowFilter_->outputs.clear();
  slidingWindowFilter_->outputTimes.clear();
  slidingWindowFilter_->reset();
  queue_ = std::make_shared<CircularQueue>(10000);
}

// Reads no samples itself. It moves the mark to endSec in whole milliseconds (1.2345 s gives
// 1234), and a refused range leaves the mark where it was.
void RealTimeSlidingWindowFilter::Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>&, double beginSec,
                                       double endSec) {
  if (!CheckFeedRange(beginSec, endSec) || !slidingWindowFilter_) return;
  lastFeededGyroDataTimestampMS_ = static_cast<uint64_t>(endSec * 1000.0);
  LOG(INFO) << "lastFeededGyroDataTimestampMS_:" << lastFeededGyroDataTimestampMS_;
}

// The first query fixes where the input grid starts; later ones go on one step after the last
// input, whatever time they ask for. With window 5 and step 33 the delay is 165 ms: starting at 0,
// input 330 releases outputs 0 to 165, and input 528 releases 198 to 363.
Eigen::Quaterniond RealTimeSlidingWindowFilter::GetSmoothedFootageOrient(
    const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double timeSec) {
  if (!slidingWindowFilter_ || !queue_) return Eigen::Quaterniond::Identity();
  // Unsigned milliseconds; the differences below wrap on purpose so that
  // the first output time may lie one step before zero.
  const uint64_t now = static_cast<uint64_t>(timeSec * 1000.0);
  const uint64_t step = windowStep_;
  const uint64_t delay = windowSize_ * step;
  uint64_t d;
  if (!started_) {
    lastOutputTimestampMS_ = now - step;
    started_ = true;
    d = now;
  } else {
    d = lastInputTimestampMS_ + step;
  }
  const uint64_t fed = lastFeededGyroDataTimestampMS_;
  // Waits until a full delay of unread input is there. If the mark lies behind d the difference
  // wraps to a huge number and passes, but the loop below then ends at once. A step of 0 would
  // keep that loop from advancing.
  if (fed - d >= delay && step > 0) {
    for (; d <= fed; d += step) {
      Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
      gyro->getQuaternion(q, static_cast<double>(d) / 1000.0);
      slidingWindowFilter_->feed(q, static_cast<double>(d) / 1000.0);
      lastInputTimestampMS_ = d;
      uint64_t g = lastOutputTimestampMS_ + step;
      if (d < delay) continue;
      const uint64_t m = d - delay;
      // Holds results back until a whole delay's worth is due, which is what makes the outputs
      // come in bursts.
      if (m - g < delay) continue;
      for (; g <= m; g += step) {
        Eigen::Quaterniond out = Eigen::Quaterniond::Identity();
        const uint8_t status =
            slidingWindowFilter_->getSmoothedFootageQuaternion(static_cast<double>(g) / 1000.0, out, stabType_);
        out = HalfTurnZ(out);
        if (status != 0) {
          LOG(ERROR) << "getSmoothedFootageQuaternion error. ErrorStatus:" << static_cast<int>(status)
                     << " timestamp:" << g;
          // Comes after the half turn, so a failed time stores the plain identity. It is still
          // pushed, which keeps the ring's times one step apart.
          out = Eigen::Quaterniond::Identity();
        }
        const glm::quat asFloat(static_cast<float>(out.w()), static_cast<float>(out.x()), static_cast<float>(out.y()),
                                static_cast<float>(out.z()));
        queue_->Push({static_cast<int64_t>(g), asFloat, glm::quat(1, 0, 0, 0)});
        lastOutputTimestampMS_ = g;
      }
    }
  }
  glm::quat answer;
  queue_->GetQuat(answer, static_cast<int64_t>(now));
  return Eigen::Quaterniond(answer.w, answer.x, answer.y, answer.z);
}

}  // namespace zetrender
