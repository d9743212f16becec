/* A stand-in OpenCL runtime for the loader tests: it reports no platform and
 * lacks every other function. Built with FAKE_OPENCL_BEFORE_1_1 it also lacks
 * clEnqueueReadBufferRect, like a runtime older than OpenCL 1.1. */
#include <stddef.h>

typedef int cl_int;
typedef unsigned int cl_uint;

__attribute__((visibility("default"))) cl_int clGetPlatformIDs(cl_uint entries, void** platforms,
                                                               cl_uint* count) {
  (void)entries;
  (void)platforms;
  if (count) *count = 0;
  return -1001; /* CL_PLATFORM_NOT_FOUND_KHR */
}

#ifndef FAKE_OPENCL_BEFORE_1_1
__attribute__((visibility("default"))) cl_int clEnqueueReadBufferRect(void) { return -36; }
#endif
