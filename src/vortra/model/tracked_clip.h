#pragma once

// One clip found by an auto-tracking analysis: its identifier and where it
// starts and ends in the footage.

#include <cstdint>

namespace atelier {

struct TrackedClip {
  int32_t id = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

}  // namespace atelier
