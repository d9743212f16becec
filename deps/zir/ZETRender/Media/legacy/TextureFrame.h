#pragma once

// The plug-in's texture frames: one to three native GL textures of a decoded
// sample, wrapped as engine textures under one resource label. YUV frames
// become RGB frames on the GPU before any model draws them.

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Resource/Id.h"
#include "Util/GPUSyncEvent.h"

namespace Oryol {
class Gfx;
}

namespace zetrender {

class ColorConverter;
class ColorConverterFactory;

namespace legacy {

// Frame format codes.
enum FrameFormat : int {
  kNv12 = 0,
  kNv12Full = 1,
  kYuv420p = 2,
  kYuv420pFull = 3,
  kP010 = 4,
  kP010Full = 5,
  kYuv420p10 = 6,
  kYuv420p10Full = 7,
  kRgb = 8,
  kRgba = 9,
};

class TextureFrame {
 public:
  TextureFrame(int width, int height, int loaderThreadFlag);
  virtual ~TextureFrame();
  TextureFrame(const TextureFrame&) = delete;
  TextureFrame& operator=(const TextureFrame&) = delete;

  virtual bool IsRgbTexture() const = 0;
  virtual std::vector<uint32_t> GetNativeTextures() const = 0;
  virtual int GetPixelFormat() const = 0;
  // 1 BT.709, 2 any other YUV matrix, 0 RGB.
  virtual int GetColorMatrix() const = 0;
  virtual bool IsRectangleTexture() const { return false; }
  virtual bool IsTenBitSource() const { return false; }
  virtual bool IsTextureLabelCreated() const = 0;
  virtual void CreateTextureLabel(Oryol::Gfx* gfx) = 0;
  virtual void ReleaseTextureLabel() = 0;
  virtual Oryol::Id GetTexture() const = 0;
  virtual std::shared_ptr<ColorConverterFactory> GetConverterFactory() const { return nullptr; }
  // 0 when the converter took the planes, -1 otherwise.
  virtual int ConfigConverter(ColorConverter* converter) { return -1; }

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetLoaderThreadFlag() const { return loaderThreadFlag_; }
  double GetRotation() const { return rotation_; }
  void SetRotation(double rotation) { rotation_ = rotation; }
  bool GetFlip() const { return flip_; }
  void SetFlip(bool flip) { flip_ = flip; }

  // Makes the calling thread the frame's render thread.
  void SetGfx(Oryol::Gfx* gfx);
  // The facade; ends the process when unset or called off the render thread.
  Oryol::Gfx* gfx() const;
  bool HasGfx() const { return gfx_ != nullptr; }

  void SignalConsumed() { consumed_.Signal(); }
  bool IsConsumedOnCurrentThread() const { return consumed_.IsSignalThread(); }
  // Waits up to 200 ms for the drawing side.
  bool WaitConsumed() { return consumed_.ConsumeSignal(kConsumeWaitMs); }

  static const int kConsumeWaitMs = 200;

 protected:
  // Deletes owned native textures, after the drawing side is done with them.
  void DeleteNativeTextures(const std::vector<uint32_t>& names);

 private:
  std::thread::id renderThreadId_;
  Oryol::Gfx* gfx_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int loaderThreadFlag_ = 0;
  double rotation_ = 0.0;
  bool flip_ = false;
  GPUSyncEvent consumed_{true};
};

// An RGB or RGBA frame around one engine texture.
class RgbTextureFrame : public TextureFrame {
 public:
  RgbTextureFrame(int width, int height, int loaderThreadFlag, bool hasAlpha);
  // Wraps an existing engine texture of gfx; the calling thread renders.
  RgbTextureFrame(Oryol::Gfx* gfx, int label, Oryol::Id texture, int width, int height, int loaderThreadFlag,
                  bool hasAlpha);
  ~RgbTextureFrame() override;

  bool IsRgbTexture() const override { return true; }
  std::vector<uint32_t> GetNativeTextures() const override { return {}; }
  int GetPixelFormat() const override { return hasAlpha_ ? kRgba : kRgb; }
  int GetColorMatrix() const override { return 0; }
  bool IsTextureLabelCreated() const override { return label_ != -1; }
  void CreateTextureLabel(Oryol::Gfx* gfx) override;
  void ReleaseTextureLabel() override;
  Oryol::Id GetTexture() const override { return texture_; }
  bool HasAlpha() const { return hasAlpha_; }
  // The pass that drew a converted frame (read-back), invalid otherwise.
  Oryol::Id GetPass() const { return pass_; }
  void SetPass(Oryol::Id pass) { pass_ = pass; }

 protected:
  int label_ = -1;
  Oryol::Id texture_;
  Oryol::Id pass_;
  bool hasAlpha_ = false;
};

// An RGB frame that also holds its native texture.
class OpenGLRgbTextureFrame : public RgbTextureFrame {
 public:
  OpenGLRgbTextureFrame(uint32_t nativeTexture, bool owns, int width, int height, int loaderThreadFlag,
                        bool hasAlpha);
  ~OpenGLRgbTextureFrame() override;

  std::vector<uint32_t> GetNativeTextures() const override { return {native_}; }
  void CreateTextureLabel(Oryol::Gfx* gfx) override;

 private:
  uint32_t native_ = 0;
  bool owns_ = false;
};

// YUV frames: NV12 (luma, interleaved chroma) or planar 4:2:0.
class OpenGLYuvTextureFrame : public TextureFrame {
 public:
  ~OpenGLYuvTextureFrame() override;

  bool IsRgbTexture() const override { return false; }
  std::vector<uint32_t> GetNativeTextures() const override { return natives_; }
  int GetColorMatrix() const override { return colorMatrix_; }
  bool IsRectangleTexture() const override;
  bool IsTenBitSource() const override { return tenBitSource_; }
  bool IsTextureLabelCreated() const override { return label_ != -1; }
  void CreateTextureLabel(Oryol::Gfx* gfx) override;
  void ReleaseTextureLabel() override;
  Oryol::Id GetTexture() const override { return planes_.empty() ? Oryol::Id() : planes_[0]; }
  std::shared_ptr<ColorConverterFactory> GetConverterFactory() const override;
  int ConfigConverter(ColorConverter* converter) override;

  bool IsFullRange() const { return fullRange_; }
  int GetBitDepth() const { return bitDepth_; }
  uint32_t GetTarget() const { return target_; }
  const std::vector<Oryol::Id>& GetPlaneTextures() const { return planes_; }

 protected:
  OpenGLYuvTextureFrame(std::vector<uint32_t> natives, bool owns, int width, int height, int loaderThreadFlag,
                        uint32_t target, bool fullRange, int colorMatrix, int bitDepth, bool tenBitSource);
  bool IsSemiPlanar() const { return natives_.size() == 2; }

 private:
  int label_ = -1;
  std::vector<Oryol::Id> planes_;
  std::vector<uint32_t> natives_;
  bool owns_ = false;
  uint32_t target_ = 0;
  bool fullRange_ = false;
  int colorMatrix_ = 2;
  int bitDepth_ = 8;
  bool tenBitSource_ = false;
};

class OpenGLNv12TextureFrame : public OpenGLYuvTextureFrame {
 public:
  OpenGLNv12TextureFrame(std::vector<uint32_t> natives, bool owns, int width, int height, int loaderThreadFlag,
                         uint32_t target, bool fullRange, int colorMatrix, int bitDepth, bool tenBitSource);
  int GetPixelFormat() const override;
};

// NV12 planes registered with CUDA: a hardware-decoded frame reaches them
// by device-to-device copies (CopyCudaFramePlanes). Always 2-D, never a
// ten-bit source; an empty resource (registration failed) never uploads.
class CudaGLNv12TextureFrame : public OpenGLNv12TextureFrame {
 public:
  // resources: luma, chroma.
  CudaGLNv12TextureFrame(std::vector<void*> resources, std::vector<uint32_t> natives, bool owns, int width,
                         int height, int loaderThreadFlag, bool fullRange, int colorMatrix, int bitDepth);
  // Unregisters both resources before the textures go.
  ~CudaGLNv12TextureFrame() override;

  const std::vector<void*>& GetResources() const { return resources_; }

 private:
  std::vector<void*> resources_;
};

class OpenGLYuv420pTextureFrame : public OpenGLYuvTextureFrame {
 public:
  OpenGLYuv420pTextureFrame(std::vector<uint32_t> natives, bool owns, int width, int height, int loaderThreadFlag,
                            bool fullRange, int colorMatrix, int bitDepth, bool tenBitSource);
  int GetPixelFormat() const override;
};

// Reads every pending GL error, logs each one ("after <name>() glError
// (0x...)"); true when there was one.
bool CheckGlError(const char* name);

// A 4 x 4 RGBA texture without contents, owned by the frame: what a model
// gets in place of the frames it lacks.
std::shared_ptr<OpenGLRgbTextureFrame> MakeInvalidRgbaFrame();
// A 4 x 4 all-zero RGBA engine texture under its own label.
std::shared_ptr<RgbTextureFrame> MakeEmptyRgbaFrame(Oryol::Gfx* gfx);

}  // namespace legacy
}  // namespace zetrender
