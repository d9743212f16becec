#pragma once

// Lens rotation matrices of the offset code: R = Ry(rotY + 90) Rz(rotZ) Rx(rotX)
// built with the double-precision rotations, and back to angles through the
// Y-Z-X Euler decomposition.

#include <opencv2/core.hpp>

namespace kor {
namespace detail {

cv::Mat lensRotation(float rotX, float rotY, float rotZ);
// Angles (degrees) of a rotation: rotY = a - 90, rotZ = b, rotX = c for
// R = Ry(a) Rz(b) Rx(c).
void lensAngles(const cv::Mat& R, float& rotX, float& rotY, float& rotZ);

}  // namespace detail
}  // namespace kor
