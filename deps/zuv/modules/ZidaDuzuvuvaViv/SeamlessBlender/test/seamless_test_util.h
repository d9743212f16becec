#pragma once

// Offsets and blenders for the seamless blender tests.

#include <string>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace seamtest {

// Two lenses side by side in a 2h x h frame; circles of radius r (0.46 h by
// default) at the half centres, lens 1 rolled by 180 degrees plus rotZ1.
inline std::string twoLensOffset(int h, int lensType, float r = 0.0f, float rotZ1 = 0.0f) {
  kor::OffsetParams p;
  p.setLensCount(2);
  p.setVersion(3);
  p.setLensTypes({lensType, lensType});
  p.setImageSizes({2 * h, 2 * h}, {h, h});
  if (r <= 0.0f) r = 0.46f * static_cast<float>(h);
  p.setLensCircles({0.5f * h, 1.5f * h}, {0.5f * h, 0.5f * h}, {r, r});
  p.setRotations({0.0f, 180.0f}, {0.0f, 0.0f}, {0.0f, rotZ1});
  std::string text;
  p.toString(text);
  return text;
}

}  // namespace seamtest
