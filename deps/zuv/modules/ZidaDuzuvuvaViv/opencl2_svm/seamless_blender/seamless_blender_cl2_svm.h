#pragma once

// The seamless blender of type code 17: the CPU seamless blender with the
// belt sampling moved onto an OpenCL 2 device. Lens images reach the device
// as host frames copied into shared-virtual-memory images, or straight from
// OpenGL textures of a context shared with the OpenCL one. Matching (the
// fast dynamic stitch only: stitch mode 4, scale level 0) and the map merges
// stay on the CPU.
//
//   kor::SeamlessBlenderCl2Svm b;
//   b.setBlenderType(17); b.setStitchMode(4); b.setScaleLevel(0);
//   b.setGlContext(context, display);            // for texture frames
//   b.init(offsetText);
//   b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
//   b.setFrame(std::vector<kor::GLTextureDesc>{{0, texture, GL_TEXTURE_2D}});
//
// When the device cannot be set up (no OpenCL 2 device, no images over
// shared memory), init still succeeds: host frames are then sampled on the
// CPU as the CPU blender does, texture frames return -1. One object takes
// one frame form (one image, two images or textures) and one frame size.

#include <cstdint>
#include <memory>
#include <vector>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"
#include "hpc/opencl/oclMem.h"
#include "hpc/opencl/oclSession.h"
#include "llog/status.h"

namespace kor {

// One OpenGL texture of a frame; only the name and the target are read.
struct GLTextureDesc {
  int32_t reserved0 = 0;
  int32_t name = 0;
  int32_t target = 0;
  int32_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
};

class SeamlessBlenderCl2Svm : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderCl2Svm();
  ~SeamlessBlenderCl2Svm() override;

  void setGlContext(uint64_t context, uint64_t display) override;
  uint64_t glContext() const { return glContext_; }
  uint64_t glDisplay() const { return glDisplay_; }
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForSteadix(cv::InputArray map) override;
  int init(const std::string& offset) override;
  // One 8-bit image holding both lenses (grey or BGR; a matrix or the first
  // of a list of matrices). 0, or -1 (nothing changed) for unfit input.
  int setFrame(cv::InputArray frame) override;
  // The left and the right lens image, alike in size and format.
  int setFrame(cv::InputArray left, cv::InputArray right) override;
  // One texture holding both lenses, or the left then the right lens's.
  int setFrame(const std::vector<GLTextureDesc>& textures);
  using SeamlessBlenderImpl::setFrame;

  // True when the device path is set up (session, maps and line images).
  bool deviceReady() const { return deviceReady_; }

 protected:
  zuv::Status InitOcl(const cv::Mat& leftFishLineMap, const cv::Mat& rightFishLineMap);
  zuv::Status InitSrcImageTex(int width, int height, int count);
  zuv::Status MapLineImage(cv::Mat& leftLine, cv::Mat& rightLine);
  // The frame step on the current source images: 0, or -1 (nothing
  // changed) when the line images could not be made.
  int processFrame(bool sequence);
  // The merge of lens 0 or 1's corrections into its band of the map.
  virtual void mergeLens(int lens);
  // The kind of the device images (shared virtual memory unless a test
  // asks for plain device images).
  void setImageKind(int32_t kind) { imageKind_ = kind; }

 private:
  enum class Form { kNone, kOne, kTwo, kTextures };
  // Refuses a frame of another form or size than the first one.
  bool acceptForm(Form form, cv::Size size);
  int hostFrame(const std::vector<cv::Mat>& images);
  void refreshMapImages();
  void releaseTextureImages();

  std::shared_ptr<zuv::oclSession> session_;
  zuv::oclMem fishLineMaps_[2];
  zuv::oclMem lineImages_[2];
  std::vector<std::shared_ptr<zuv::oclMem>> sourceImages_;
  cl_mem leftSource_ = nullptr, rightSource_ = nullptr;
  std::vector<cl_mem> textureImages_;
  uint64_t glContext_ = 0, glDisplay_ = 0;
  int32_t imageKind_ = zuv::oclMem::kSvmImage;
  bool deviceReady_ = false;
  Form form_ = Form::kNone;
  cv::Size frameSize_;
};

}  // namespace kor
