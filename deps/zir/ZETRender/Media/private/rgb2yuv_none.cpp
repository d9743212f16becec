// Built without nvcc: there are no kernels, every conversion fails.
#include "Media/private/rgb2yuv.h"

namespace zetrender {

namespace {
const int kNoDevice = 100;
}

int convertRGBA2NV12(unsigned long long, int, int, uint8_t*, int, uint8_t*, int, bool) { return kNoDevice; }

int convertRGBA2YUV420P(unsigned long long, int, int, uint8_t*, uint8_t*, uint8_t*, int, int, bool) {
  return kNoDevice;
}

}  // namespace zetrender
