#pragma once

// A pitched device image as the kernels' per-thread functions read it:
// untyped, rows `step` bytes apart. Host twins of the kernels use it too.

#include <cstddef>

namespace zuv {

struct DeviceView {
  unsigned char* data = nullptr;
  size_t step = 0;
  int cols = 0;
  int rows = 0;
};

}  // namespace zuv
