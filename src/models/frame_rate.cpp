/*
 * Maps a frame rate to stretch factors through fixed thresholds, with a narrow band around 200
 * fps.
 */
#include "models/frame_rate.h"

#include <cmath>

double FrameRate::SlowMotionFactorOf(double f) {
  if (f <= 90.0) return 1.0;
  // The band is open: 199.5 gives 8, while 199 and 201 give 4.
  if (std::fabs(f - 200.0) < 1.0) return 8.0;
  return 4.0;
}

double FrameRate::TimeShiftScaleOf(double f) {
  if (f <= 100.0) return 0.25;
  if (std::fabs(f - 200.0) < 1.0) return 0.0625;
  return 0.125;
}
