#pragma once

// Plane geometry of the YUV 4:2:0 layouts and the checks both back ends make
// before anything is written.

#include <cstdint>

#include "llog/llog.h"

namespace zuv {
namespace yuv {

struct PlaneShape {
  int32_t rows = 0;
  int32_t cols = 0;   // samples per row that the conversion touches
  int32_t line = 0;   // the caller's line size (bytes or samples, see the kind)
};

// NV12: Y and interleaved UV with one line size.
inline int Nv12Shapes(int32_t width, int32_t height, int32_t lineSize, PlaneShape* shapes) {
  shapes[0] = {height, width, lineSize};
  shapes[1] = {(height + 1) / 2, 2 * ((width + 1) / 2), lineSize};
  return 2;
}

// Planar: Y, U, V with their own line sizes.
inline int PlanarShapes(int32_t width, int32_t height, const int32_t* lineSizes, PlaneShape* shapes) {
  shapes[0] = {height, width, lineSizes[0]};
  shapes[1] = {(height + 1) / 2, (width + 1) / 2, lineSizes[1]};
  shapes[2] = {(height + 1) / 2, (width + 1) / 2, lineSizes[2]};
  return 3;
}

// lineUnit: bytes per line-size step (1 for byte line sizes, the sample size
// for sample line sizes).
inline bool CheckPlanes(const PlaneShape* shapes, const void* const* planes, int count, int32_t width,
                        int32_t height, int32_t sampleBytes, int32_t lineUnit) {
  if (width <= 0 || height <= 0) {
    LOG(ERROR) << "yuv frame size is illegal! width:" << width << " height:" << height;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!planes[i]) {
      LOG(ERROR) << "yuv plane " << i << " is null";
      return false;
    }
    // Byte line sizes of 16-bit planes must keep every row on a sample.
    if (shapes[i].line % (sampleBytes / lineUnit) != 0) {
      LOG(ERROR) << "yuv plane " << i << " line size " << shapes[i].line << " is not a whole number of "
                 << sampleBytes << "-byte samples";
      return false;
    }
    if (int64_t(shapes[i].line) * lineUnit < int64_t(shapes[i].cols) * sampleBytes) {
      LOG(ERROR) << "yuv plane " << i << " line size " << shapes[i].line << " is below " << shapes[i].cols
                 << " samples";
      return false;
    }
  }
  return true;
}

inline bool CheckBgr(int rows, int cols, int type, int32_t width, int32_t height, int expectedType) {
  if (rows != height || cols != width || type != expectedType) {
    LOG(ERROR) << "bgr image " << cols << "x" << rows << " type " << type << " does not match the frame " << width
               << "x" << height << " type " << expectedType;
    return false;
  }
  return true;
}

}  // namespace yuv
}  // namespace zuv
