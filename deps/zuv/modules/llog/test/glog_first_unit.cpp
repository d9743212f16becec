// glog (through Ceres) included before the program log.
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "llog/llog.h"

void LogAfterCeres(const char* text) { LOG(INFO) << text; }

void CheckGreaterAfterCeres(int a, int b) { CHECK_GT(a, b) << "after ceres"; }

// Ceres' templates compile and run in this unit.
double RotateXAfterCeres(double angle) {
  const double axis_angle[3] = {0, 0, angle};
  const double point[3] = {1, 0, 0};
  double rotated[3];
  ceres::AngleAxisRotatePoint(axis_angle, point, rotated);
  return rotated[1];
}
