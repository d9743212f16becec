/* A CUDA runtime stand-in for the interop calls: resources map and unmap
   by count, copies are recorded, one chosen map call fails. The state
   lives in the fake driver. */
#include <cstddef>

#include "fake_state.h"

extern "C" {
// Defined in the fake driver. Both libraries have to reach the same instance, or the tests would
// read a record these calls never touch.
KorFakeCudaState* kor_fake_cuda_state();

int cudaGraphicsUnregisterResource(void*) { kor_fake_cuda_state()->unregistered++; return 0; }
// The handle is 0x1000 plus the GL texture name, so texture 5 gives 0x1005: never null for small
// names and different for each image. On failure the caller's handle is left untouched.
int cudaGraphicsGLRegisterImage(void** resource, unsigned image, unsigned, unsigned) {
  if (kor_fake_cuda_state()->registerFails) return 999;
  *resource = reinterpret_cast<void*>(static_cast<size_t>(0x1000 + image));
  return 0;
}
int cudaGraphicsMapResources(int count, void**, void*) {
  KorFakeCudaState* s = kor_fake_cuda_state();
  // The count goes up before the comparison, so failMapAt 1 fails the first call and 0 matches
  // none. A failed call leaves `mapped` alone, as nothing was mapped.
  if (++s->mapCalls == s->failMapAt) return 999;
  s->mapped += count;
  return 0;
}
int cudaGraphicsSubResourceGetMappedArray(void** array, void* resource, unsigned, unsigned) {
  *array = resource;
  return 0;
}
int cudaGraphicsResourceGetMappedPointer(void**, size_t*, void*) { return 999; }
int cudaMalloc(void**, size_t) { return 2; }
int cudaMemcpy2DToArray(void*, size_t, size_t, const void* src, size_t spitch, size_t width, size_t height, int kind) {
  KorFakeCudaState* s = kor_fake_cuda_state();
  // The arrays hold the details of the first four copies; later ones are still counted.
  if (s->copies < 4) {
    s->copySource[s->copies] = src;
    s->copyPitch[s->copies] = spitch;
    s->copyWidth[s->copies] = width;
    s->copyRows[s->copies] = height;
    s->copyKind[s->copies] = kind;
  }
  s->copies++;
  return 0;
}
int cudaMemcpy2DFromArray(void*, size_t, void*, size_t, size_t, size_t, size_t, int) { return 999; }
int cudaGraphicsUnmapResources(int count, void**, void*) {
  kor_fake_cuda_state()->mapped -= count;
  return 0;
}
int cudaCreateTextureObject(unsigned long long*, const void*, const void*, const void*) { return 999; }
int cudaDestroyTextureObject(unsigned long long) { return 0; }
int cudaGetDeviceProperties(void*, int) { return 999; }
}
