/*
 * Forwards the module's runtime calls to the CUDA runtime and returns each cudaError_t as a plain
 * int, with 0 for success. Streams arrive as void* and copy directions as CopyKind, and both are
 * turned into CUDA's own types at this boundary.
 */
#include "cumat/private/util_cuda.h"

#include <cuda_runtime_api.h>

namespace zuv {
namespace rt {
namespace {

// A value outside the enum ends in cudaMemcpyDefault, which lets the runtime infer the direction
// from the pointers.
cudaMemcpyKind Kind(CopyKind kind) {
  switch (kind) {
    case CopyKind::kHostToDevice: return cudaMemcpyHostToDevice;
    case CopyKind::kDeviceToHost: return cudaMemcpyDeviceToHost;
    case CopyKind::kDeviceToDevice: return cudaMemcpyDeviceToDevice;
  }
  return cudaMemcpyDefault;
}

}  // namespace

bool Compiled() { return true; }

int MallocPitch(void** ptr, size_t* pitch, size_t widthBytes, size_t rows) {
  return cudaMallocPitch(ptr, pitch, widthBytes, rows);
}
int Malloc(void** ptr, size_t bytes) { return cudaMalloc(ptr, bytes); }
int Free(void* ptr) { return cudaFree(ptr); }
int Memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) { return cudaMemcpy(dst, src, bytes, Kind(kind)); }
int Memcpy2D(void* dst, size_t dstPitch, const void* src, size_t srcPitch, size_t widthBytes, size_t rows,
             CopyKind kind) {
  return cudaMemcpy2D(dst, dstPitch, src, srcPitch, widthBytes, rows, Kind(kind));
}
// Reading also resets the runtime's last error, so a second read does not report the same failure
// again.
int GetLastError() { return cudaGetLastError(); }
int DeviceSynchronize() { return cudaDeviceSynchronize(); }
int StreamCreate(void** stream) {
  cudaStream_t s = nullptr;
  const cudaError_t code = cudaStreamCreate(&s);
  *stream = code == cudaSuccess ? static_cast<void*>(s) : nullptr;
  // On failure the caller's handle is null, which StreamDestroy accepts.
  return code;
}
int StreamDestroy(void* stream) { return stream ? cudaStreamDestroy(static_cast<cudaStream_t>(stream)) : 0; }
int StreamSynchronize(void* stream) { return cudaStreamSynchronize(static_cast<cudaStream_t>(stream)); }
const char* GetErrorString(int code) { return cudaGetErrorString(static_cast<cudaError_t>(code)); }

}  // namespace rt
}  // namespace zuv
