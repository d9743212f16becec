#pragma once

// The OpenCL implementation: the working-size analysis stays on the host,
// the full-resolution passes run as per-plane kernels.
//
// Images lie over shared virtual memory (or imported host memory on Arm
// devices) where the device makes images over buffers; elsewhere (a pitch
// alignment of 0, as on PoCL) they are plain device images written and read
// with blocking copies (oclUtils::PlaneAccess). A device that can make
// neither refuses the set-up, and the facade's automatic choice gives way to
// the CPU.

#include <memory>
#include <vector>

#include "HDR/hdr_single_image/private/singleImageHdrBase.h"
#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace zuv {

// Kernel name -> program text of calcReflect, calcEnhance, calcReflectAndEnhance.
const oclSession::SourceMap& singleImageHdrClSources();

// `width` rounded up to a multiple of `alignment` pixels; -1 for an alignment
// of 0 (a device without images over buffers) or a width below 1.
int32_t singleImageHdrRowPitch(int32_t width, uint32_t alignment);

class singleImageHdrClImp : public oclSession {
 public:
  ~singleImageHdrClImp();

  // 0, or the failing step's code (everything created so far released).
  int32_t init(int32_t srcWidth, int32_t srcHeight, int32_t workWidth, int32_t workHeight);

  int32_t uploadCalcReflectTexture(const cv::Mat& frame, const cv::Mat& plane0);
  int32_t uploadCalcEnhanceTexture(const cv::Mat& fused);
  int32_t downloadCalcEnhanceTexture(cv::Mat& out);
  int32_t execCalcReflect(int channel);
  int32_t execCalcEnhance(int channel);
  int32_t execCalReflectAndEnhance(int channel);
  int32_t waitCompleted();
  void releaseResources();

  // Debugging aids, used on no processing path: log the first 100 values of
  // a float image, or of reflectance plane 0 (the values also into *values
  // when given). 0, or the OpenCL code of the read.
  int32_t dumpImg(cl_mem image, int32_t width, int32_t height, std::vector<float>* values = nullptr);
  int32_t downloadCalcReflectTexture(std::vector<float>* values = nullptr);

  int32_t srcWidth = 0, srcHeight = 0, workWidth = 0, workHeight = 0;
  int32_t srcRowPitch = 0, workRowPitch = 0;
  oclUtils::MemDesc illumination, enhancement;
  oclUtils::MemDesc srcPlanes[3], reflectPlanes[3], outPlanes[3];
  cl_sampler samplerN = nullptr, samplerL = nullptr;
  bool importedHostMemory = false;
  bool fineGrain = false;
  // Images over shared storage (else plain device images).
  bool svmImages = true;

 private:
  int32_t makeImage(int32_t w, int32_t h, cl_mem_flags flags, cl_channel_type type, oclUtils::MemDesc& desc);
  int32_t launch(const char* name, std::initializer_list<const void*> args);
};

class singleImageHdrCl : public singleImageHdrBase {
 public:
  Status init(int width, int height) override;
  Status hdrImage(const cv::Mat& src, cv::Mat& dst) override;
  Status hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) override;

 private:
  std::shared_ptr<singleImageHdrClImp> m_imp;
};

}  // namespace zuv
