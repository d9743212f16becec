/* A CUDA driver stand-in, one library per case (ATELIER_STUB_CASE):
   0 works (a fake context, current after creation as with CUDA), 1 lacks
   cuCtxGetDevice and cuCtxDestroy_v2, 2 fails cuInit, 3 fails
   cuCtxCreate_v2. stub_destroyed counts destroyed contexts. */
extern "C" {
static int g_context_storage;
static void* g_current = 0;
int stub_destroyed = 0;

int cuInit(unsigned flags) { return ATELIER_STUB_CASE == 2 ? 3 : 0; }
int cuDeviceGetCount(int* count) { *count = 1; return 0; }
int cuDeviceGet(int* device, int ordinal) { *device = ordinal; return 0; }
int cuDeviceGetName(char* name, int len, int device) { return 0; }
int cuDeviceComputeCapability(int* major, int* minor, int device) { return 0; }
int cuCtxCreate_v2(void** ctx, unsigned flags, int device) {
  if (ATELIER_STUB_CASE == 3) return 2;
  if (flags != 4 || device != 0) return 1;
  *ctx = g_current = &g_context_storage;
  return 0;
}
int cuCtxSetLimit(int limit, unsigned long value) { return 0; }
int cuCtxPushCurrent_v2(void* ctx) { g_current = ctx; return 0; }
int cuCtxPopCurrent_v2(void** ctx) { if (ctx) *ctx = g_current; g_current = 0; return 0; }
int cuCtxGetCurrent(void** ctx) { *ctx = g_current; return 0; }
int cuCtxSetCurrent(void* ctx) { g_current = ctx; return 0; }
#if ATELIER_STUB_CASE != 1
int cuCtxGetDevice(int* device) { *device = 0; return 0; }
int cuCtxDestroy_v2(void* ctx) { ++stub_destroyed; if (g_current == ctx) g_current = 0; return 0; }
#endif
int cuMemAlloc_v2(void* ptr, unsigned long size) { return 2; }
int cuMemFree_v2(unsigned long ptr) { return 0; }
int cuMemcpy2D_v2(const void* copy) { return 0; }
int cuGetErrorName(int error, const char** text) { return 0; }
int cuGetErrorString(int error, const char** text) { return 0; }
}
