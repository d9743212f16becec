#pragma once

// The CUDA template blender as it stands on a machine without that GPU
// (codes 1, 5, 10): it does the CPU set-up, logs that there is no device to
// upload to, and blends on the CPU.

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class CudaTemplateBlenderImpl : public TemplateBlenderImpl {
 public:
  bool init(const std::string& offset) override;
};

}  // namespace kor
