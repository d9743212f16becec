#pragma once

// The CUDA launch of the white balance behind a plain signature: a CUDA
// error code (0 success) after the device has finished.

#include <cstddef>
#include <cstdint>

namespace zuv {
namespace isp {
namespace wb_launch {

struct Plane {
  void* data;
  size_t step;  // bytes per row
  int rows, cols;
};

int WhiteBalance(bool inverse, const Plane& src, const Plane& dst, uint32_t filter, float black, float white,
                 const float neutral[3]);

}  // namespace wb_launch
}  // namespace isp
}  // namespace zuv
