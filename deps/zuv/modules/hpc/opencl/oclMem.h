#pragma once

// One OpenCL memory object of a session: a 2-D image or a buffer, in device
// memory or in shared virtual memory (SVM), with copies to and from host
// matrices. Three-channel host images are stored as four device channels.
//
// Results: 0 success, -1 refusal, else the OpenCL code; SVM storage failures
// give -1101 (clSVMAlloc) or -1000 - errno (aligned host allocation).

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "hpc/opencl/oclSession.h"

namespace zuv {

class oclMem {
 public:
  enum AllocType : int32_t { kDeviceImage = 0, kSvmImage = 1, kDeviceBuffer = 2, kSvmBuffer = 3 };

  oclMem() = default;
  ~oclMem();
  oclMem(const oclMem&) = delete;
  oclMem& operator=(const oclMem&) = delete;

  void setSession(std::shared_ptr<oclSession> session);

  // Images: allocType 0 or 1, channelType one of CL_UNORM_INT8,
  // CL_UNSIGNED_INT8, CL_UNORM_INT16, CL_UNSIGNED_INT16, CL_FLOAT.
  int32_t create(int32_t allocType, int32_t width, int32_t height, int32_t channels, cl_mem_flags flags,
                 int32_t channelType, std::shared_ptr<oclSession> session);
  // Buffers: allocType 2 (hostPointer as clCreateBuffer takes it) or 3.
  int32_t createBuffer(int32_t allocType, size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> session,
                       void* hostPointer = nullptr);

  // Host matrix of exactly imgHeight x imgWidth and the matching type
  // (CV_8UC / CV_16UC / CV_32FC with `channels` channels); any row step.
  int32_t uploadImg(const cv::Mat& host);
  // Allocates `host` unless it already has the size and type.
  int32_t downloadImg(cv::Mat& host);
  int32_t writeBuffer(const void* hostPointer);
  int32_t readBuffer(void* hostPointer);

  // The device layout as it is: `deviceChannels` channels per pixel.
  int32_t downloadTexture(cv::Mat& host);
  // Three one-channel images of equal size into one three-channel matrix.
  static int32_t downloadTexture(const oclMem& plane0, const oclMem& plane1, const oclMem& plane2, cv::Mat& host);

  // Per-kind steps.
  int32_t createDeviceImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                          std::shared_ptr<oclSession> session);
  int32_t createSvmImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                       std::shared_ptr<oclSession> session);
  int32_t createDeviceBuffer(size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> session, void* hostPointer);
  int32_t createSvmBuffer(size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> session);
  int32_t uploadDeviceImg(const cv::Mat& host);
  int32_t uploadSvmImg(const cv::Mat& host);
  int32_t downloadDeviceImg(cv::Mat& host);
  int32_t downloadSvmImg(cv::Mat& host);
  int32_t writeDeviceBuf(const void* hostPointer);
  int32_t readDeviceBuf(void* hostPointer);
  int32_t downloadDeviceTexture(cv::Mat& host);
  int32_t downloadSvmTexture(cv::Mat& host);
  // Reads the whole image into `block` (imgHeight x imgWidth x deviceChannels).
  int32_t dumpSingleDeviceImg(std::vector<uint8_t>* block) const;

  // The host matrix type for `count` channels of this object's channel type, or -1.
  int hostType(int count) const;

  std::shared_ptr<oclSession> session;
  void* memPtr = nullptr;
  cl_mem clBuffer = nullptr;
  cl_mem clImage = nullptr;
  int32_t rowPitch = 0;
  int32_t pitchWidth = 0;
  int32_t imgWidth = 0;
  int32_t imgHeight = 0;
  int32_t memSize = 0;
  int32_t memFlags = 0;
  int32_t deviceChannels = 0;
  int32_t channels = 0;
  int32_t allocType = 0;
  int32_t bytesPerChannel = 0;
  int32_t channelType = 0;

 private:
  void reset();
  void releaseStorage();
  // Storage of memSize bytes for the SVM kinds (step 6 of an SVM image).
  int32_t allocSvmStorage(size_t size, cl_mem_flags flags);
  bool needsMap() const;
};

}  // namespace zuv
