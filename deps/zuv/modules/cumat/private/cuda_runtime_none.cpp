// The runtime calls of a build without CUDA: every one fails.

#include "cumat/private/util_cuda.h"

namespace zuv {
namespace rt {

bool Compiled() { return false; }

// The address is nulled before failing, so a caller never holds a stray pointer; the pitch keeps
// its old value.
int MallocPitch(void** ptr, size_t* pitch, size_t, size_t) {
  *ptr = nullptr;
  return kCudaNotAvailable;
}
int Malloc(void** ptr, size_t) {
  *ptr = nullptr;
  return kCudaNotAvailable;
}
int Free(void*) { return kCudaNotAvailable; }
int Memcpy(void*, const void*, size_t, CopyKind) { return kCudaNotAvailable; }
int Memcpy2D(void*, size_t, const void*, size_t, size_t, size_t, CopyKind) { return kCudaNotAvailable; }
// Fails even when no call came before, which is how the void launchers of this build become
// visible as failures.
int GetLastError() { return kCudaNotAvailable; }
int DeviceSynchronize() { return kCudaNotAvailable; }
int StreamCreate(void** stream) {
  *stream = nullptr;
  return kCudaNotAvailable;
}
// StreamCreate gives only null here, and destroying null succeeds as in the CUDA build.
int StreamDestroy(void* stream) { return stream ? kCudaNotAvailable : kSuccess; }
int StreamSynchronize(void*) { return kCudaNotAvailable; }
const char* GetErrorString(int code) { return code == 0 ? "no error" : "CUDA is not available"; }

}  // namespace rt
}  // namespace zuv
