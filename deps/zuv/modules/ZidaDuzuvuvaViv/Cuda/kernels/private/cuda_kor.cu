// The remap kernels and their launcher.

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch_util.cuh"

namespace kor {
namespace cuda_kor {

using cuda_math::MapView;
using cuda_math::Pix;
template <typename T, int C>
using View = cv::cuda::PtrStepSz<Pix<T, C>>;

#define KOR_MAP_IMAGE_NORM_KERNEL(name, S, D, C)                                                   \
  __global__ void name(View<S, C> src, View<D, C> dst, MapView map, float scale) {                \
    const int x = blockIdx.x * blockDim.x + threadIdx.x;                                         \
    const int y = blockIdx.y * blockDim.y + threadIdx.y;                                         \
    cuda_math::MapImageNormAt<S, D, C>(src, dst, map, scale, x, y);                              \
  }

KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_uchar, uint8_t, uint8_t, 1)
KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_uchar2, uint8_t, uint8_t, 2)
KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_uchar3, uint8_t, uint8_t, 3)
KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_ushort_uchar, uint16_t, uint8_t, 1)
KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_ushort2_uchar2, uint16_t, uint8_t, 2)
KOR_MAP_IMAGE_NORM_KERNEL(kernel_mapImageNorm_ushort3_uchar3, uint16_t, uint8_t, 3)

#undef KOR_MAP_IMAGE_NORM_KERNEL

}  // namespace cuda_kor

namespace cuda_launch {

namespace {

template <typename S, int C>
void launchRemap(void (*kernel)(cuda_kor::View<S, C>, cuda_kor::View<uint8_t, C>, cuda_math::MapView, float),
                 const Image& src, const Image& dst, const Image& map, float scale, cudaStream_t stream) {
  kernel<<<gridOver(dst.cols, dst.rows), dim3(16, 16), 0, stream>>>(
      view<cuda_math::Pix<S, C>>(src), view<cuda_math::Pix<uint8_t, C>>(dst), mapOf(map), scale);
}

}  // namespace

int MapImageNorm(int depth, int channels, const Image& src, const Image& dst, const Image& map, float scale,
                 void* stream) {
  cudaStream_t s = static_cast<cudaStream_t>(stream);
  using namespace cuda_kor;
  if (depth == 0) {
    if (channels == 1) launchRemap<uint8_t, 1>(kernel_mapImageNorm_uchar, src, dst, map, scale, s);
    if (channels == 2) launchRemap<uint8_t, 2>(kernel_mapImageNorm_uchar2, src, dst, map, scale, s);
    if (channels == 3) launchRemap<uint8_t, 3>(kernel_mapImageNorm_uchar3, src, dst, map, scale, s);
  } else {
    if (channels == 1) launchRemap<uint16_t, 1>(kernel_mapImageNorm_ushort_uchar, src, dst, map, scale, s);
    if (channels == 2) launchRemap<uint16_t, 2>(kernel_mapImageNorm_ushort2_uchar2, src, dst, map, scale, s);
    if (channels == 3) launchRemap<uint16_t, 3>(kernel_mapImageNorm_ushort3_uchar3, src, dst, map, scale, s);
  }
  return finish(s);
}

}  // namespace cuda_launch
}  // namespace kor
