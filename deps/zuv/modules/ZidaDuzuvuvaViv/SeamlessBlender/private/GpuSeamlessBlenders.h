#pragma once

// The GPU seamless blenders by type code. The CUDA one is a placeholder
// running the CPU blender; the OpenCL ones (codes 2, 7, 11, 15) live in
// Opencl/SeamlessBlender, the OpenCL 2 one (17) in opencl2_svm.

#include <cstdint>
#include <memory>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace kor {

class CudaSeamlessBlenderImpl : public SeamlessBlenderImpl {};

// The implementation of a GPU type code (1, 2, 5, 7, 10, 11, 15, 17); null
// for any other.
std::shared_ptr<SeamlessBlenderBase> makeGpuSeamlessBlender(int type);

}  // namespace kor
