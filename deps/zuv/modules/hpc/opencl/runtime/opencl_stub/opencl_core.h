#pragma once

// The process-wide OpenCL entry table. The OpenCL library is never linked:
// the first call of any entry loads the runtime (once per process), binds the
// function by name and calls it. Code of namespace zuv calls the entries by
// their OpenCL names (`clCreateBuffer(...)` inside namespace zuv finds
// `zuv::clCreateBuffer`); other code writes `zuv::clCreateBuffer(...)`.
//
// The runtime comes from ZUV_OPENCL_RUNTIME (a library name or path;
// "disabled" switches OpenCL off), else libOpenCL.so.1, else libOpenCL.so.
// When a function cannot be provided the call raises zuv::CLException.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#endif

#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <CL/cl_gl.h>

#include <string>

namespace zuv {

// Raised by an entry whose function the runtime cannot provide. Deliberately
// not derived from std::exception: catch it by its own type.
class CLException {
 public:
  CLException(std::string message, std::string file, int line, std::string function)
      : message(std::move(message)), file(std::move(file)), line(line), function(std::move(function)) {}

  std::string message;   // "OpenCL function is not available"
  std::string file;      // source file of the raise
  int line = 0;          // line of the raise
  std::string function;  // OpenCL function name, empty for an unknown index
};

// One pointer per OpenCL function, typed exactly like the function. Each
// starts at a forwarder that resolves it on first use.
#define ZUV_CL_FUNCTION(index, name) extern decltype(&::name) name;
#include "hpc/opencl/runtime/opencl_stub/opencl_functions.inc"
#undef ZUV_CL_FUNCTION

namespace opencl_runtime {

// Address of `name` in the loaded runtime, or null. The first call of the
// process performs the one-time loading.
void* GetProcAddress(const char* name);

// Binds the function of `index` into its entry and returns its address;
// raises CLException when the runtime lacks it or the index names nothing.
void* Resolve(int index);

// Name of the function of `index`, or "" when the index names none.
const char* FunctionName(int index);

}  // namespace opencl_runtime
}  // namespace zuv
