#pragma once

// Reads rendered frames through CUDA-GL interop: the RGBA render target is
// converted to NV12 or YUV420P by CUDA kernels straight into a CUDA
// hardware frame (for the encoder), or downloaded into a software frame.
// Init fails without a CUDA driver, so the reader factory takes the next
// reader.
//
//   CudaTextureReader reader;
//   if (0 == reader.Init(context, cudaContext, 1920, 960)) reader.ReadFrame(sample, &pass);

#include <cstdint>
#include <memory>
#include <vector>

#include "Media/TextureReader.h"

struct AVFrame;

namespace zetrender {

class CudaTextureReader : public TextureReader {
 public:
  CudaTextureReader();
  ~CudaTextureReader() override;

  // 0 when ready; -1 without the CUDA tables, without a CUDA context (no
  // GL touched then) or when the set-up fails; FFmpeg's error code when no
  // test frame can be allocated.
  int Init(Oryol::AppContext* context, void* cudaContext, int width, int height);
  int OutputPixelFormat() override;
  std::vector<int> SupportedPixelFormats() override;
  // Blits the pass (flipped, row 0 on top) into the reader's texture and
  // converts it into the sample's frame.
  bool ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) override;

 private:
  struct Resources;

  Oryol::Gfx* gfx() const;
  int SetupResources();
  bool CheckCudaComputeCapability();
  int ResetHwContext(int swFormat);
  bool FillSample(const std::shared_ptr<kor::MediaSample>& sample);
  bool FillRgbaFrame(AVFrame* frame);
  bool FillCudaFrame(AVFrame* frame);
  // Maps the texture's resource and gets its array; unmaps on failure.
  bool MapTexture(void** array);
  void UnmapTexture();

  Oryol::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<Resources> resources_;
  void* cudaContext_ = nullptr;
};

}  // namespace zetrender
