#pragma once

// The CUDA driver entry points, bound by name at run time, so that nothing
// needs CUDA to build or to start. The few driver types are declared here:
// no CUDA header is required at build time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/library.h"

namespace kor {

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

// Entry points in the order they are resolved (the first missing one is
// the one reported).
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
  CUresult (*cuMemcpy2D_v2)(const CudaMemcpy2D* copy);
  CUresult (*cuGetErrorName)(CUresult error, const char** text);
  CUresult (*cuGetErrorString)(CUresult error, const char** text);
  platform::SharedLibrary* library;
};

// The first member of FFmpeg's AVCUDADeviceContext.
struct CudaDeviceContextView {
  CUcontext cuda_ctx;
};

// The driver library bound by default.
extern const char* const kCudaDriverLibrary;  // "libcuda.so.1"

// The process's driver table after LoadCuda, or null.
extern CudaDriverApi* g_cuda_driver_api;

// Binds the driver once per process, whatever thread asks first, and logs
// "load cuda result: <r>" when that fails.
void LoadCuda();

// Frees the table in *api, then loads `library` and resolves every entry
// point in table order. 0 with *api set; -1 with *api null after printing
// "Cannot load <name>\n" (the library's or the first missing entry's) to
// standard error and unloading the library.
int LoadCudaDriverApi(CudaDriverApi** api, const char* library = kCudaDriverLibrary);
void FreeCudaDriverApi(CudaDriverApi** api);

// Resolves `names[i]` from `library` into `slots[i]`. False after printing
// "Cannot load <name>\n" for the first name the library lacks.
bool ResolveByName(const platform::SharedLibrary& library, const char* const* names, size_t count, void** slots);

// Frees a table of entry points and its library, and nulls *api.
template <typename Table>
void FreeEntryTable(Table** api) {
  if (!api || !*api) return;
  delete (*api)->library;
  delete *api;
  *api = nullptr;
}

// Frees the table in *api, then fills a new one from `library` (opened from
// `name`, null when that failed): one entry point per name, in order, then
// the library. 0 with *api set; -1 with *api null after printing
// "Cannot load <name>\n" (the library's or the first missing entry's) and
// unloading the library.
template <typename Table, size_t N>
int LoadEntryTable(Table** api, std::unique_ptr<platform::SharedLibrary> library, const char* name,
                   const char* const (&names)[N]) {
  static_assert(offsetof(Table, library) == N * sizeof(void*), "one name per entry point");
  FreeEntryTable(api);
  if (!library) {
    fprintf(stderr, "Cannot load %s\n", name);
    return -1;
  }
  auto* table = new (std::nothrow) Table{};
  if (!table) return -1;
  table->library = library.release();
  if (!ResolveByName(*table->library, names, N, reinterpret_cast<void**>(table))) {
    FreeEntryTable(&table);
    return -1;
  }
  *api = table;
  return 0;
}

}  // namespace kor
