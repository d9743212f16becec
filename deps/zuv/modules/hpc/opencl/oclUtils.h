#pragma once

// The OpenCL 2 availability probe, and SVM / device memory made into plain
// descriptors that the caller owns (for code that holds its session as a
// base class and keeps memory in its own containers).

#include <cstdint>
#include <string>

#include "hpc/opencl/oclSession.h"

namespace zuv {

// True when the first platform's first device of the configured type runs
// OpenCL 2.0 or later (for 3.x: with shared virtual memory). Never raises:
// an unavailable runtime answers false. Probes again on every call.
bool isOpencl2Avaliable();

// "OpenCL 2.1 vendor text" -> major 2, minor 1. False for any other form.
bool parseOpenclVersion(const std::string& text, int* major, int* minor);

namespace oclUtils {

struct MemDesc {
  void* memPtr = nullptr;
  cl_mem clBuffer = nullptr;
  cl_mem clImage = nullptr;
  int32_t rowPitch = 0;
  int32_t imgWidth = 0;
  int32_t imgHeight = 0;
  int32_t memSize = 0;
  int32_t memKind = 0;  // 0 empty, 1 SVM buffer, 2 SVM image, 4 device image
  uint8_t bytesPerChannel = 0;
};

// Channel types: CL_UNORM_INT8, CL_UNSIGNED_INT8 or CL_FLOAT. Results: 0,
// -1 refusal, the OpenCL code, -1101 (clSVMAlloc), -1000 - errno.
int32_t createSvmBuffer(size_t size, cl_mem_flags flags, oclSession& session, MemDesc& desc);
int32_t createSvmImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                     oclSession& session, MemDesc& desc);
int32_t createDeviceImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                        oclSession& session, MemDesc& desc);
// Frees what `desc` holds (before the session goes) and zeroes it.
void releaseMem(MemDesc& desc, oclSession& session);

}  // namespace oclUtils
}  // namespace zuv
