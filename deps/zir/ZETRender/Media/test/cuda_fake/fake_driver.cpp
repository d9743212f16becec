/* A CUDA driver stand-in with every entry point the render library binds:
   contexts are plain pointers on one stack, one device of the configured
   compute capability. */
#include <cstddef>
#include <cstdint>

#include "fake_state.h"

namespace {
// Starts with no current context, an empty stack and major version 7. The fields left out of the
// initialiser are zero, so no registration or map call fails until a test asks for it.
KorFakeCudaState g_state = {nullptr, 0, 7};
void* g_stack[16];
}  // namespace

extern "C" {
KorFakeCudaState* kor_fake_cuda_state() { return &g_state; }
int cuInit(unsigned) { return 0; }
int cuDeviceGetCount(int* count) { *count = 1; return 0; }
int cuDeviceGet(int* device, int) { *device = 0; return 0; }
int cuDeviceGetName(char* name, int len, int) { if (len > 0) name[0] = 0; return 0; }
int cuDeviceComputeCapability(int* major, int* minor, int) { *major = g_state.computeMajor; *minor = 5; return 0; }
// The handle is the address of the state record, which gives callers a non-null pointer; creating
// does not make it current.
int cuCtxCreate_v2(void** ctx, unsigned, int) { *ctx = &g_state; return 0; }
int cuCtxSetLimit(int, size_t) { return 0; }
int cuCtxPushCurrent_v2(void* ctx) {
  if (g_state.pushed >= 16) return 1;
  // The slot keeps the previous context, not the new one. With A current, pushing B stores A and
  // makes B current; popping hands back B and makes A current again.
  g_stack[g_state.pushed++] = g_state.current;
  g_state.current = ctx;
  return 0;
}
int cuCtxPopCurrent_v2(void** ctx) {
  if (g_state.pushed == 0) return 201; /* no current context */
  if (ctx) *ctx = g_state.current;
  g_state.current = g_stack[--g_state.pushed];
  return 0;
}
int cuCtxGetCurrent(void** ctx) { *ctx = g_state.current; return 0; }
int cuCtxSetCurrent(void* ctx) { g_state.current = ctx; return 0; }
int cuCtxGetDevice(int* device) { *device = 0; return g_state.current ? 0 : 201; }
int cuCtxDestroy_v2(void*) { return 0; }
// Allocation always fails and leaves the pointer unwritten.
int cuMemAlloc_v2(uintptr_t*, size_t) { return 2; }
int cuMemFree_v2(uintptr_t) { return 0; }
int cuMemcpy2D_v2(const void*) { return 1; }
int cuGetErrorName(int, const char** text) { *text = "CUDA_ERROR_FAKE"; return 0; }
int cuGetErrorString(int, const char** text) { *text = "fake"; return 0; }
}
