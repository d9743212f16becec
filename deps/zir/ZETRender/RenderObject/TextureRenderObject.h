#pragma once

// The common base of the projection objects that draw video and photo
// frames: one pipeline per pixel-format key ("RGB", "NV12", "YUV", "OES"),
// made once from the subclass's program descriptors; per frame the
// variant for the frame's textures, with the planes bound to its samplers
// by name; then parameters, draw, and the signal that the frame has been
// consumed.
//
//   class Plane : public TextureRenderObject {
//     int OnSetup() override;            // mesh, SetupPipelineGroup(base)
//     void UpdateParams(Oryol::Camera*, uint8_t frameUpdated) override;
//     void UpdateTextureParams(MediaTexture*) override;
//     std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
//   };
//   object->UpdateMediaTextures(frame, timeMs);   // then the scene draws it

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Render/RenderObject.h"
#include "Gfx/Gfx.h"

namespace zetrender {

class FrameTextureData;
class MediaTexture;

class TextureRenderObject : public Oryol::RenderObjectGroup {
 public:
  explicit TextureRenderObject(const std::string& name);
  ~TextureRenderObject() override;

  // Creates one shader and pipeline per entry of ShaderSetups (in key
  // order); false (and an error line) at the first failure.
  bool SetupPipelineGroup(const Oryol::PipelineSetup& base);
  int OnRender(Oryol::Camera* camera) override;
  // Runs InitResources.
  int OnSetup() override { return InitResources(); }

  virtual int InitResources() { return 0; }
  virtual int RequiredTextureCount() { return 1; }
  virtual std::vector<std::string> TextureNames();
  virtual void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) = 0;
  virtual void Draw();
  // Binds a frame's textures; false (the previous frame stays bound) for
  // textures of different formats or a format without a pipeline.
  virtual bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time);
  virtual std::map<std::string, Oryol::ShaderSetup> ShaderSetups() = 0;
  virtual void UpdateTextureParams(MediaTexture* mediaTexture) = 0;

  std::vector<int> TextureIndices(const std::string& format);
  std::vector<int> TextureIndicesSubPlane(const std::string& format, int subPlane);
  // Binds an extra texture by sampler name at stage 0 (vertex) or 1
  // (fragment) in the variant of the last bound frame.
  bool BindTexture(int stage, const std::string& sampler, const Oryol::Id& texture);

  const std::string& GetTextureFormat() const { return textureFormat_; }
  const Oryol::DrawState& GetDrawState() const { return drawState_; }
  double GetFrameTime() const { return frameTime_; }
  // The time of a frame drawn elsewhere (the stabilizer's rotations follow
  // it); the textures bound stay.
  void SetFrameTime(double time) { frameTime_ = time; }
  const std::map<std::string, Oryol::Id>& GetPipelineGroup() const { return pipelineGroup_; }

 protected:
  // Uploads TexFormatParam (the colour matrix and the chroma offset).
  void UploadTexFormatParam(MediaTexture* mediaTexture, int slot);

  uint8_t frameUpdated_ = 0;
  uint8_t imageSourceFlag_ = 0;
  float textureRotation_ = 0.0f;
  double frameTime_ = 0.0;
  std::string textureFormat_;
  std::vector<std::weak_ptr<MediaTexture>> mediaTextures_;
  Oryol::DrawState drawState_;
  std::map<std::string, Oryol::Id> pipelineGroup_;

 private:
  std::vector<int> Indices(const std::string& format, const std::string& suffix);
};

}  // namespace zetrender
