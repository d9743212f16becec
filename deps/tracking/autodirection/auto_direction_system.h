// The camera-motion direction estimator's front: built from a footage's
// lens offset text and the size of the lens images, fed one frame at a time
// with the lens images and the stabilizer's orientation, asked afterwards
// for the direction of travel at any processed time.
//
//   kor::autodirection::System system(offset, cv::Size(540, 540));
//   for (each analysed frame)
//     system.ProcessFrame({std::make_shared<kor::Frame>(grey0, t), std::make_shared<kor::Frame>(grey1, t)}, q);
//   const auto [yaw, pitch] = system.GetDirectionAngles(t, false);
//
// q is the camera orientation, world to camera (x, y, z, w); directions are
// world-frame unit vectors.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "autodirection/auto_direction_detect.h"
#include "autodirection/frame.h"

namespace kor {
namespace autodirection {

// (2 pi - atan2(y, x), pi/2 - asin(z)) of the direction at `time` in a
// trajectory of increasing times: spherical interpolation between records,
// the first before them, the last after them, the earlier of two records of
// one time, the zero direction's (2 pi, pi/2) for an empty trajectory.
// `horizontal` drops z first. The yaw is not wrapped: it lies in [pi, 3 pi].
std::pair<double, double> DirectionAnglesAt(const std::vector<double>& times,
                                            const std::vector<Eigen::Vector3d>& directions, double time,
                                            bool horizontal);

class System {
 public:
  System(const std::string& offset, const cv::Size& size);
  ~System();

  // The lens count of the offset; 0 when it yields no lens (the System then
  // stays inert).
  int Init(const std::string& offset, const cv::Size& size);

  // frames: lens 0 first, then lens 1 (further entries are ignored); their
  // images 8-bit grey of the size given at construction. Returns the
  // smoothed direction of travel and records it against frames[0]'s time;
  // (0, 0, 0) and nothing recorded without an estimator or a usable lens-0
  // image. A lens-1 image that is unusable or has no lens in the offset is
  // left out.
  Eigen::Vector3d ProcessFrame(const std::vector<std::shared_ptr<Frame>>& frames, const Eigen::Quaterniond& orientation);

  // The angles of the recorded trajectory at `time` (DirectionAnglesAt).
  std::pair<double, double> GetDirectionAngles(double time, bool horizontal) const {
    return DirectionAnglesAt(times_, directions_, time, horizontal);
  }

  int lensCount() const { return lens_count_; }
  const std::vector<double>& times() const { return times_; }
  const std::vector<Eigen::Vector3d>& directions() const { return directions_; }
  const std::shared_ptr<AutoDirectionDetect>& estimator() const { return estimator_; }

 private:
  bool Usable(const std::shared_ptr<Frame>& frame) const;

  cv::Size size_;
  int lens_count_ = 0;
  std::shared_ptr<AutoDirectionDetect> estimator_;
  std::vector<double> times_;
  std::vector<Eigen::Vector3d> directions_;
};

}  // namespace autodirection
}  // namespace kor
