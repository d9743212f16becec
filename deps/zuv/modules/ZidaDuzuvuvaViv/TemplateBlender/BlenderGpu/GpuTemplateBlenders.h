#pragma once

// The CUDA and OpenCL template blenders as they stand on a machine without
// those GPUs. The CUDA blender (codes 1, 5, 10) does the CPU set-up, logs
// that there is no device to upload to, and blends on the CPU. The OpenCL
// blenders (codes 2, 7, 11, 15) keep the interface's base behaviour: they
// parse the offset and answer blends with the "not supported" line.

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace kor {

class CudaTemplateBlenderImpl : public TemplateBlenderImpl {
 public:
  bool init(const std::string& offset) override;
};

class OpenclTemplateBlenderImpl : public TemplateBlenderBase {
 public:
  void setRotationMatrix(cv::InputArray rotation) override { rotation_ = rotation.getMat(); }
  bool init(const std::string& offset) override;

 protected:
  cv::Mat rotation_;
};

class OpenclTemplateBlenderBGR : public OpenclTemplateBlenderImpl {};
class OpenclTemplateBlenderNV12 : public OpenclTemplateBlenderImpl {};
class OpenclTemplateBlenderYUV420P : public OpenclTemplateBlenderImpl {};

class OpenclTemplateBlenderRaw : public OpenclTemplateBlenderImpl {
 public:
  void setRawType(int type) override { rawType_ = type; }
  void setWhiteLevel(int level) override { whiteLevel_ = level; }
  int rawType() const { return rawType_; }
  int whiteLevel() const { return whiteLevel_; }

 private:
  int rawType_ = 2;
  int whiteLevel_ = 0;
};

}  // namespace kor
