#pragma once

// Placeholders for the GPU seamless blenders until their back ends exist:
// the CUDA and OpenCL 2 ones run the CPU blender, the OpenCL ones keep the
// base behaviour and refuse init.

#include <cstdint>
#include <memory>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace kor {

class CudaSeamlessBlenderImpl : public SeamlessBlenderImpl {};

class OpenclSeamlessBlenderPlaceholder : public SeamlessBlenderBase {
 public:
  explicit OpenclSeamlessBlenderPlaceholder(const char* name) : name_(name) {}
  void setRotationMatrix(cv::InputArray) override {}
  int init(const std::string& offset) override;

 private:
  const char* name_;
};

class OpenclSeamlessBlenderBGR : public OpenclSeamlessBlenderPlaceholder {
 public:
  OpenclSeamlessBlenderBGR() : OpenclSeamlessBlenderPlaceholder("kor::OpenclSeamlessBlenderBGR") {}
};
class OpenclSeamlessBlenderNV12 : public OpenclSeamlessBlenderPlaceholder {
 public:
  OpenclSeamlessBlenderNV12() : OpenclSeamlessBlenderPlaceholder("kor::OpenclSeamlessBlenderNV12") {}
};
class OpenclSeamlessBlenderYUV420P : public OpenclSeamlessBlenderPlaceholder {
 public:
  OpenclSeamlessBlenderYUV420P() : OpenclSeamlessBlenderPlaceholder("kor::OpenclSeamlessBlenderYUV420P") {}
};
class OpenclSeamlessBlenderRaw : public OpenclSeamlessBlenderPlaceholder {
 public:
  OpenclSeamlessBlenderRaw() : OpenclSeamlessBlenderPlaceholder("kor::OpenclSeamlessBlenderRaw") {}
};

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
