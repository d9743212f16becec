/*
 * Guards the seam kernels: each wrapper checks types and sizes on the host, because the kernels
 * index by the given dimensions without comparing them to the images. Maps merged from a panorama
 * rectangle can be filtered at the seam, then used with a displacement field to refine that
 * rectangle. Launch results go through one report call, while bad arguments are logged and refused
 * before any launch.
 */
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor_seamless.h"

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/private/wrapper_util.h"
#include "llog/llog.h"

namespace kor {

namespace cuda_kor_seamless {

namespace {

// A map may be larger than asked; the kernels then use its top-left cols x rows part.
bool isMap(const cv::cuda::GpuMat& m, int cols, int rows) {
  return !m.empty() && m.type() == CV_32FC2 && m.cols >= cols && m.rows >= rows;
}

int refuse(const char* who, const char* what) {
  LOG(ERROR) << who << " refused: " << what;
  return cuda::kRefused;
}

}  // namespace

// The wrap width is outWidth, not pano.cols: with outWidth 1920, a position x of 1925 reads column
// 5 and -5 reads column 1915.
int mapMerge(const cv::cuda::GpuMat& sphere2Line, const cv::cuda::GpuMat& pano, cv::cuda::GpuMat& fisheye2Line,
             int beltWidth, int beltHeight, int outWidth, int outHeight) {
  const char* who = "kor::cuda_kor_seamless::mapMerge";
  if (beltWidth < 1 || beltHeight < 1 || outWidth < 1 || outHeight < 1 ||
      !isMap(sphere2Line, beltWidth, beltHeight) || !isMap(fisheye2Line, beltWidth, beltHeight) ||
      !isMap(pano, outWidth, outHeight))
    return refuse(who, "the maps do not cover the belt and the lens rectangle");
  return detail::report(cuda_launch::MapMerge(detail::image(sphere2Line), detail::image(pano),
                                              detail::image(fisheye2Line), beltWidth, beltHeight, outWidth,
                                              outHeight),
                        who);
}

// The right map needs no empty test of its own, since it must match the size of a non-empty left
// map.
int filterFisheye2LineMap(cv::cuda::GpuMat& leftFisheye2Line, cv::cuda::GpuMat& rightFisheye2Line) {
  const char* who = "kor::cuda_kor_seamless::filterFisheye2LineMap";
  // Both kernels walk the left map's size.
  if (!isMap(leftFisheye2Line, 1, 1) || rightFisheye2Line.type() != CV_32FC2 ||
      rightFisheye2Line.size() != leftFisheye2Line.size())
    return refuse(who, "two CV_32FC2 maps of one size are needed");
  const int cols = leftFisheye2Line.cols;
  const int rows = leftFisheye2Line.rows;
  // Both scans start from the middle: with 200 columns the left map first compares columns 101 and
  // 100, the right map 100 and 101. A step from 0.30 to 0.31 exceeds the threshold and clears that
  // entry and the rest of the row outwards.
  return detail::report(cuda_launch::FilterFisheye2LineMaps(detail::image(leftFisheye2Line),
                                                            detail::image(rightFisheye2Line), cols, rows, cols / 2,
                                                            0.005f),
                        who);
}

// Two sizes are in play: fisheye2Line and flow cover the belt, while beltWeight, line2Sphere and
// pano cover the lens rectangle. A weight of 0.25 applies 0.75 of the displacement, so 8 belt
// pixels become 6.
int gpu_getLineSphereMap(const cv::cuda::GpuMat& fisheye2Line, const cv::cuda::GpuMat& flow,
                         const cv::cuda::GpuMat& beltWeight, const cv::cuda::GpuMat& line2Sphere,
                         cv::cuda::GpuMat& pano, int beltWidth, int beltHeight, int outWidth, int outHeight,
                         cuda::Stream stream) {
  const char* who = "kor::cuda_kor_seamless::gpu_getLineSphereMap";
  if (beltWidth < 1 || beltHeight < 1 || outWidth < 1 || outHeight < 1 ||
      !isMap(fisheye2Line, beltWidth, beltHeight) || !isMap(flow, beltWidth, beltHeight) ||
      !isMap(line2Sphere, outWidth, outHeight) || !isMap(pano, outWidth, outHeight) || beltWeight.empty() ||
      beltWeight.type() != CV_32FC1 || beltWeight.cols < outWidth || beltWeight.rows < outHeight)
    return refuse(who, "the maps do not cover the belt and the lens rectangle");
  return detail::report(cuda_launch::LineSphereMap(detail::image(fisheye2Line), detail::image(flow),
                                                   detail::image(beltWeight), detail::image(line2Sphere),
                                                   detail::image(pano), beltWidth, beltHeight, outWidth,
                                                   outHeight, stream),
                        who);
}

// An x of 0.6 becomes 0.3 in the upper half and 0.8 in the lower. Call it once per map, as a
// second pass would halve the values again.
int convertFisheye2SphereMap_57KTo4K(cv::cuda::GpuMat& map) {
  const char* who = "kor::cuda_kor_seamless::convertFisheye2SphereMap_57KTo4K";
  if (!isMap(map, 1, 1)) return refuse(who, "a CV_32FC2 map is needed");
  return detail::report(cuda_launch::SideBySide(detail::image(map)), who);
}

}  // namespace cuda_kor_seamless
}  // namespace kor
