/*
 * Checks the playback scale and slow-motion factor of normal and tempoflux frame rates against a
 * table.
 */
#include "models/frame_rate.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRateTest, SlowMotionAndTimeShiftFactors) {
  struct Case {
    double fps;
    double normal_scale;
    double tempoflux_scale;
    double slow_motion;
  };
  // Rows straddle the steps: 90 keeps normal scale 1, 90.01 takes 4, 200 takes 8 and 201 drops
  // back to 4.
  const Case cases[] = {
      {30, 1, 0.25, 1},   {90, 1, 0.25, 1},  {90.01, 4, 1.0, 4}, {100, 4, 1.0, 4},  {100.5, 4, 0.5, 4},
      {120, 4, 0.5, 4},   {199.5, 8, 0.5, 8}, {200, 8, 0.5, 8},  {201, 4, 0.5, 4},  {240, 4, 0.5, 4},
  };
  for (const Case& c : cases) {
    const NormalFrameRate normal(c.fps);
    const TempofluxFrameRate tempoflux(c.fps);
    EXPECT_EQ(normal.GetPlaybackScale(), c.normal_scale) << c.fps;
    EXPECT_EQ(normal.GetSlowMotionFactor(), c.normal_scale) << c.fps;
    EXPECT_EQ(tempoflux.GetPlaybackScale(), c.tempoflux_scale) << c.fps;
    EXPECT_EQ(tempoflux.GetSlowMotionFactor(), c.slow_motion) << c.fps;
  }
  // Playback rate is fps / scale: 200 / 8 = 25 and 30 / 0.25 = 120.
  EXPECT_EQ(NormalFrameRate(200).GetPlaybackFrameRate(), 25.0);
  EXPECT_EQ(TempofluxFrameRate(30).GetPlaybackFrameRate(), 120.0);
}

}  // namespace
