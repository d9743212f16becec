#pragma once

#include <string>
#include <vector>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

namespace zuv {
namespace ocl_internal {

// A device text: size first, then the value. Returns the OpenCL result.
inline cl_int QueryDeviceText(cl_device_id device, cl_device_info what, std::string* text) {
  size_t size = 0;
  cl_int result = clGetDeviceInfo(device, what, 0, nullptr, &size);
  if (result != CL_SUCCESS) return result;
  std::vector<char> value(size + 1, '\0');
  result = clGetDeviceInfo(device, what, size, value.data(), nullptr);
  if (result == CL_SUCCESS) text->assign(value.data());
  return result;
}

}  // namespace ocl_internal
}  // namespace zuv
