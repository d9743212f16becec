/*
 * Binds the CUDA driver and runtime libraries by name at run time. The driver table is left to the
 * kor loader, while the runtime table is filled from the name list here. LoadCudaOnce sets up the
 * shared tables that the two getters merely return, so it has to run first.
 */
#include "Media/CudaApi.h"

#include <mutex>
#include <string>

#include "llog/llog.h"
#include "platform/library.h"

namespace zetrender {

const char* const kCudaRuntimeLibrary = "libcudart.so";

namespace {

CudaRuntimeApi* g_runtime = nullptr;
std::once_flag g_once;

// The runtime under any version: the plain development name first.
const char* const kRuntimeFallbacks[] = {"libcudart.so.13", "libcudart.so.12", "libcudart.so.11.0"};

std::unique_ptr<kor::platform::SharedLibrary> OpenRuntime(const char* library) {
  std::string error;
  auto handle = kor::platform::SharedLibrary::Open(library, &error);
  // Compares the pointer, not the text: the versioned names are tried for the default constant,
  // not for a library the caller picks.
  if (handle || library != kCudaRuntimeLibrary) return handle;
  for (const char* name : kRuntimeFallbacks) {
    if ((handle = kor::platform::SharedLibrary::Open(name, &error))) return handle;
  }
  return nullptr;
}

// The order must be that of the pointers in CudaRuntimeApi, since nothing else ties a name to its
// field.
const char* const kRuntimeNames[] = {
    "cudaGraphicsUnregisterResource",
    "cudaGraphicsGLRegisterImage",
    "cudaGraphicsMapResources",
    "cudaGraphicsSubResourceGetMappedArray",
    "cudaGraphicsResourceGetMappedPointer",
    "cudaMalloc",
    "cudaMemcpy2DToArray",
    "cudaMemcpy2DFromArray",
    "cudaGraphicsUnmapResources",
    "cudaCreateTextureObject",
    "cudaDestroyTextureObject",
    "cudaGetDeviceProperties",
};

}  // namespace

int LoadDriverApi(CudaDriverApi** api, const char* library) { return kor::LoadCudaDriverApi(api, library); }

void FreeDriverApi(CudaDriverApi** api) { kor::FreeCudaDriverApi(api); }

void FreeRuntimeApi(CudaRuntimeApi** api) { kor::FreeEntryTable(api); }

int LoadRuntimeApi(CudaRuntimeApi** api, const char* library) {
  return kor::LoadEntryTable(api, OpenRuntime(library), library, kRuntimeNames);
}

void LoadCudaOnce() {
  // Other threads wait here until the first has finished, so none returns to a half-filled table.
  std::call_once(g_once, [] {
    kor::LoadCuda();
    const int runtime = kor::g_cuda_driver_api ? LoadRuntimeApi(&g_runtime) : -1;
    if (runtime != 0) LOG(INFO) << "load cuda runtime result: " << runtime;
  });
}

CudaDriverApi* GetCudaDriverApi() { return kor::g_cuda_driver_api; }

CudaRuntimeApi* GetCudaRuntimeApi() { return g_runtime; }

}  // namespace zetrender
