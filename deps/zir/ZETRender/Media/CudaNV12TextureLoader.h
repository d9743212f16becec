#pragma once

// Texture loader for frames the hardware decoder left in GPU memory
// (AV_PIX_FMT_CUDA over NV12 or P010): two GL textures registered with
// CUDA-GL interop, filled by device-to-device copies of the two planes.
// Without a CUDA driver it declines every sample.

#include <cstdint>
#include <memory>

#include "Media/TextureLoader.h"

struct AVFrame;

namespace zetrender {

// A GL texture (owned) and its CUDA graphics resource (unregistered with
// the handle).
class CudaResBackendTex : public STex {
 public:
  CudaResBackendTex(uint32_t id, int32_t type, int32_t reserved, void* resource)
      : STex(id, type, reserved), resource_(resource) {}
  ~CudaResBackendTex() override;
  void* GetResource() const { return resource_; }

 private:
  void* resource_ = nullptr;
};

// Storage and copy layout of one plane texture; GL enums as numbers.
struct CudaPlaneTexture {
  uint32_t internalFormat;
  uint32_t format;
  uint32_t type;
  int width;
  int height;
  int rowBytes;  // bytes of one copied row
};
struct CudaNV12Textures {
  CudaPlaneTexture luma;
  CudaPlaneTexture chroma;
};
// Textures of a width x height frame whose software format is `swFormat`
// (AV_PIX_FMT_P010LE: 16-bit; anything else: NV12).
CudaNV12Textures CudaNV12TextureLayout(int swFormat, int width, int height);

// Registers a GL 2-D texture with CUDA for write-discard copies: the
// resource, or null when the registration failed ("cudaGraphicsGLRegisterImage
// failed <code>" logged). Needs a current CUDA context.
void* RegisterCudaGLTexture(uint32_t texture);

// Copies the two planes of a CUDA NV12 or P010 frame, device to device, into
// the arrays of the luma and chroma resources, with the frame's context
// current for the copy and the previous one current again afterwards. False
// when a call failed (logged as "<call> failed <code>") or a resource is
// missing; nothing stays mapped either way.
bool CopyCudaFramePlanes(const AVFrame* frame, void* const resources[2]);

class CudaNV12TextureLoader : public TextureLoader {
 public:
  // Binds the CUDA tables (once per process).
  CudaNV12TextureLoader(Oryol::AppContext* context, bool useLoadThread);

  bool CanLoad(const std::shared_ptr<kor::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) override;
  bool IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                              const std::shared_ptr<kor::MediaSample>& sample) override;
  void WaitUploadDone() override;
  bool LoadFrame(const std::shared_ptr<kor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;

  // The texture frame over the two handles, with the sample's size, colour
  // format, colour space and rotation.
  static std::shared_ptr<TextureFrame> MakeFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                                 std::unique_ptr<CudaResBackendTex> luma,
                                                 std::unique_ptr<CudaResBackendTex> chroma, bool useLoadThread);
};

}  // namespace zetrender
