// Lens angles of an offset text and quaternions, the back-to-back test of a
// two-lens offset, and rewriting an offset text so that a reference lens
// takes a given orientation.
#pragma once

#include "gyro_stabilization/gyro_lens_offset.h"

#include <Eigen/Geometry>

#include <string>
#include <vector>

namespace kor {

// qy(y + 90 deg) qz(x) qx(z) b, angles (x, y, z) in degrees as a text stores them.
Eigen::Quaterniond lensAnglesToQuaternion(const Eigen::Vector3d& angles, const Eigen::Quaterniond& base);
// Angles with y in [-90, 90] and x, z in [-180, 180] that give q (up to sign).
Eigen::Vector3d quaternionToLensAngles(const Eigen::Quaterniond& q, const Eigen::Quaterniond& base);
// Two lenses whose relative rotation is near the half turn about z.
bool lensesBackToBack(const GyroLensSet& set);
// Lens 0's rotation, times the half turn about z for two or more lenses;
// the identity for a text without lenses.
Eigen::Quaterniond offsetRotation(const std::string& text);
// n, then per lens values 0-2 with 6 and 3-5 with 12 significant digits,
// then the values from n * stride on truncated to integers.
std::string writeLensOffset(int n, const std::vector<double>& values, int stride);
// The text with reference lens `reference` turned to q and every other lens
// keeping its rotation relative to it. One, two and six lenses; anything
// else, a reference out of range or a text too short for its lenses comes
// back unchanged.
std::string rotateLensOffset(const std::string& text, int reference, const Eigen::Quaterniond& q);

}  // namespace kor
