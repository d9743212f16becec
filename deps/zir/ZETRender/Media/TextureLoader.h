#pragma once

// Texture loaders copy decoded frames (FFmpeg AVFrames inside media samples)
// into the GL textures of texture frames. Each loader handles a family of
// pixel formats; the video texture tries them in order.
//
//   if (loader->CanLoad(sample)) {
//     auto frame = loader->CreateTextureFrame(sample);
//     loader->LoadFrame(sample, frame, 0);
//     loader->WaitUploadDone();   // before another context samples it
//   }

#include <memory>
#include <vector>

#include "Media/TextureFrame.h"

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace kor {
class MediaSample;
}

namespace zetrender {

class TextureLoader {
 public:
  TextureLoader(Oryol::AppContext* context, bool useLoadThread) : appContext_(context), useLoadThread_(useLoadThread) {}
  virtual ~TextureLoader();

  virtual bool CanLoad(const std::shared_ptr<kor::MediaSample>& sample) = 0;
  virtual std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) = 0;
  // Frames own their textures: nothing to give back unless a loader says so.
  virtual void ReleaseTextureFrame(const std::shared_ptr<TextureFrame>& frame) {}
  virtual bool IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                                      const std::shared_ptr<kor::MediaSample>& sample) = 0;
  virtual void WaitUploadDone() = 0;
  // Uploads the sample into the frame; false (and an error line) when the
  // sample's planes cannot fill it.
  virtual bool LoadFrame(const std::shared_ptr<kor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                         int index) = 0;

  bool UsesLoadThread() const { return useLoadThread_; }
  bool GetLoaderOption() const { return loaderOption_; }
  void SetLoaderOption(bool option) { loaderOption_ = option; }

 protected:
  Oryol::AppContext* appContext_;
  bool useLoadThread_;
  bool loaderOption_ = false;
};

// NV12 and P010: Y (R8 / R16) and interleaved UV (RG8 / RG16).
class Nv12TextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;
  bool CanLoad(const std::shared_ptr<kor::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) override;
  bool IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                              const std::shared_ptr<kor::MediaSample>& sample) override;
  void WaitUploadDone() override;
  bool LoadFrame(const std::shared_ptr<kor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
};

// Planar YUV in 8 or 10 bits: layout 0 4:2:0, 1 4:2:2, 2 4:4:4.
class Yuv420pTextureLoader : public TextureLoader {
 public:
  Yuv420pTextureLoader(Oryol::AppContext* context, bool useLoadThread, int layout)
      : TextureLoader(context, useLoadThread), layout_(layout) {}
  bool CanLoad(const std::shared_ptr<kor::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) override;
  bool IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                              const std::shared_ptr<kor::MediaSample>& sample) override;
  void WaitUploadDone() override;
  bool LoadFrame(const std::shared_ptr<kor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;

 private:
  int32_t layout_;
};

// Packed RGB and RGBA in 8 or 16 bits.
class RgbTextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;
  bool CanLoad(const std::shared_ptr<kor::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) override;
  bool IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                              const std::shared_ptr<kor::MediaSample>& sample) override;
  void WaitUploadDone() override;
  bool LoadFrame(const std::shared_ptr<kor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
};

// The GL loaders in trial order: NV12, planar 4:2:0, 4:2:2, 4:4:4, RGB.
std::vector<std::shared_ptr<TextureLoader>> CreateGLTextureLoaders(Oryol::AppContext* context, bool useLoadThread);

// Unbinds GL_TEXTURE_2D from units 0 to 15, makes unit 0 active and resets
// the engine's cached GL state; the render side calls it after raw GL work.
void ResetTextureBindings(Oryol::Gfx* gfx);

}  // namespace zetrender
