#pragma once

// One input image of the renderer: an engine texture it owns (a still
// image, a converted or rendered result), or the planes of a texture frame
// wrapped as engine textures without copying.
//
//   auto owned = std::make_shared<MediaTexture>(gfx, w, h, textureId, label);
//   auto framed = std::make_shared<MediaTexture>(gfx, w, h, frame, Oryol::Id::InvalidId());
//   framed->GetProgramVariant();   // "NV12", "YUV", "RGB" or "OES"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {
class Gfx;
}

namespace zetrender {

class ColorConverter;
class ColorConverterFactory;
class TextureFrame;

class MediaTexture {
 public:
  // Frame-backed when `texture` is invalid: the frame's planes are wrapped.
  MediaTexture(Oryol::Gfx* gfx, int width, int height, std::shared_ptr<TextureFrame> frame, Oryol::Id texture);
  // An owned engine texture, destroyed with `label`.
  MediaTexture(Oryol::Gfx* gfx, int width, int height, Oryol::Id texture, Oryol::ResourceLabel label);
  ~MediaTexture();
  MediaTexture(const MediaTexture&) = delete;
  MediaTexture& operator=(const MediaTexture&) = delete;

  bool HasLabel() const { return label_ != Oryol::ResourceLabel::Invalid; }
  bool IsFrameBacked() const { return !texture_.IsValid(); }
  Oryol::Id GetTexture() const;
  int GetSubPlaneCount() const { return int(subPlaneTextures_.size()); }
  Oryol::Id GetSubPlaneTexture(int index) const;
  int GetTextureType() const;
  std::string GetProgramVariant() const;
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float rotation) { rotation_ = rotation; }
  bool GetImageSourceFlag() const { return imageSourceFlag_; }
  void SetImageSourceFlag(bool flag) { imageSourceFlag_ = flag; }
  const std::shared_ptr<TextureFrame>& GetTextureFrame() const { return frame_; }
  glm::mat4 GetTextureMatrix() const;
  float GetFormatParam() const;

  // Tells the uploading thread that the frame has been drawn from; the
  // renderer calls it right after drawing or converting from the texture.
  void SignalGpuSync();
  bool NeedsGpuSync() const;
  bool IsCreatedOnCurrentThread() const { return std::this_thread::get_id() == creatorThreadId_; }

  // Whether two media textures can share a pipeline.
  static bool IsCompatible(const std::shared_ptr<MediaTexture>& a, const std::shared_ptr<MediaTexture>& b);

  std::shared_ptr<ColorConverterFactory> CreateConverterFactory() const;
  int SetConverterInput(ColorConverter* converter) const;
  bool IsConverterCompatible(const ColorConverter* converter) const;

  // Names used by the projection objects.
  int GetPlaneCount() const { return GetSubPlaneCount(); }
  Oryol::Id GetSubTexture(int index) const { return GetSubPlaneTexture(index); }
  std::string GetFormatName() const { return GetProgramVariant(); }

 private:
  void WrapFramePlanes();

  Oryol::Gfx* gfx_;
  int32_t width_;
  int32_t height_;
  float rotation_ = 0.0f;
  bool imageSourceFlag_ = false;
  std::shared_ptr<TextureFrame> frame_;
  Oryol::Id texture_;
  Oryol::ResourceLabel label_;
  Oryol::Id planeTexture_;
  std::vector<Oryol::Id> subPlaneTextures_;
  std::thread::id creatorThreadId_;
};

}  // namespace zetrender
