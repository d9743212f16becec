#pragma once

// The device side of the OpenCL denoiser: a session built for one window
// length, the window's luma in a ring of device images (oldest first, as the
// host's queue), the flows of the reference's neighbours, the output image,
// the weight table and the two samplers of the kernel "step1".
//
// Images lie over SVM (or imported host) storage where the device makes
// images over buffers; elsewhere they are plain device images written and
// read with blocking copies (oclUtils::PlaneAccess). Results: 0, else an
// OpenCL code or -1 after one error line.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace zuv {

class sequenceDenoiseClImpl : public oclSession {
 public:
  sequenceDenoiseClImpl() = default;
  ~sequenceDenoiseClImpl();

  // The kernel text for a window of `frameCount` (5, 7, 8; other counts the
  // 8-neighbour program).
  static std::string programFor(unsigned frameCount);

  int32_t init(int width, int height, int flowWidth, int flowHeight, const std::vector<float>& weightTable,
               unsigned frameCount);
  int32_t allocResources(unsigned frameCount, const std::vector<float>& weightTable);
  // The luma of an I420 frame into the next ring slot.
  int32_t uploadNoiseTexture(const cv::Mat& i420);
  // Every flow but the reference's, in order, into the flow images.
  int32_t uploadScaleFlowTextures(unsigned reference, const std::vector<cv::Mat>& flows);
  int32_t initKernel(unsigned reference);
  // Binds, enqueues and flushes; does not wait.
  int32_t weightAverage(unsigned reference);
  int32_t waitCompleted();
  int32_t downloadDenoiseTexture(cv::Mat& luma);
  // Releases every object made here; a second call does nothing.
  void releaseResources();

  int width = 0, height = 0;
  int flowWidth = 0, flowHeight = 0;
  int flowPitch = 0;
  int pitch = 0;
  int nextNoiseSlot = 0;
  std::vector<oclUtils::MemDesc> scaleFlowTextures;
  std::vector<oclUtils::MemDesc> noiseTextures;
  oclUtils::MemDesc denoiseTexture;
  cl_mem weightDicBuffer = nullptr;
  cl_sampler sampler = nullptr;
  cl_sampler sampler2 = nullptr;
  bool fineGrainedSvm = false;
  bool importHostMemory = false;
  // Images over shared storage (else plain device images), and the channels
  // of a flow image: 2, or 4 (read as .xy) where the device refuses CL_RG.
  bool svmImages = true;
  int flowChannels = 2;

 private:
  int32_t makeImage(int w, int h, int channels, cl_mem_flags flags, cl_channel_type type, oclUtils::MemDesc& desc);
  cv::Mat flowStaging;
};

}  // namespace zuv
