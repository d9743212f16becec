// The adjustment kernels: one thread per pixel in 16 x 16 blocks; each body
// is a rule of ImageProc/private shared with the host tests, converted by
// rounding to nearest.

#include <cuda_runtime.h>
#include <opencv2/core/cuda_types.hpp>

#include "ImageProc/ImageProc_CUDA/private/launch.h"
#include "ImageProc/private/adjust_rules.h"
#include "ImageProc/private/filter_rules.h"

namespace zuv {
namespace cudaImageProc {

namespace rules = imageProc::rules;
using Round = rules::Round;
template <typename T>
using View = cv::cuda::PtrStepSz<T>;

#define ZUV_PIXEL_INDEX                                                   \
  const int x = blockIdx.x * 16 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y; \
  if (x >= src.cols || y >= src.rows) return

__device__ inline rules::Bgr8View bgr8(View<uchar3> v) {
  return {reinterpret_cast<uint8_t*>(v.data), v.step, v.cols, v.rows};
}

__global__ void kernel_brightnessConstrast_8uc3(View<uchar3> src, View<uchar3> dst, float factor, float brightness) {
  ZUV_PIXEL_INDEX;
  const uchar3 p = src(y, x);
  auto level = [&](unsigned char v) {
    return static_cast<unsigned char>(
        rules::toLevel<Round>(rules::brightnessContrast(v, factor, brightness, 127.5f), 255));
  };
  dst(y, x) = make_uchar3(level(p.x), level(p.y), level(p.z));
}

__global__ void kernel_brightnessConstrast_16uc3(View<ushort3> src, View<ushort3> dst, float factor,
                                                 float brightness) {
  ZUV_PIXEL_INDEX;
  const ushort3 p = src(y, x);
  auto level = [&](unsigned short v) {
    return static_cast<unsigned short>(
        rules::toLevel<Round>(rules::brightnessContrast(v, factor, brightness, 511.5f), 65535));
  };
  dst(y, x) = make_ushort3(level(p.x), level(p.y), level(p.z));
}

__global__ void kernel_colortTintAndTemperature(View<uchar3> src, View<uchar3> dst, float tint, float temperature) {
  ZUV_PIXEL_INDEX;
  const uchar3 p = src(y, x);
  const float bgr[3] = {float(p.x), float(p.y), float(p.z)};
  float v[3];
  rules::tintTemperature(bgr, tint, temperature, v);
  dst(y, x) = make_uchar3(rules::toLevel<Round>(v[0], 255), rules::toLevel<Round>(v[1], 255),
                          rules::toLevel<Round>(v[2], 255));
}

__global__ void kernel_highlightAndShadow(View<uchar3> src, View<uchar3> dst, View<float> table) {
  ZUV_PIXEL_INDEX;
  const uchar3 p = src(y, x);
  const float* t = table.ptr(0);
  dst(y, x) = make_uchar3(rules::toLevel<Round>(t[p.x] + 0.5f, 255), rules::toLevel<Round>(t[p.y] + 0.5f, 255),
                          rules::toLevel<Round>(t[p.z] + 0.5f, 255));
}

__global__ void kernel_saturation(View<uchar3> src, View<uchar3> dst, float s) {
  ZUV_PIXEL_INDEX;
  const uchar3 p = src(y, x);
  const float bgr[3] = {float(p.x), float(p.y), float(p.z)};
  float v[3];
  if (!rules::saturation(bgr, s, v)) {
    dst(y, x) = p;
    return;
  }
  dst(y, x) = make_uchar3(rules::toLevel<Round>(v[0], 255), rules::toLevel<Round>(v[1], 255),
                          rules::toLevel<Round>(v[2], 255));
}

__global__ void kernel_gausssianBlurX_uchar3(View<uchar3> src, View<uchar3> dst, View<float> kernel) {
  ZUV_PIXEL_INDEX;
  rules::blurPixel<Round>(bgr8(src), x, y, kernel.data, kernel.rows, true,
                          reinterpret_cast<uint8_t*>(&dst(y, x)));
}

__global__ void kernel_gausssianBlurY_uchar3(View<uchar3> src, View<uchar3> dst, View<float> kernel) {
  ZUV_PIXEL_INDEX;
  rules::blurPixel<Round>(bgr8(src), x, y, kernel.data, kernel.rows, false,
                          reinterpret_cast<uint8_t*>(&dst(y, x)));
}

__global__ void kernel_dilateErode(View<uchar3> src, View<uchar3> maxImg, View<uchar3> minImg, int width,
                                   int height) {
  ZUV_PIXEL_INDEX;
  rules::dilateErodePixel(bgr8(src), x, y, width, height, reinterpret_cast<uint8_t*>(&maxImg(y, x)),
                          reinterpret_cast<uint8_t*>(&minImg(y, x)));
}

template <typename Pixel, int kMax>
__device__ inline void clarityPixel(const Pixel& s, const Pixel& b, const Pixel& hi, const Pixel& lo, Pixel& d,
                                    float amount, int threshold) {
  d.x = rules::clarity(s.x, b.x, hi.x, lo.x, amount, threshold, kMax);
  d.y = rules::clarity(s.y, b.y, hi.y, lo.y, amount, threshold, kMax);
  d.z = rules::clarity(s.z, b.z, hi.z, lo.z, amount, threshold, kMax);
}

__global__ void kernel_clarity_8uc3(View<uchar3> src, View<uchar3> blurred, View<uchar3> maxImg, View<uchar3> minImg,
                                    View<uchar3> dst, float amount, int threshold) {
  ZUV_PIXEL_INDEX;
  clarityPixel<uchar3, 255>(src(y, x), blurred(y, x), maxImg(y, x), minImg(y, x), dst(y, x), amount, threshold);
}

__global__ void kernel_clarity_16uc3(View<ushort3> src, View<ushort3> blurred, View<ushort3> maxImg,
                                     View<ushort3> minImg, View<ushort3> dst, float amount, int threshold) {
  ZUV_PIXEL_INDEX;
  clarityPixel<ushort3, 65535>(src(y, x), blurred(y, x), maxImg(y, x), minImg(y, x), dst(y, x), amount, threshold);
}

// The unsharp mask.
__global__ void kernel_clarity(View<uchar3> src, View<uchar3> blurred, View<unsigned char> grey, View<unsigned char> greyBlurred,
                               View<uchar3> dst, float amount, int threshold) {
  ZUV_PIXEL_INDEX;
  const int g = grey(y, x), gb = greyBlurred(y, x);
  if (abs(g - gb) <= threshold) return;
  const uchar3 s = src(y, x), b = blurred(y, x);
  auto level = [&](unsigned char v, unsigned char bv) {
    return static_cast<unsigned char>(
        rules::toLevel<Round>(rules::unsharp<Round>(v, bv, static_cast<float>(g), amount), 255));
  };
  dst(y, x) = make_uchar3(level(s.x, b.x), level(s.y, b.y), level(s.z, b.z));
}

namespace launch {

namespace {

template <typename T>
View<T> view(const Image& m) {
  return View<T>(m.rows, m.cols, static_cast<T*>(m.data), m.step);
}

dim3 grid(const Image& m) { return dim3((m.cols + 15) / 16, (m.rows + 15) / 16, 1); }
const dim3 kBlock(16, 16, 1);

int launched() { return static_cast<int>(cudaGetLastError()); }

}  // namespace

int brightnessConstrast8u(const Image& src, const Image& dst, float factor, float brightness) {
  kernel_brightnessConstrast_8uc3<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), factor, brightness);
  return launched();
}

int brightnessConstrast16u(const Image& src, const Image& dst, float factor, float brightness) {
  kernel_brightnessConstrast_16uc3<<<grid(src), kBlock>>>(view<ushort3>(src), view<ushort3>(dst), factor,
                                                          brightness);
  return launched();
}

int colortTintAndTemperature(const Image& src, const Image& dst, float tint, float temperature) {
  kernel_colortTintAndTemperature<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), tint, temperature);
  return launched();
}

int highlightAndShadow(const Image& src, const Image& dst, const Image& table) {
  kernel_highlightAndShadow<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), view<float>(table));
  return launched();
}

int saturation(const Image& src, const Image& dst, float s) {
  kernel_saturation<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), s);
  return launched();
}

int gaussianBlurX(const Image& src, const Image& dst, const Image& kernel) {
  kernel_gausssianBlurX_uchar3<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), view<float>(kernel));
  return launched();
}

int gaussianBlurY(const Image& src, const Image& dst, const Image& kernel) {
  kernel_gausssianBlurY_uchar3<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(dst), view<float>(kernel));
  return launched();
}

int dilateErode(const Image& src, const Image& maxImg, const Image& minImg, int width, int height) {
  kernel_dilateErode<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(maxImg), view<uchar3>(minImg), width,
                                            height);
  return launched();
}

int clarity8u(const Image& src, const Image& blurred, const Image& maxImg, const Image& minImg, const Image& dst,
              float amount, int threshold) {
  kernel_clarity_8uc3<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(blurred), view<uchar3>(maxImg),
                                             view<uchar3>(minImg), view<uchar3>(dst), amount, threshold);
  return launched();
}

int clarity16u(const Image& src, const Image& blurred, const Image& maxImg, const Image& minImg, const Image& dst,
               float amount, int threshold) {
  kernel_clarity_16uc3<<<grid(src), kBlock>>>(view<ushort3>(src), view<ushort3>(blurred), view<ushort3>(maxImg),
                                              view<ushort3>(minImg), view<ushort3>(dst), amount, threshold);
  return launched();
}

int unsharp(const Image& src, const Image& blurred, const Image& grey, const Image& greyBlurred, const Image& dst,
            float amount, int threshold) {
  kernel_clarity<<<grid(src), kBlock>>>(view<uchar3>(src), view<uchar3>(blurred), view<unsigned char>(grey),
                                        view<unsigned char>(greyBlurred), view<uchar3>(dst), amount, threshold);
  return launched();
}

}  // namespace launch
}  // namespace cudaImageProc
}  // namespace zuv
