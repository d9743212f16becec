// Until the GPU backends land: every GPU container is refused.
#include "ImageProc/ImageProc_CUDA/cudaImageProc.h"
#include "ImageProc/ImageProc_OPENCL/openclImageProc.h"

namespace zuv {
namespace cudaImageProc {
int copyInto(const cv::cuda::GpuMat&, cv::cuda::GpuMat&) { return -1; }
int brightnessConstrast(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, float) { return -1; }
int colortTintAndTemperature(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, float) { return -1; }
int highlightAndShadow(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, const imageProc::ToneTable&) { return -1; }
int saturation(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float) { return -1; }
int clarity(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, int, float, int) { return -1; }
int unsharpMask(const cv::cuda::GpuMat&, cv::cuda::GpuMat&, float, int, float, int) { return -1; }
}  // namespace cudaImageProc
namespace openclImageProc {
int brightnessConstrast(const cv::UMat&, cv::UMat&, float, float) { return -1; }
int colortTintAndTemperature(const cv::UMat&, cv::UMat&, float, float) { return -1; }
int highlightAndShadow(const cv::UMat&, cv::UMat&, const imageProc::ToneTable&) { return -1; }
int saturation(const cv::UMat&, cv::UMat&, float) { return -1; }
int clarity(const cv::UMat&, cv::UMat&, float, int, float, int) { return -1; }
int unsharpMask(const cv::UMat&, cv::UMat&, float, int, float, int) { return -1; }
}  // namespace openclImageProc
}  // namespace zuv
