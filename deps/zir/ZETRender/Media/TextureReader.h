#pragma once

// Texture readers copy a rendered image out of the GPU into the decoded
// frame of a media sample, first row on top, in the pixel format of that
// frame.
//
//   OryolTextureReader reader;
//   reader.Init(context, width, height);
//   reader.ReadFrame(sample, &pass);      // sample's frame: NV12, YUV420P, ...

#include <cstdint>
#include <memory>
#include <vector>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

struct AVFrame;

namespace kor {
class MediaSample;
}

namespace zetrender {

struct ReadbackTarget;

// Whether a reader of width x height may fill the frame: refuses (false,
// error line) a frame of another size.
bool FrameFitsReader(const AVFrame* frame, int width, int height);

class TextureReader {
 public:
  // Pixel format of the frames the reader makes by itself.
  virtual int OutputPixelFormat() = 0;
  // The formats ReadFrame can fill, in order of preference.
  virtual std::vector<int> SupportedPixelFormats() = 0;
  // Fills the sample's frame from the pass (the default framebuffer when
  // null); false when the frame cannot be filled.
  virtual bool ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) = 0;
  virtual ~TextureReader();
};

// Engine read-back: blit with a vertical flip, read RGBA, convert with
// libyuv (BT.601). Works everywhere.
class OryolTextureReader : public TextureReader {
 public:
  OryolTextureReader();
  ~OryolTextureReader() override;

  // Creates the read-back target on the render thread; 0.
  int Init(Oryol::AppContext* context, int width, int height);
  int OutputPixelFormat() override;
  std::vector<int> SupportedPixelFormats() override;
  bool ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) override;

 private:

  Oryol::Gfx* gfx() const;
  void FreeResources();

  Oryol::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<ReadbackTarget> resources_;
};

// Platform readers that do not exist on this desktop system: Init answers
// -2 so the next reader is tried.
class PixelBufferTextureReader : public TextureReader {
 public:
  int Init(Oryol::AppContext* context, int width, int height);
  int OutputPixelFormat() override;
  std::vector<int> SupportedPixelFormats() override;
  bool ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) override { return false; }

 private:
  Oryol::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<uint8_t> platform_;
};

class AndroidTextureReader : public TextureReader {
 public:
  AndroidTextureReader();
  int Init(Oryol::AppContext* context, int width, int height);
  int OutputPixelFormat() override;
  std::vector<int> SupportedPixelFormats() override;
  bool ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) override { return false; }

 private:
  struct Platform {};
  std::unique_ptr<Platform> platform_;
  Oryol::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace zetrender
