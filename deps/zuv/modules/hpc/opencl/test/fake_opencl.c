/* A stand-in OpenCL runtime for the loader tests. It lacks most functions.
 * FAKE_OPENCL_PLATFORMS=1 makes it report one platform with one device whose
 * version text is FAKE_OPENCL_DEVICE_VERSION and whose SVM capabilities are
 * FAKE_OPENCL_SVM (unset: the query is not answered); every other number
 * query goes unanswered. Built with FAKE_OPENCL_BEFORE_1_1 it also lacks
 * clEnqueueReadBufferRect, like a runtime older than OpenCL 1.1.
 * FAKE_OPENCL_PLATFORMS=silent fails the platform query without writing
 * the count. FAKE_OPENCL_NO_VENDOR=1 fails the vendor query, and
 * FAKE_OPENCL_SVM=fail the SVM query, with CL_OUT_OF_RESOURCES. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t cl_int;
typedef uint32_t cl_uint;
typedef uint64_t cl_ulong;

#define EXPORT __attribute__((visibility("default")))
#define CL_SUCCESS 0
#define CL_DEVICE_NOT_FOUND -1
#define CL_INVALID_VALUE -30
#define CL_OUT_OF_RESOURCES -5
#define CL_PLATFORM_NOT_FOUND_KHR -1001

static int HasPlatform(void) {
  const char* value = getenv("FAKE_OPENCL_PLATFORMS");
  return value && strcmp(value, "1") == 0;
}

EXPORT cl_int clGetPlatformIDs(cl_uint entries, void** platforms, cl_uint* count) {
  const char* mode = getenv("FAKE_OPENCL_PLATFORMS");
  if (mode && strcmp(mode, "silent") == 0) return CL_PLATFORM_NOT_FOUND_KHR;
  if (!HasPlatform()) {
    if (count) *count = 0;
    return CL_PLATFORM_NOT_FOUND_KHR;
  }
  if (platforms && entries > 0) platforms[0] = (void*)0x1;
  if (count) *count = 1;
  return CL_SUCCESS;
}

EXPORT cl_int clGetDeviceIDs(void* platform, cl_ulong type, cl_uint entries, void** devices, cl_uint* count) {
  (void)type;
  if (!HasPlatform() || platform != (void*)0x1) return CL_DEVICE_NOT_FOUND;
  if (devices && entries > 0) devices[0] = (void*)0x2;
  if (count) *count = 1;
  return CL_SUCCESS;
}

static cl_int Answer(const void* value, size_t size, size_t capacity, void* out, size_t* sizeOut) {
  if (sizeOut) *sizeOut = size;
  if (out) {
    if (capacity < size) return CL_INVALID_VALUE;
    memcpy(out, value, size);
  }
  return CL_SUCCESS;
}

EXPORT cl_int clGetDeviceInfo(void* device, cl_uint what, size_t capacity, void* out, size_t* sizeOut) {
  if (device != (void*)0x2) return CL_INVALID_VALUE;
  const char* text = NULL;
  switch (what) {
    case 0x102B: /* CL_DEVICE_NAME */
      text = "fake device";
      break;
    case 0x102C: /* CL_DEVICE_VENDOR */
      if (getenv("FAKE_OPENCL_NO_VENDOR")) return CL_OUT_OF_RESOURCES;
      text = "fake vendor";
      break;
    case 0x1030: /* CL_DEVICE_EXTENSIONS */
      text = "cl_khr_fake";
      break;
    case 0x102F: /* CL_DEVICE_VERSION */
      text = getenv("FAKE_OPENCL_DEVICE_VERSION");
      if (!text) text = "OpenCL 1.2 fake";
      break;
    case 0x102D: /* CL_DRIVER_VERSION */
      text = "2.0.fake";
      break;
    case 0x1053: { /* CL_DEVICE_SVM_CAPABILITIES */
      const char* svm = getenv("FAKE_OPENCL_SVM");
      if (!svm) return CL_INVALID_VALUE;
      if (strcmp(svm, "fail") == 0) return CL_OUT_OF_RESOURCES;
      cl_ulong value = strtoull(svm, NULL, 10);
      return Answer(&value, sizeof(value), capacity, out, sizeOut);
    }
    default:
      return CL_INVALID_VALUE;
  }
  return Answer(text, strlen(text) + 1, capacity, out, sizeOut);
}

#ifndef FAKE_OPENCL_BEFORE_1_1
EXPORT cl_int clEnqueueReadBufferRect(void) { return -36; }
#endif
