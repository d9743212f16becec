#pragma once

// One OpenCL device binding: platform, device, context (optionally shared
// with OpenGL), one command queue, one program built from source and its
// kernels by name, plus the device facts that memory objects rely on.
//
// Results: 0 ready, -1 failure (one error line each). An unavailable OpenCL
// runtime raises zuv::CLException from the call that needed it.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

namespace zuv {

// Device type chosen by sessions and the OpenCL 2 probe, from the setting
// ZUV_OPENCL_DEVICE_TYPE: "gpu" (default), "cpu" or "all".
cl_device_type oclDeviceTypeSetting();

class oclSession {
 public:
  using SourceMap = std::unordered_map<std::string, std::string>;

  oclSession() = default;
  ~oclSession();
  oclSession(const oclSession&) = delete;
  oclSession& operator=(const oclSession&) = delete;

  // sources: kernel name -> OpenCL C text defining it; all texts go into one
  // program and one kernel is created per name. queueProperties: a
  // zero-terminated list for clCreateCommandQueueWithProperties, or null.
  // glContext and glDisplay: both non-null to share objects with OpenGL.
  int32_t create(const SourceMap& sources, const cl_queue_properties* queueProperties = nullptr,
                 void* glContext = nullptr, void* glDisplay = nullptr);

  int32_t getDeviceInfo();
  void logDeviceInfo() const;
  int32_t logBuildInfo() const;
  // The kernel stored under `name`, or null. The session keeps ownership.
  cl_kernel getKernel(std::string name) const;

  cl_platform_id platformId = nullptr;
  cl_device_id deviceId = nullptr;
  cl_context clContext = nullptr;
  cl_command_queue commandQueue = nullptr;
  cl_program clProgram = nullptr;
  std::unordered_map<std::string, cl_kernel> kernelMap;

  std::string deviceName;
  std::string deviceVendor;
  std::string deviceExtensions;
  std::string deviceVersion;
  std::string driverVersion;
  uint64_t globalMemCacheSize = 0;
  uint32_t globalMemCacheLineSize = 0;
  size_t globalVarPreferredSize = 0;
  uint32_t imagePitchAlignment = 0;        // pixels; 0 when images over buffers are unsupported
  uint32_t imageBaseAddressAlignment = 0;  // alignment of SVM and host allocations
  uint64_t svmCapabilities = 0;            // CL_DEVICE_SVM_* bits
  uint8_t svmFineGrainBuffer = 0;
  uint8_t armImportMemoryHost = 0;
};

}  // namespace zuv
