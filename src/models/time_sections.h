#pragma once

// The slowed or sped sections of a clip: the preview player's form (times
// as doubles) and the exporter's (times as 64-bit milliseconds).

#include <cstdint>

namespace atelier {

struct TimeScaleSection {
  double start = 0.0;  // ms
  double end = 0.0;    // ms
  double scale = 1.0;  // time-stretch factor: 8 plays eight times as long
  double rate = 30.0;
  bool flag = false;
};

struct SpeedRange {
  double scale = 1.0;
  int64_t start = 0;  // ms
  int64_t end = 0;    // ms
  double reserved = 0.0;
};

}  // namespace atelier
