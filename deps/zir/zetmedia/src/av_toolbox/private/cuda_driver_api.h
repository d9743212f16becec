#pragma once

// The few CUDA driver types the toolbox needs, declared here so that no
// CUDA header is required at build time.

#include <cstddef>
#include <cstdint>

namespace kor {
namespace platform {
class SharedLibrary;
}

using CUresult = int;
using CUdevice = int;
using CUcontext = void*;
using CUdeviceptr = uintptr_t;

enum CUmemorytype_value : unsigned { kCuMemoryTypeHost = 1, kCuMemoryTypeDevice = 2 };

struct CudaMemcpy2D {
  size_t srcXInBytes;
  size_t srcY;
  unsigned srcMemoryType;
  const void* srcHost;
  CUdeviceptr srcDevice;
  void* srcArray;
  size_t srcPitch;
  size_t dstXInBytes;
  size_t dstY;
  unsigned dstMemoryType;
  void* dstHost;
  CUdeviceptr dstDevice;
  void* dstArray;
  size_t dstPitch;
  size_t WidthInBytes;
  size_t Height;
};

struct CudaDriverApi {
  CUresult (*cuInit)(unsigned flags);
  CUresult (*cuDeviceGetCount)(int* count);
  CUresult (*cuDeviceGet)(CUdevice* device, int ordinal);
  CUresult (*cuDeviceGetName)(char* name, int len, CUdevice device);
  CUresult (*cuDeviceComputeCapability)(int* major, int* minor, CUdevice device);
  CUresult (*cuCtxCreate_v2)(CUcontext* ctx, unsigned flags, CUdevice device);
  CUresult (*cuCtxSetLimit)(int limit, size_t value);
  CUresult (*cuCtxPushCurrent_v2)(CUcontext ctx);
  CUresult (*cuCtxPopCurrent_v2)(CUcontext* ctx);
  CUresult (*cuCtxGetCurrent)(CUcontext* ctx);
  CUresult (*cuCtxSetCurrent)(CUcontext ctx);
  CUresult (*cuCtxDestroy_v2)(CUcontext ctx);
  CUresult (*cuCtxGetDevice)(CUdevice* device);
  CUresult (*cuMemAlloc_v2)(CUdeviceptr* ptr, size_t size);
  CUresult (*cuMemFree_v2)(CUdeviceptr ptr);
  CUresult (*cuMemcpy2D_v2)(const CudaMemcpy2D* copy);
  CUresult (*cuGetErrorName)(CUresult error, const char** text);
  CUresult (*cuGetErrorString)(CUresult error, const char** text);
  platform::SharedLibrary* library;
};

// The first member of FFmpeg's AVCUDADeviceContext.
struct CudaDeviceContextView {
  CUcontext cuda_ctx;
};

}  // namespace kor
