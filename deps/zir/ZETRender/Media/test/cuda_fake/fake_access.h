#pragma once

// The fake CUDA driver's record as a test reaches it: through the driver
// library the program has loaded (LoadCudaOnce first); null when the fake is
// not the library that was loaded.

#include <dlfcn.h>

#include "Media/CudaApi.h"
#include "Media/test/cuda_fake/fake_state.h"

namespace zetrender {
namespace test {

inline KorFakeCudaState* FakeCudaState() {
  LoadCudaOnce();
  void* driver = dlopen(kCudaDriverLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!driver) return nullptr;
  auto state = reinterpret_cast<KorFakeCudaState* (*)()>(dlsym(driver, "kor_fake_cuda_state"));
  dlclose(driver);
  return state ? state() : nullptr;
}

}  // namespace test
}  // namespace zetrender
