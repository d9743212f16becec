// Until the GPU backends land: every CUDA container is refused.
#include "ImageProc/ImageProc_CUDA/cudaImageProc.h"

namespace zuv {
namespace cudaImageProc {
// Touches neither image and returns -1, so the destination keeps whatever it held and the caller
// has to check the result before using it.
int copyInto(const cv::cuda::GpuMat&, cv::cuda::GpuMat&) { return -1; }
int brightnessConstrast(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, float) { return -1; }
int colortTintAndTemperature(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, float) { return -1; }
int highlightAndShadow(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, const imageProc::ToneTable&) { return -1; }
int saturation(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float) { return -1; }
// The refusal comes before any look at type or size, so a 16-bit image also gets -1 here.
int clarity(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, int, float, int) { return -1; }
int unsharpMask(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, int, float, int) { return -1; }
}  // namespace cudaImageProc
}  // namespace zuv
