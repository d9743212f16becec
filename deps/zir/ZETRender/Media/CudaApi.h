#pragma once

// The CUDA driver and runtime entry points the render library calls, bound
// by name at run time, so that nothing needs CUDA to build or to start.
// No CUDA header is needed: the few types are declared here.

#include <cstddef>
#include <cstdint>

namespace zetrender {

using CUresult = int;
using CUdevice = int;
using CUcontext = void*;
using CUdeviceptr = uintptr_t;
using cudaError_t = int;
using cudaGraphicsResource_t = void*;
using cudaArray_t = void*;
using cudaTextureObject_t = unsigned long long;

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
  CUresult (*cuCtxGetDevice)(CUdevice* device);
  CUresult (*cuCtxDestroy_v2)(CUcontext ctx);
  CUresult (*cuMemAlloc_v2)(CUdeviceptr* ptr, size_t size);
  CUresult (*cuMemFree_v2)(CUdeviceptr ptr);
  CUresult (*cuMemcpy2D_v2)(const void* copy);
  CUresult (*cuGetErrorName)(CUresult error, const char** text);
  CUresult (*cuGetErrorString)(CUresult error, const char** text);
  void* library;  // the dlopen handle
};

struct CudaRuntimeApi {
  cudaError_t (*cudaGraphicsUnregisterResource)(cudaGraphicsResource_t resource);
  cudaError_t (*cudaGraphicsGLRegisterImage)(cudaGraphicsResource_t* resource, unsigned image, unsigned target,
                                             unsigned flags);
  cudaError_t (*cudaGraphicsMapResources)(int count, cudaGraphicsResource_t* resources, void* stream);
  cudaError_t (*cudaGraphicsSubResourceGetMappedArray)(cudaArray_t* array, cudaGraphicsResource_t resource,
                                                       unsigned index, unsigned level);
  cudaError_t (*cudaGraphicsResourceGetMappedPointer)(void** pointer, size_t* size, cudaGraphicsResource_t resource);
  cudaError_t (*cudaMalloc)(void** pointer, size_t size);
  cudaError_t (*cudaMemcpy2DToArray)(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src,
                                     size_t spitch, size_t width, size_t height, int kind);
  cudaError_t (*cudaMemcpy2DFromArray)(void* dst, size_t dpitch, cudaArray_t src, size_t w_offset, size_t h_offset,
                                       size_t width, size_t height, int kind);
  cudaError_t (*cudaGraphicsUnmapResources)(int count, cudaGraphicsResource_t* resources, void* stream);
  cudaError_t (*cudaCreateTextureObject)(cudaTextureObject_t* object, const void* resource_desc,
                                         const void* texture_desc, const void* view_desc);
  cudaError_t (*cudaDestroyTextureObject)(cudaTextureObject_t object);
  cudaError_t (*cudaGetDeviceProperties)(void* properties, int device);
  void* library;  // the dlopen handle
};

// The libraries bound by default.
extern const char* const kCudaDriverLibrary;   // "libcuda.so.1"
extern const char* const kCudaRuntimeLibrary;  // "libcudart.so"

// Frees the table in *api, then loads `library` and resolves every entry
// point in table order. 0 with *api set; -1 with *api null after printing
// "Cannot load <name>\n" (the library's or the first missing entry's) to
// standard error and unloading the library.
int LoadDriverApi(CudaDriverApi** api, const char* library = kCudaDriverLibrary);
int LoadRuntimeApi(CudaRuntimeApi** api, const char* library = kCudaRuntimeLibrary);
void FreeDriverApi(CudaDriverApi** api);
void FreeRuntimeApi(CudaRuntimeApi** api);

// Binds both tables once per process, whatever thread asks first, and logs
// "load cuda result: <r>" and "load cuda runtime result: <r>" when a
// binding fails. The runtime is bound only when the driver is: without a
// driver it can run nothing, so it counts as failed (-1) then.
void LoadCudaOnce();

// The bound tables after LoadCudaOnce, or null.
CudaDriverApi* GetCudaDriverApi();
CudaRuntimeApi* GetCudaRuntimeApi();

}  // namespace zetrender
