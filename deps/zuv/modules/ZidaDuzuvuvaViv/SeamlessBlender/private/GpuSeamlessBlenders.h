#pragma once

// Placeholders for the GPU seamless blenders until their back ends exist:
// the CUDA and OpenCL 2 ones run the CPU blender. The OpenCL ones (codes 2,
// 7, 11, 15) live in Opencl/SeamlessBlender.

#include <cstdint>
#include <memory>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace kor {

class CudaSeamlessBlenderImpl : public SeamlessBlenderImpl {};

class SeamlessBlenderCl2Svm : public SeamlessBlenderImpl {
 public:
  void setGlContext(uint64_t context, uint64_t display) override {
    glContext_ = context;
    glDisplay_ = display;
  }
  uint64_t glContext() const { return glContext_; }
  uint64_t glDisplay() const { return glDisplay_; }

 private:
  uint64_t glContext_ = 0;
  uint64_t glDisplay_ = 0;
};

// The implementation of a GPU type code (1, 2, 5, 7, 10, 11, 15, 17); null
// for any other.
std::shared_ptr<SeamlessBlenderBase> makeGpuSeamlessBlender(int type);

}  // namespace kor
