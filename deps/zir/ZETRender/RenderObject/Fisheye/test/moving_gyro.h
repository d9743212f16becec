#pragma once

// A sequence stabilizer over a camera turning steadily about a tilted axis
// (about 70 degrees a second), so the rotation changes visibly across one
// frame's readout.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Source/RawDataBuffer.h"
#include "Stabilization/RawData.h"
#include "Stabilization/SequenceStabilizer.h"

namespace zetrender {
namespace test {

// 2 s of samples 2 ms apart from camera time 1000 ms; `sweepMs` the readout.
// `Stab` a SequenceStabilizer or a test double derived from it.
template <class Stab = SequenceStabilizer>
std::shared_ptr<Stab> MovingStabilizer(float sweepMs) {
  std::vector<RawGyroItem> items(1000);
  for (int i = 0; i < 1000; ++i) items[size_t(i)] = RawGyroItem{1000 + 2 * i, {0.6, 0.9, 0.3}, {0, 0, -9.81}};
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stabilizer = std::make_shared<Stab>(gyro, kStill, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_TRUE(stabilizer->LoadData());
  stabilizer->sweepTime = sweepMs;
  return stabilizer;
}

}  // namespace test
}  // namespace zetrender
