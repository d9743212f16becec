#pragma once

// A picture pinned to the panorama at a direction (a sticker, or the logo
// over the nadir). The mesh describes the picture centred on the nadir
// (0, -1, 0); a placement rotation carries the nadir to the sticker's
// direction after the picture is turned about its own centre. Sphere
// models draw a curved patch on the viewing sphere; plane models draw a
// full-frame grid whose program projects every equirectangular output
// direction into the picture.
//
//   StickerInfo info{0.5f, {0, -1, 0}, image, 0.0f, 0, true, 7};
//   auto sticker = std::make_shared<StickerRenderObject>(1.0f, info, 1, "sticker7");
//   scene->Add(sticker);                 // Init: mesh, pipeline, texture
//   sticker->SetPlacement({1, 0, 0});    // takes effect at the next draw

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "Engine/Render/RenderObject.h"
#include "Gfx/Gfx.h"

namespace zetrender {

class ImageAsset;

struct StickerInfo {
  float size = 0.0f;  // radians, width and height
  glm::vec3 direction{0.0f, -1.0f, 0.0f};
  std::shared_ptr<ImageAsset> image;
  float rotation = 0.0f;  // radians, about the picture's centre
  uint8_t mirror = 0;
  bool useShortestArc = false;
  int32_t id = 0;
};

// Position (Float3) and texcoord0 (Float2), 20 bytes a vertex.
const Oryol::VertexLayout& StickerVertexLayout();

// The rotation that carries the nadir (0, -1, 0) onto `direction`: the
// shortest arc (a half turn about +x for the zenith), or the pitch about
// +x then the yaw about +y.
glm::mat4 StickerPlacementRotation(const glm::vec3& direction, bool useShortestArc);

class StickerMesh {
 public:
  virtual ~StickerMesh() = default;
  virtual Oryol::Id CreateShader(Oryol::Gfx* gfx) = 0;
  virtual Oryol::Id CreateMesh(Oryol::Gfx* gfx, float radius, float widthAngle, float heightAngle) = 0;
  virtual void SetupPipeline(Oryol::PipelineSetup& setup) = 0;
  virtual void ApplyUniforms(Oryol::Gfx* gfx, const glm::mat4& mvp, const glm::mat4& rotation) = 0;
  virtual void SetTransform(const glm::mat4&) {}
  virtual void SetMirror(uint8_t flag) = 0;
};

// A 20 x 20 patch of the sphere around the nadir, through NormalProgram.
class SphereStickerMesh : public StickerMesh {
 public:
  Oryol::Id CreateShader(Oryol::Gfx* gfx) override;
  Oryol::Id CreateMesh(Oryol::Gfx* gfx, float radius, float widthAngle, float heightAngle) override;
  void SetupPipeline(Oryol::PipelineSetup& setup) override;
  void ApplyUniforms(Oryol::Gfx* gfx, const glm::mat4& mvp, const glm::mat4& rotation) override;
  void SetMirror(uint8_t flag) override;

 private:
  glm::mat4 vsParam_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
};

// A full-frame 100 x 50 grid through StickerFlattenProgram; T is an extra
// transform of the output directions.
class PlaneStickerMesh : public StickerMesh {
 public:
  Oryol::Id CreateShader(Oryol::Gfx* gfx) override;
  Oryol::Id CreateMesh(Oryol::Gfx* gfx, float radius, float widthAngle, float heightAngle) override;
  void SetupPipeline(Oryol::PipelineSetup&) override {}
  void ApplyUniforms(Oryol::Gfx* gfx, const glm::mat4& mvp, const glm::mat4& rotation) override;
  void SetTransform(const glm::mat4& transform) override { transform_ = transform; }
  void SetMirror(uint8_t flag) override { mirror_ = 0 != flag; }

 private:
  glm::mat4 vsParam_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
  float fsParam_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glm::mat4 transform_{1.0f};
  bool mirror_ = false;
};

class StickerRenderObject : public Oryol::RenderObject {
 public:
  // `meshKind` 1: a sphere patch, anything else: the plane grid.
  StickerRenderObject(float radius, const StickerInfo& info, int32_t meshKind, const std::string& name);
  ~StickerRenderObject() override;

  // A new picture (the same pointer recreates the texture); null keeps the
  // current texture.
  void SetImageResource(const std::shared_ptr<ImageAsset>& image);
  void SetPlacement(const glm::vec3& direction) { info_.direction = direction; }
  void SetRotation(float rotation) { info_.rotation = rotation; }
  void SetMirror(uint8_t mirror);
  // Sphere patches move the node itself; the plane grid turns its output
  // directions.
  void SetTransform(const glm::mat4& m);

  // 0, or -1 when the program cannot be created.
  int InitResources();
  int OnSetup() override { return InitResources(); }
  // -1 without drawing while there is no valid texture.
  int OnRender(Oryol::Camera* camera) override;

  const StickerInfo& GetInfo() const { return info_; }
  const Oryol::DrawState& GetDrawState() const { return drawState_; }
  Oryol::ResourceLabel GetTextureLabel() const { return textureLabel_; }

 private:
  Oryol::DrawState drawState_;
  float radius_;
  StickerInfo info_;
  int32_t meshKind_;
  std::unique_ptr<StickerMesh> mesh_;
  Oryol::ResourceLabel textureLabel_;
};

}  // namespace zetrender
