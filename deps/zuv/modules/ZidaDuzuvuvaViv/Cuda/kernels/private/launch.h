#pragma once

// Launchers of the kernels, behind plain C++ signatures so the wrappers
// compile without the CUDA headers. Each runs 16 x 16 blocks (the filters
// one thread per row) and returns the runtime's status after the launch
// and, on the default stream, after waiting for the device.

#include <cstddef>

namespace kor {
namespace cuda_launch {

struct Image {
  void* data = nullptr;
  size_t step = 0;
  int cols = 0;
  int rows = 0;
};

// depth 0 (8-bit) or 2 (16-bit into 8-bit), channels 1 to 3.
int MapImageNorm(int depth, int channels, const Image& src, const Image& dst, const Image& map, float scale,
                 void* stream);
int MapMerge(const Image& sphere2Line, const Image& pano, const Image& out, int beltWidth, int beltHeight,
             int outWidth, int outHeight);
int FilterFisheye2LineMaps(const Image& left, const Image& right, int cols, int rows, int start, float threshold);
int LineSphereMap(const Image& fisheye2Line, const Image& flow, const Image& weight, const Image& line2Sphere,
                  const Image& out, int beltWidth, int beltHeight, int outWidth, int outHeight, void* stream);
int SideBySide(const Image& map);

}  // namespace cuda_launch
}  // namespace kor
