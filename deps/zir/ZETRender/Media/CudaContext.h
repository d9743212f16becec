#pragma once

// The decoder's CUDA context around CUDA work on the calling thread, and the
// CUDA context behind FFmpeg frames.
//
//   if (PushCudaContext(GetCudaContextOfFrame(frame))) {
//     ...                      // CUDA calls in the decoder's context
//     PopCudaContext();
//   }

struct AVFrame;
struct AVBufferRef;

namespace zetrender {

// Binds the CUDA tables once and makes `context` current (pushed) on this
// thread. False when the driver is not bound or the push fails.
bool PushCudaContext(void* context);
// Pops the current context: true when one was popped; false (and nothing
// done) without a driver.
bool PopCudaContext();
// The CUDA context of an AV_PIX_FMT_CUDA frame (its frames context's
// device); null for any other frame.
void* GetCudaContextOfFrame(const AVFrame* frame);

// An FFmpeg CUDA device over an existing CUDA context (not taken over:
// FFmpeg leaves it alive). 0 with *device set, else FFmpeg's error code.
int CreateCudaDeviceOverContext(void* context, AVBufferRef** device);

// Makes `context` current on this thread for the scope's life when another
// one is current, and the previous one current again at its end.
class CudaContextScope {
 public:
  explicit CudaContextScope(void* context);
  ~CudaContextScope();
  CudaContextScope(const CudaContextScope&) = delete;
  CudaContextScope& operator=(const CudaContextScope&) = delete;

 private:
  void* previous_ = nullptr;
  bool switched_ = false;
};

}  // namespace zetrender
