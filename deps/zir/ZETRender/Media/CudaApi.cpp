#include "Media/CudaApi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "llog/llog.h"

namespace zetrender {

const char* const kCudaDriverLibrary = "libcuda.so.1";
const char* const kCudaRuntimeLibrary = "libcudart.so";

namespace {

CudaDriverApi* g_driver = nullptr;
CudaRuntimeApi* g_runtime = nullptr;
std::once_flag g_once;

// The runtime under any version: the plain development name first.
const char* const kRuntimeFallbacks[] = {"libcudart.so.13", "libcudart.so.12", "libcudart.so.11.0"};

void* OpenLibrary(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle || library != kCudaRuntimeLibrary) return handle;
  for (const char* name : kRuntimeFallbacks) {
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) return handle;
  }
  return nullptr;
}

template <typename Table>
void FreeTable(Table** api) {
  if (!api || !*api) return;
  if ((*api)->library) dlclose((*api)->library);
  free(*api);
  *api = nullptr;
}

// Resolves `names` into consecutive function-pointer slots of `table`.
template <typename Table, size_t N>
int LoadTable(Table** api, const char* library, const char* const (&names)[N]) {
  static_assert(sizeof(Table) == N * sizeof(void*) + sizeof(void*), "one name per entry point");
  FreeTable(api);
  auto* table = static_cast<Table*>(calloc(1, sizeof(Table)));
  if (!table) return -1;
  table->library = OpenLibrary(library);
  if (!table->library) {
    fprintf(stderr, "Cannot load %s\n", library);
    FreeTable(&table);
    return -1;
  }
  void** slots = reinterpret_cast<void**>(table);
  for (size_t i = 0; i < N; ++i) {
    slots[i] = dlsym(table->library, names[i]);
    if (!slots[i]) {
      fprintf(stderr, "Cannot load %s\n", names[i]);
      FreeTable(&table);
      return -1;
    }
  }
  *api = table;
  return 0;
}

const char* const kDriverNames[] = {
    "cuInit",           "cuDeviceGetCount",    "cuDeviceGet",         "cuDeviceGetName",
    "cuDeviceComputeCapability", "cuCtxCreate_v2", "cuCtxSetLimit",   "cuCtxPushCurrent_v2",
    "cuCtxPopCurrent_v2", "cuCtxGetCurrent",   "cuCtxSetCurrent",     "cuCtxGetDevice",
    "cuCtxDestroy_v2",  "cuMemAlloc_v2",       "cuMemFree_v2",        "cuMemcpy2D_v2",
    "cuGetErrorName",   "cuGetErrorString",
};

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

int LoadDriverApi(CudaDriverApi** api, const char* library) { return LoadTable(api, library, kDriverNames); }

int LoadRuntimeApi(CudaRuntimeApi** api, const char* library) { return LoadTable(api, library, kRuntimeNames); }

void FreeDriverApi(CudaDriverApi** api) { FreeTable(api); }

void FreeRuntimeApi(CudaRuntimeApi** api) { FreeTable(api); }

void LoadCudaOnce() {
  std::call_once(g_once, [] {
    const int driver = LoadDriverApi(&g_driver);
    if (driver != 0) LOG(INFO) << "load cuda result: " << driver;
    const int runtime = driver == 0 ? LoadRuntimeApi(&g_runtime) : -1;
    if (runtime != 0) LOG(INFO) << "load cuda runtime result: " << runtime;
  });
}

CudaDriverApi* GetCudaDriverApi() { return g_driver; }

CudaRuntimeApi* GetCudaRuntimeApi() { return g_runtime; }

}  // namespace zetrender
