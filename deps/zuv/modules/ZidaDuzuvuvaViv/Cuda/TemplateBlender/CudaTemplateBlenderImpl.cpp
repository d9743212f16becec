/*
 * Adds device copies of the maps, alphas and rotation to a template blender whose tables are
 * computed on the host. init validates the lens data, lets the base class rebuild its tables and
 * then uploads them; a failed upload clears the ready flag but init still succeeds, as the CPU
 * blend can run without them. The getters return views of the uploaded stacks, cut to a lens
 * rectangle for the left and right versions. The rotation is handled apart from init and is either
 * an own upload or a matrix shared by the caller.
 */
#include "ZidaDuzuvuvaViv/Cuda/TemplateBlender/CudaTemplateBlenderImpl.h"

#include "ZidaDuzuvuvaViv/Cuda/kernels/DeviceImage.h"
#include "cumat/private/util_cuda.h"
#include "llog/llog.h"

namespace kor {

// Two groups with separate lifetimes: the lookups are renewed by init, while the rotation survives
// it.
struct CudaTemplateBlenderImpl::Device {
  cuda::DeviceImage rotation;
  // A device rotation handed in by the caller, shared as it is.
  cv::cuda::GpuMat sharedRotation;
  cuda::DeviceImage sphereMap;
  std::vector<cuda::DeviceImage> alphaLevels;
  cuda::DeviceImage lensMaps;
  bool ready = false;

  // Clears ready along with the images, so the flag cannot stay true over released memory. The
  // rotation is left alone.
  void releaseLookups() {
    ready = false;
    sphereMap.release();
    lensMaps.release();
    alphaLevels.clear();
  }
};

CudaTemplateBlenderImpl::CudaTemplateBlenderImpl() : device_(std::make_unique<Device>()) {}

CudaTemplateBlenderImpl::~CudaTemplateBlenderImpl() = default;

// Keeps one device rotation at a time: the device branch releases the own copy, the host branch
// drops the shared header. Both also pass the values to the base class for the CPU blend.
void CudaTemplateBlenderImpl::setRotationMatrix(cv::InputArray rotation) {
  const char* who = "kor::CudaTemplateBlenderImpl::setRotationMatrix";
  if (rotation.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    const cv::cuda::GpuMat g = cuda::gpuMatOf(rotation);
    device_->rotation.release();
    device_->sharedRotation = g;
    // The CPU blend reads the host rotation: bring the device values over.
    cv::Mat host;
    const int status = cuda::downloadFrom(g, host);
    if (status != 0) {
      LOG(ERROR) << who << " could not read the device rotation back (" << zuv::rt::GetErrorString(status)
                 << "); the CPU blend keeps its rotation";
      return;
    }
    TemplateBlenderImpl::setRotationMatrix(host);
    return;
  }
  TemplateBlenderImpl::setRotationMatrix(rotation);
  device_->sharedRotation = cv::cuda::GpuMat();
  // Tested after the base call, since the upload takes the rotation the base class holds, not the
  // raw argument.
  if (rotation_.empty()) {
    device_->rotation.release();
    return;
  }
  const int status = device_->rotation.upload(rotation_);
  if (status != 0)
    LOG(ERROR) << who << " no device copy of the rotation (" << zuv::rt::GetErrorString(status)
               << "); the CPU blend uses it";
}

bool CudaTemplateBlenderImpl::init(const std::string& offset) {
  const char* who = "kor::CudaTemplateBlenderImpl::init";
  onInitBegin(offset);
  // Released before the new offset is checked, so a refused offset leaves the getters with empty
  // images rather than those of the previous set-up.
  device_->releaseLookups();
  setOffset(offset);
  // A negative count becomes 0 here, not a huge size_t, and is then refused as unusable.
  const size_t n = circleNum_ > 0 ? static_cast<size_t>(circleNum_) : 0;
  // Each list needs at least one entry per lens; the check on the list lengths also makes the
  // indexing in the next loop valid.
  bool usable = n > 0 && lensTypes_.size() >= n && circleX_.size() >= n && rotX_.size() >= n &&
                imageWidths_.size() >= n && imageHeights_.size() >= n && mapWidth_ >= 1 && mapHeight_ >= 2;
  for (size_t k = 0; usable && k < n; ++k) usable = imageWidths_[k] > 0 && imageHeights_[k] > 0;
  if (!usable) {
    LOG(ERROR) << who << " the offset or the output size " << mapWidth_ << " x " << mapHeight_
               << " gives no usable lens";
    return false;
  }
  rebuildMapsAndAlphas(outputMode_);
  // Must come before the upload, which copies the host images as they stand at that moment.
  if (outputMode_ == 7 || outputMode_ == 9) getVR180MaskAlpha();
  const int status = uploadMapsAndAlphas();
  if (status != 0) {
    device_->releaseLookups();
    LOG(ERROR) << who << " no device copies of the maps and alphas (" << zuv::rt::GetErrorString(status)
               << "); blending stays on the CPU";
  } else {
    device_->ready = true;
  }
  // Reached with or without device copies, but not after a refused offset.
  onInitDone();
  return true;
}

// Stops at the first failing upload; alpha levels after it stay without an image, and init then
// releases the whole set.
int CudaTemplateBlenderImpl::uploadMapsAndAlphas() {
  int status = device_->sphereMap.upload(sphereMap_);
  if (status == 0) status = device_->lensMaps.upload(SphereMapVect_);
  device_->alphaLevels.resize(alphaTemplates_.size());
  for (size_t k = 0; status == 0 && k < alphaTemplates_.size(); ++k)
    status = device_->alphaLevels[k].upload(alphaTemplates_[k]);
  return status;
}

// Gives the view of one lens, or an empty matrix when the stack is missing, there are fewer than
// two lenses or the rectangle leaves the stack. The lens must be 0 or 1, because just two
// rectangles are guaranteed by the check.
void CudaTemplateBlenderImpl::handOut(const cv::cuda::GpuMat& stack, int lens, cv::OutputArray out,
                                      const char* who) const {
  if (out.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    LOG(ERROR) << who << " needs a cv::cuda::GpuMat output; left as it is";
    return;
  }
  cv::cuda::GpuMat& o = out.getGpuMatRef();
  const size_t band = static_cast<size_t>(lens);
  if (stack.empty() || circleNum_ < 2 || lensRects_.size() < 2) {
    o = cv::cuda::GpuMat();
    return;
  }
  const cv::Rect& r = lensRects_[band];
  if (r.x < 0 || r.y < 0 || r.x + r.width > stack.cols || r.y + r.height > stack.rows) {
    o = cv::cuda::GpuMat();
    return;
  }
  o = stack(r);
}

void CudaTemplateBlenderImpl::getLeftAlpha(cv::OutputArray out) {
  // The cast also covers a negative selection: -1 becomes the largest size_t, fails the comparison
  // below and yields an empty matrix.
  const size_t level = static_cast<size_t>(selectedTemplate_);
  handOut(level < device_->alphaLevels.size() ? device_->alphaLevels[level].gpu() : cv::cuda::GpuMat(), 0, out,
          "kor::CudaTemplateBlenderImpl::getLeftAlpha");
}

void CudaTemplateBlenderImpl::getRightAlpha(cv::OutputArray out) {
  const size_t level = static_cast<size_t>(selectedTemplate_);
  handOut(level < device_->alphaLevels.size() ? device_->alphaLevels[level].gpu() : cv::cuda::GpuMat(), 1, out,
          "kor::CudaTemplateBlenderImpl::getRightAlpha");
}

void CudaTemplateBlenderImpl::getLeftMap(cv::OutputArray out) {
  handOut(device_->lensMaps.gpu(), 0, out, "kor::CudaTemplateBlenderImpl::getLeftMap");
}

void CudaTemplateBlenderImpl::getRightMap(cv::OutputArray out) {
  handOut(device_->lensMaps.gpu(), 1, out, "kor::CudaTemplateBlenderImpl::getRightMap");
}

// Whole stacks with both lenses, one per level; the headers share the device memory.
std::vector<cv::cuda::GpuMat> CudaTemplateBlenderImpl::getAlphaLevels() const {
  std::vector<cv::cuda::GpuMat> levels;
  for (const cuda::DeviceImage& level : device_->alphaLevels) levels.push_back(level.gpu());
  return levels;
}

cv::cuda::GpuMat CudaTemplateBlenderImpl::getMaps() const { return device_->lensMaps.gpu(); }

cv::cuda::GpuMat CudaTemplateBlenderImpl::getSphereMap() const { return device_->sphereMap.gpu(); }

cv::cuda::GpuMat CudaTemplateBlenderImpl::deviceRotation() const {
  // A shared rotation wins; setting a host rotation empties it, which brings the own copy back
  // into use.
  return device_->sharedRotation.empty() ? device_->rotation.gpu() : device_->sharedRotation;
}

bool CudaTemplateBlenderImpl::deviceReady() const { return device_->ready; }

}  // namespace kor
