#pragma once

// One CUDA context on device 0, over driver and runtime tables bound by
// name at run time. Without a driver (the usual case here) the holder has
// no context and everything is in the log: callers test GetContext().
//
//   auto cuda = std::make_shared<atelier::CudaContext>();
//   if (cuda->GetContext() && settings.GetCudaAccel()) use(cuda->GetContext());

#include "Media/CudaApi.h"

namespace atelier {

using CudaDriverApi = kor::CudaDriverApi;
using CudaRuntimeApi = zetrender::CudaRuntimeApi;

class CudaContext {
 public:
  // Binds the system's driver and runtime libraries and makes the context.
  CudaContext();
  // The same with other library names.
  CudaContext(const char* driver_library, const char* runtime_library);
  // Destroys the context and releases both tables.
  ~CudaContext();

  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;

  // The context, current on no thread, or null.
  kor::CUcontext GetContext() const { return context_; }

  // Bind one table into `slot` (released first): 0, or -1 with the slot
  // null after "Cannot load <name>" on standard error.
  static int LoadDriverApi(CudaDriverApi** slot, const char* library = kor::kCudaDriverLibrary);
  static int LoadRuntimeApi(CudaRuntimeApi** slot, const char* library = zetrender::kCudaRuntimeLibrary);

 private:
  void createContext();

  CudaDriverApi* driver_ = nullptr;
  CudaRuntimeApi* runtime_ = nullptr;
  kor::CUcontext context_ = nullptr;
};

}  // namespace atelier
