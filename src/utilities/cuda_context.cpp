/*
 * Binds the CUDA driver and runtime tables first, then creates the context through the driver
 * table. Creation stops at the first failing step, and context_ is set only once the context
 * exists, so the destructor needs no other state to know what to undo.
 */
#include "utilities/cuda_context.h"

#include "llog/llog.h"

namespace atelier {
namespace {

// CU_CTX_SCHED_BLOCKING_SYNC: a thread waiting for the device sleeps.
constexpr unsigned kBlockingSync = 4;

}  // namespace

CudaContext::CudaContext() : CudaContext(kor::kCudaDriverLibrary, zetrender::kCudaRuntimeLibrary) {}

CudaContext::CudaContext(const char* driver_library, const char* runtime_library) {
  const int driver = LoadDriverApi(&driver_, driver_library);
  LOG(INFO) << "Load CUDA result: " << driver;
  const int runtime = LoadRuntimeApi(&runtime_, runtime_library);
  LOG(INFO) << "Load CUDA runtime result: " << runtime;
  createContext();
}

// The context goes first, because cuCtxDestroy_v2 is reached through the driver table released
// below.
CudaContext::~CudaContext() {
  if (context_) {
    driver_->cuCtxDestroy_v2(context_);
    context_ = nullptr;
  }
  zetrender::FreeRuntimeApi(&runtime_);
  kor::FreeCudaDriverApi(&driver_);
}

int CudaContext::LoadDriverApi(CudaDriverApi** slot, const char* library) {
  return kor::LoadCudaDriverApi(slot, library);
}

int CudaContext::LoadRuntimeApi(CudaRuntimeApi** slot, const char* library) {
  return zetrender::LoadRuntimeApi(slot, library);
}

void CudaContext::createContext() {
  if (!driver_ || !runtime_) return;
  if (driver_->cuInit(0) != 0) {
    LOG(ERROR) << "Could not initialize the CUDA driver API";
    return;
  }
  kor::CUdevice device = 0;
  if (driver_->cuDeviceGet(&device, 0) != 0) {
    LOG(ERROR) << "Could not get the device number";
    return;
  }
  kor::CUcontext context = nullptr;
  const kor::CUresult result = driver_->cuCtxCreate_v2(&context, kBlockingSync, device);
  if (result != 0) {
    LOG(ERROR) << "create CUDA context failed: " << result;
    return;
  }
  context_ = context;
  kor::CUcontext popped = nullptr;
  // cuCtxCreate_v2 leaves the new context current on the calling thread. Popping it detaches it,
  // so a thread that wants to use it must make it current itself.
  driver_->cuCtxPopCurrent_v2(&popped);
}

}  // namespace atelier
