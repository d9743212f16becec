/*
 * Sets up the direction estimator from a lens offset string and feeds it frames that fit the
 * expected size and format. Without a successful setup there is no estimator, and processing
 * answers zero. Processed frames add a time and a direction to two parallel records; the lookup at
 * the end searches records of this kind by time, interpolates and turns the result into yaw and
 * pitch.
 */
#include "autodirection/auto_direction_system.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "ZidaDuzuvuvaViv/cameras/CameraGeometryFactory.h"
#include "gyro_stabilization/gyro_lens_offset.h"
#include "gyro_stabilization/rotation_math.h"
#include "llog/llog.h"

namespace kor {
namespace autodirection {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

std::shared_ptr<cameras::CameraGeometryBase> LensCamera(const GyroLensRecord& lens) {
  Eigen::VectorXd coefficients(static_cast<Eigen::Index>(lens.coefficients.size()));
  for (Eigen::Index i = 0; i < coefficients.size(); ++i) coefficients(i) = lens.coefficients[static_cast<size_t>(i)];
  return cameras::createCameraGeometryFromValues(0, 0.0, lens.fx, lens.fy, lens.cx, lens.cy, lens.width, lens.height,
                                                 coefficients);
}
}  // namespace

System::System(const std::string& offset, const cv::Size& size) : size_(size) { Init(offset, size); }

System::~System() = default;

// Returns the lens count, or 0 on failure with the members untouched, because they are assigned
// only at the end. Lenses past the second count in the result but are not used.
int System::Init(const std::string& offset, const cv::Size& size) {
  GyroLensSet set;
  if (parseGyroLensOffset(offset, set) != 0 || set.count() < 1) return 0;
  const int count = static_cast<int>(set.count());
  const bool two = count >= 2;
  if (!isUsableLens(set.lenses[0]) || (two && !isUsableLens(set.lenses[1]))) {
    LOG(WARNING) << "direction of travel: the lens offset has no usable lens";
    return 0;
  }
  std::shared_ptr<cameras::CameraGeometryBase> camera0, camera1;
  try {
    camera0 = LensCamera(set.lenses[0]);
    if (two) camera1 = LensCamera(set.lenses[1]);
  } catch (const std::exception& e) {
    LOG(WARNING) << "direction of travel: no camera model for the lens offset: " << e.what();
    return 0;
  }
  const Eigen::Quaterniond r0(set.lenses[0].rotation);
  Eigen::Quaterniond base = r0, q1 = r0;
  if (two) {
    q1 = Eigen::Quaterniond(set.lenses[1].rotation);
    base = r0 * Eigen::Quaterniond(0, 0, 0, 1);  // (w, x, y, z): the half turn about z
  }
  auto estimator = std::make_shared<AutoDirectionDetect>();
  estimator->SetCameras(camera0, camera1);
  estimator->SetImageSize(size.width, size.height);
  // With these, Update gives lens 1 the attitude q1 * q, the half turn cancelling out; a single
  // lens gets the identity as its relative rotation.
  estimator->SetRotations(base, base * q1.conjugate());
  estimator_ = estimator;
  lens_count_ = count;
  return count;
}

bool System::Usable(const std::shared_ptr<Frame>& frame) const {
  return frame && frame->image.type() == CV_8UC1 && frame->image.size() == size_;
}

Eigen::Vector3d System::ProcessFrame(const std::vector<std::shared_ptr<Frame>>& frames,
                                     const Eigen::Quaterniond& orientation) {
  if (!estimator_) return Eigen::Vector3d::Zero();
  if (frames.empty() || !Usable(frames[0])) {
    LOG(WARNING) << "direction of travel: a frame without a lens-0 image of " << size_.width << " x " << size_.height
                 << " 8-bit grey pixels is skipped";
    return Eigen::Vector3d::Zero();
  }
  const double norm = orientation.norm();
  // A NaN norm fails the first test. The estimator inverts by conjugation and so needs the unit
  // quaternion passed below.
  if (!(norm > 0) || !std::isfinite(norm)) {
    LOG(WARNING) << "direction of travel: a frame without a camera orientation is skipped";
    return Eigen::Vector3d::Zero();
  }
  // An unfit second image costs only its own lens; the frame still runs on lens 0.
  std::shared_ptr<Frame> second = frames.size() > 1 && Usable(frames[1]) ? frames[1] : nullptr;
  const Eigen::Vector3d d = estimator_->Update(frames[0], orientation.normalized(), second);
  times_.push_back(frames[0]->time);
  directions_.push_back(d);
  return d;
}

std::pair<double, double> DirectionAnglesAt(const std::vector<double>& times,
                                            const std::vector<Eigen::Vector3d>& directions, double x,
                                            bool horizontal) {
  const size_t n = std::min(times.size(), directions.size());
  Eigen::Vector3d v = Eigen::Vector3d::Zero();
  if (n == 1) {
    v = directions[0];
  } else if (n > 1) {
    size_t hi = n - 1, lo = 0, mid = (hi + lo) / 2;
    // Halves until lo and hi are neighbours, which needs ascending times: for {0, 1, 2, 3} and x =
    // 2.5, lo goes 0, 1, 2 and the fraction below is 0.5.
    while (lo + 1 < hi) {
      if (times[mid] > x) hi = mid;
      else lo = mid;
      mid = (hi + lo) / 2;
    }
    const size_t idx = times[lo + 1] > x ? lo : lo + 1;
    // No extrapolation: outside the records the first or last direction holds.
    if (x < times[0]) {
      v = directions[0];
    } else if (idx >= n - 1) {
      v = directions[n - 1];
    } else {
      const double span = times[idx + 1] - times[idx];
      // Records of one time: the earlier one.
      v = span > 0 ? slerpDirection(directions[idx], directions[idx + 1], (x - times[idx]) / span)
                   : directions[idx];
    }
  }
  if (horizontal) v.z() = 0;
  // Yaw lies in [pi, 3 pi] and is not wrapped; (0, 1, 0) gives 3 pi / 2 with pitch pi / 2. Without
  // records v is zero, which gives 2 pi and pi / 2.
  const double yaw = kTwoPi - std::atan2(v.y(), v.x());
  // Rounding may push z just past 1, where asin would be NaN.
  const double pitch = kHalfPi - std::asin(std::max(-1.0, std::min(1.0, v.z())));
  return {yaw, pitch};
}

}  // namespace autodirection
}  // namespace kor
