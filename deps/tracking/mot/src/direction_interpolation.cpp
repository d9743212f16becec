/*
 * Weights the two directions by sin((1 - t) theta) / sin(theta) and sin(t theta) / sin(theta).
 */
#include "mot/direction_interpolation.h"

#include <cmath>

namespace bva {

Eigen::Vector3d slerpDirection(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double t) {
  const float c = static_cast<float>(a.dot(b));
  double wa, wb;
  // As c nears 1, s nears 0 and the divisions below would break down.
  if (c > 0.9995f) {
    wa = 1 - t;
    wb = t;
  } else {
    const float s = std::sqrt(1 - c * c);
    const float theta = std::atan2(s, c);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return static_cast<double>(static_cast<float>(wa)) * a + static_cast<double>(static_cast<float>(wb)) * b;
}

}  // namespace bva
