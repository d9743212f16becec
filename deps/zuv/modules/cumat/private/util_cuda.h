#pragma once

// The few CUDA runtime calls of this module, behind plain C++ signatures so
// the host code compiles without the CUDA headers. Results are CUDA error
// codes (0 success). Without a CUDA build every call fails with
// kCudaNotAvailable.

#include <cstddef>

namespace zuv {
namespace rt {

constexpr int kSuccess = 0;
// cudaErrorInvalidValue: an argument refused before any call.
constexpr int kInvalidValue = 1;
// cudaErrorNoDevice; the text is "CUDA is not available" in a build
// without CUDA.
constexpr int kCudaNotAvailable = 100;

enum class CopyKind { kHostToDevice, kDeviceToHost, kDeviceToDevice };

// True when the module was compiled with the CUDA runtime.
bool Compiled();

int MallocPitch(void** ptr, size_t* pitch, size_t widthBytes, size_t rows);
int Malloc(void** ptr, size_t bytes);
int Free(void* ptr);
int Memcpy(void* dst, const void* src, size_t bytes, CopyKind kind);
int Memcpy2D(void* dst, size_t dstPitch, const void* src, size_t srcPitch, size_t widthBytes, size_t rows,
             CopyKind kind);
int GetLastError();
int DeviceSynchronize();
// Streams as opaque handles; a null handle is the default stream.
int StreamCreate(void** stream);
int StreamDestroy(void* stream);
int StreamSynchronize(void* stream);
const char* GetErrorString(int code);

}  // namespace rt
}  // namespace zuv
