/*
 * Sets up the CUDA blender: the offset must yield at least one lens before maps and alphas are
 * built for the current output mode.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderGpu/GpuTemplateBlenders.h"

#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "llog/llog.h"

namespace kor {

bool CudaTemplateBlenderImpl::init(const std::string& offset) {
  onInitBegin(offset);
  offsetText_ = offset;
  setOffset(offset);
  // circleNum_ is read only after setOffset(); this early return skips onInitDone().
  if (circleNum_ < 1) {
    LOG(ERROR) << "kor::CudaTemplateBlenderImpl::init" << " the offset gives no usable lens";
    return false;
  }
  rebuildMapsAndAlphas(outputMode_);
  if (outputMode_ == 7 || outputMode_ == 9) getVR180MaskAlpha();
  LOG(WARNING) << "kor::CudaTemplateBlenderImpl::init" << " no CUDA device: blending on the CPU";
  onInitDone();
  return true;
}

}  // namespace kor
