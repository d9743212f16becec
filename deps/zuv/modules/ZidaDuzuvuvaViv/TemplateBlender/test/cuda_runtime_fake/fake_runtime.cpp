/* A CUDA runtime stand-in with two devices: device 0 of compute capability
   0 (skipped), device 1 a 6 GiB device of capability 7 that can be made
   current. */
#include <cstddef>
#include <cstring>

namespace {
struct PropertiesHead {
  char name[256];
  unsigned char uuid[16];
  char luid[8];
  unsigned int luidDeviceNodeMask;
  size_t totalGlobalMem;
};
}  // namespace

extern "C" {
int cudaGetDeviceCount(int* count) { *count = 2; return 0; }
int cudaGetDeviceProperties(void* properties, int device) {
  auto* head = static_cast<PropertiesHead*>(properties);
  std::strcpy(head->name, device == 1 ? "Fake Seven" : "Fake Zero");
  head->totalGlobalMem = device == 1 ? size_t(6) << 30 : size_t(1) << 30;
  return 0;
}
int cudaDeviceGetAttribute(int* value, int attribute, int device) {
  switch (attribute) {
    case 75: *value = device == 1 ? 7 : 0; return 0;  /* compute capability major */
    case 1: *value = 1024; return 0;                  /* threads per block */
    case 8: *value = 49152; return 0;                 /* shared memory per block */
    default: return 1;
  }
}
int cudaSetDevice(int device) { return device == 1 ? 0 : 101; }
}
