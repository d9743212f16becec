/*
 * Finds the CUDA driver's functions by name at run time instead of linking to them, and publishes
 * them through g_cuda_driver_api once per process.
 */
#include "av_toolbox/private/cuda_driver_api.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "llog/llog.h"

namespace kor {

const char* const kCudaDriverLibrary = "libcuda.so.1";

CudaDriverApi* g_cuda_driver_api = nullptr;

namespace {

std::once_flag g_cuda_once;

// ResolveByName stores the address of names[i] in slots[i], so this order must match the slots.
// The _v2 suffixes belong to the exported symbol names.
const char* const kDriverNames[] = {
    "cuInit",          "cuDeviceGetCount",    "cuDeviceGet",        "cuDeviceGetName",
    "cuDeviceComputeCapability", "cuCtxCreate_v2", "cuCtxSetLimit",  "cuCtxPushCurrent_v2",
    "cuCtxPopCurrent_v2", "cuCtxGetCurrent",  "cuCtxSetCurrent",    "cuCtxGetDevice",
    "cuCtxDestroy_v2", "cuMemAlloc_v2",       "cuMemFree_v2",       "cuMemcpy2D_v2",
    "cuGetErrorName",  "cuGetErrorString",
};

}  // namespace

// Stops at the first missing symbol with earlier slots already filled, so discard the table on
// false.
bool ResolveByName(const platform::SharedLibrary& library, const char* const* names, size_t count, void** slots) {
  for (size_t i = 0; i < count; ++i) {
    slots[i] = library.Symbol(names[i]);
    if (!slots[i]) {
      fprintf(stderr, "Cannot load %s\n", names[i]);
      return false;
    }
  }
  return true;
}

void FreeCudaDriverApi(CudaDriverApi** api) { FreeEntryTable(api); }

int LoadCudaDriverApi(CudaDriverApi** api, const char* library) {
  std::string error;
  return LoadEntryTable(api, platform::SharedLibrary::Open(library, &error), library, kDriverNames);
}

void LoadCuda() {
  // Concurrent callers wait for the first load; a failed one is not retried.
  std::call_once(g_cuda_once, [] {
    const int result = LoadCudaDriverApi(&g_cuda_driver_api);
    if (result != 0) LOG(INFO) << "load cuda result: " << result;
  });
}

}  // namespace kor
