// The seamless blender's kernels and their launchers.

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch_util.cuh"

namespace kor {
namespace cuda_kor_seamless {

using cuda_math::MapView;
using cuda_math::WeightView;

__global__ void kernel_mapMerge(MapView sphere2Line, MapView pano, MapView fisheye2Line, int beltWidth,
                                int beltHeight, int outWidth, int outHeight) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  cuda_math::MapMergeAt(sphere2Line, pano, fisheye2Line, beltWidth, beltHeight, outWidth, outHeight, x, y);
}

__global__ void kernel_filterLeftFisheye2LineMap(MapView map, int cols, int rows, int start, float threshold) {
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  cuda_math::FilterLeftRow(map, cols, rows, start, threshold, y);
}

__global__ void kernel_filterRightFisheye2LineMap(MapView map, int cols, int rows, int start, float threshold) {
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  cuda_math::FilterRightRow(map, cols, rows, start, threshold, y);
}

__global__ void kernel_gpu_getLineSphereMap(MapView fisheye2Line, MapView flow, WeightView weight,
                                            MapView line2Sphere, MapView pano, int beltWidth, int beltHeight,
                                            int outWidth, int outHeight) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  cuda_math::LineSphereMapAt(fisheye2Line, flow, weight, line2Sphere, pano, beltWidth, beltHeight, outWidth,
                             outHeight, x, y);
}

__global__ void kernel_convertFisheye2SphereMap_57KTo4K(MapView map, int cols, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x < cols && y < rows) cuda_math::SideBySideAt(map, x, y);
}

}  // namespace cuda_kor_seamless

namespace cuda_launch {

int MapMerge(const Image& sphere2Line, const Image& pano, const Image& out, int beltWidth, int beltHeight,
             int outWidth, int outHeight) {
  cuda_kor_seamless::kernel_mapMerge<<<gridOver(beltWidth, beltHeight), dim3(16, 16)>>>(
      mapOf(sphere2Line), mapOf(pano), mapOf(out), beltWidth, beltHeight, outWidth, outHeight);
  return finish(nullptr);
}

int FilterFisheye2LineMaps(const Image& left, const Image& right, int cols, int rows, int start, float threshold) {
  const dim3 block(1, 16);
  const dim3 grid(1, (rows + 15) / 16);
  cuda_kor_seamless::kernel_filterLeftFisheye2LineMap<<<grid, block>>>(mapOf(left), cols, rows, start, threshold);
  const cudaError_t first = cudaGetLastError();
  if (first != cudaSuccess) return first;
  cuda_kor_seamless::kernel_filterRightFisheye2LineMap<<<grid, block>>>(mapOf(right), cols, rows, start, threshold);
  return finish(nullptr);
}

int LineSphereMap(const Image& fisheye2Line, const Image& flow, const Image& weight, const Image& line2Sphere,
                  const Image& out, int beltWidth, int beltHeight, int outWidth, int outHeight, void* stream) {
  cudaStream_t s = static_cast<cudaStream_t>(stream);
  cuda_kor_seamless::kernel_gpu_getLineSphereMap<<<gridOver(outWidth, outHeight), dim3(16, 16), 0, s>>>(
      mapOf(fisheye2Line), mapOf(flow), view<float>(weight), mapOf(line2Sphere), mapOf(out), beltWidth, beltHeight,
      outWidth, outHeight);
  return finish(s);
}

int SideBySide(const Image& m) {
  cuda_kor_seamless::kernel_convertFisheye2SphereMap_57KTo4K<<<gridOver(m.cols, m.rows), dim3(16, 16)>>>(
      mapOf(m), m.cols, m.rows);
  return finish(nullptr);
}

}  // namespace cuda_launch
}  // namespace kor
