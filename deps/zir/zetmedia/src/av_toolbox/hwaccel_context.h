#pragma once

// One reference to a hardware-frames context, shared between the decoder
// that made it and the consumers (texture mapping, the encoder).

#include <memory>

struct AVBufferRef;

namespace kor {

class HwaccelContext {
 public:
  // Takes a reference of its own on `frames_ctx`.
  explicit HwaccelContext(AVBufferRef* frames_ctx);
  ~HwaccelContext();
  HwaccelContext(const HwaccelContext&) = delete;
  HwaccelContext& operator=(const HwaccelContext&) = delete;

  AVBufferRef* GetFramesContext() const { return frames_ctx_; }

 private:
  AVBufferRef* frames_ctx_ = nullptr;
};

}  // namespace kor
