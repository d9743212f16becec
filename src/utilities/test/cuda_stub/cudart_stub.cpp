/* A CUDA runtime stand-in with every entry point the program binds. */
extern "C" {
int cudaGraphicsUnregisterResource(void*) { return 0; }
int cudaGraphicsGLRegisterImage(void**, unsigned, unsigned, unsigned) { return 0; }
int cudaGraphicsMapResources(int, void**, void*) { return 0; }
int cudaGraphicsSubResourceGetMappedArray(void**, void*, unsigned, unsigned) { return 0; }
int cudaGraphicsResourceGetMappedPointer(void**, unsigned long*, void*) { return 0; }
// The one call that reports failure: a zero here would tell the caller it has device memory
// although no pointer was written.
int cudaMalloc(void**, unsigned long) { return 2; }
int cudaMemcpy2DToArray(void*, unsigned long, unsigned long, const void*, unsigned long, unsigned long,
                        unsigned long, int) { return 0; }
int cudaMemcpy2DFromArray(void*, unsigned long, void*, unsigned long, unsigned long, unsigned long,
                          unsigned long, int) { return 0; }
int cudaGraphicsUnmapResources(int, void**, void*) { return 0; }
int cudaCreateTextureObject(unsigned long long*, const void*, const void*, const void*) { return 0; }
int cudaDestroyTextureObject(unsigned long long) { return 0; }
int cudaGetDeviceProperties(void*, int) { return 0; }
}
