// The program log included before glog (through Ceres).
#include "llog/llog.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <glog/logging.h>

void LogBeforeCeres(const char* text) { LOG(INFO) << text; }

void CheckGreaterBeforeCeres(int a, int b) { CHECK_GT(a, b) << "before ceres"; }

int* CheckNotNullBeforeCeres(int* pointer) { return CHECK_NOTNULL(pointer); }

// Ceres' inline code, which uses DCHECK_NE and CHECK_EQ, compiles against the
// program's macros.
double RotateXBeforeCeres(double angle) {
  const double quaternion[4] = {std::cos(angle / 2), 0, 0, std::sin(angle / 2)};
  const double point[3] = {1, 0, 0};
  double rotated[3];
  ceres::QuaternionRotatePoint(quaternion, point, rotated);
  return rotated[1];
}
