#pragma once

// The CUDA driver and runtime entry points the render library calls, bound
// by name at run time, so that nothing needs CUDA to build or to start.
// The driver table is the media library's; the runtime table adds the
// graphics interop, array and texture entry points. No CUDA header is
// needed: the few types are declared here.

#include <cstddef>
#include <cstdint>

#include "av_toolbox/private/cuda_driver_api.h"

namespace zetrender {

using kor::CUcontext;
using kor::CUdevice;
using kor::CUdeviceptr;
using kor::CUresult;
using kor::CudaDriverApi;
using kor::kCudaDriverLibrary;
using cudaError_t = int;
using cudaGraphicsResource_t = void*;
using cudaArray_t = void*;
using cudaTextureObject_t = unsigned long long;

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
  kor::platform::SharedLibrary* library;
};

// The runtime library bound by default (the driver's is kCudaDriverLibrary).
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
// binding fails. The driver table is the one kor::LoadCuda binds for the
// whole process. The runtime is bound only when the driver is: without a
// driver it can run nothing, so it counts as failed (-1) then.
void LoadCudaOnce();

// The bound tables after LoadCudaOnce, or null.
CudaDriverApi* GetCudaDriverApi();
CudaRuntimeApi* GetCudaRuntimeApi();

}  // namespace zetrender
