/*
 * Builds lens rotations as 3 x 3 float matrices from angles in degrees and takes them apart again.
 */
#include "ZidaDuzuvuvaViv/geometry/private/LensMatrix.h"

#include <Eigen/Geometry>

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {
namespace detail {

cv::Mat lensRotation(float rotX, float rotY, float rotZ) {
  // The order Y, Z, X matches the axes 1, 2, 0 that lensAngles decomposes along; changed here
  // alone, the angles would not come back.
  cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
  float* m = R.ptr<float>();
  precise::rotateY(rotY + 90.0f, m);
  precise::rotateZ(rotZ, m);
  precise::rotateX(rotX, m);
  return R;
}

void lensAngles(const cv::Mat& R, float& rotX, float& rotY, float& rotZ) {
  Eigen::Matrix3f m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m(r, c) = R.at<float>(r, c);
  }
  const Eigen::Vector3f a = m.eulerAngles(1, 2, 0);
  const float toDeg = 180.0f / 3.1415927f;
  rotY = a[0] * toDeg - 90.0f;
  rotZ = a[1] * toDeg;
  rotX = a[2] * toDeg;
}

}  // namespace detail
}  // namespace kor
