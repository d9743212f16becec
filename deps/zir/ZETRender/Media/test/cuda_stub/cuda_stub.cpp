/* A CUDA driver stand-in for the binder's test: every entry point but
   cuCtxSetLimit, so binding stops there. */
extern "C" {
int cuInit(unsigned flags) { return 0; }
// Succeeds but reports no devices.
int cuDeviceGetCount(int* count) { *count = 0; return 0; }
// From here on the calls fail with 100 and write no outputs. Binding needs only the symbols to
// exist, so the bodies hardly matter.
int cuDeviceGet(int* device, int ordinal) { return 100; }
int cuDeviceGetName(char* name, int len, int device) { return 100; }
int cuDeviceComputeCapability(int* major, int* minor, int device) { return 100; }
int cuCtxCreate_v2(void** ctx, unsigned flags, int device) { return 100; }
int cuCtxPushCurrent_v2(void* ctx) { return 100; }
int cuCtxPopCurrent_v2(void** ctx) { return 100; }
int cuCtxGetCurrent(void** ctx) { return 100; }
int cuCtxSetCurrent(void* ctx) { return 100; }
int cuCtxGetDevice(int* device) { return 100; }
int cuCtxDestroy_v2(void* ctx) { return 100; }
// The parameter types are simplified. With C linkage the exported name carries no types, so a
// lookup by name still finds it.
int cuMemAlloc_v2(void* ptr, unsigned long size) { return 100; }
int cuMemFree_v2(unsigned long ptr) { return 100; }
int cuMemcpy2D_v2(const void* copy) { return 100; }
int cuGetErrorName(int error, const char** text) { return 100; }
int cuGetErrorString(int error, const char** text) { return 100; }
}
