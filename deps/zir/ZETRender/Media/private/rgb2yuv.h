#pragma once

// Launchers of the RGBA to YUV 4:2:0 kernels: read the texture object (an
// RGBA8 array, unnormalised coordinates, point sampling), write device
// planes, synchronise the device and answer the runtime's last error (0 on
// success). A build without CUDA answers 100 (no device).

#include <stdint.h>

namespace zetrender {

// NV12: Y plane and interleaved UV plane. rgb2nv12_fullrange when
// `fullRange`, else rgb2nv12.
int convertRGBA2NV12(unsigned long long texture, int width, int height, uint8_t* y, int yPitch, uint8_t* uv,
                     int uvPitch, bool fullRange);

// Planar 4:2:0: U and V share `chromaPitch`. rgb2yuvj420p when `fullRange`,
// else rgb2yuv420p.
int convertRGBA2YUV420P(unsigned long long texture, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int yPitch, int chromaPitch, bool fullRange);

}  // namespace zetrender

namespace zetrender {

// The runtime's texture-object descriptions without the CUDA headers (the
// kernels' file checks the layout against them): a resource of type array
// (0) with the array handle next; a texture description of zeros (point
// filtering, element reads, unnormalised coordinates).
struct CudaArrayResourceDesc {
  int resType = 0;
  void* array = nullptr;
  unsigned char rest[128] = {};
};
struct CudaZeroTextureDesc {
  unsigned char bytes[256] = {};
};

}  // namespace zetrender
