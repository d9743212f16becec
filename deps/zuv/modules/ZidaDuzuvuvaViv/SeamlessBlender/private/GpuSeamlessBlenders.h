#pragma once

// The GPU seamless blenders by type code: the CUDA one (codes 1, 5, 10)
// lives in Cuda/SeamlessBlender, the OpenCL ones (codes 2, 7, 11, 15) in
// Opencl/SeamlessBlender, the OpenCL 2 one (17) in opencl2_svm.

#include <cstdint>
#include <memory>

#include "ZidaDuzuvuvaViv/Cuda/SeamlessBlender/BlenderBase/CudaSeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace kor {

// The implementation of a GPU type code (1, 2, 5, 7, 10, 11, 15, 17); null
// for any other.
std::shared_ptr<SeamlessBlenderBase> makeGpuSeamlessBlender(int type);

}  // namespace kor
