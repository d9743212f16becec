#pragma once

// Frames that already are equirectangular panoramas (longitude across,
// latitude down):
// - EquiSphereRenderObject wraps the frame around a sphere seen from inside;
// - EquiPlaneRenderObject draws a re-oriented copy of the panorama on a flat
//   grid (every output pixel a direction, turned and looked up again);
// - MercatorPlaneRenderObject does the same with Mercator rows over the
//   latitudes up to +-maxVerticalAngle.
//
//   EquiRenderParams params;                  // slices, stacks, layout, ...
//   auto plane = std::make_shared<EquiPlaneRenderObject>(params, "EquiPlaneRenderObject");
//   plane->SetOrientationMatrix(turn);
//   scene->Add(plane);

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// Position (Float3) and texcoord0 (Float2).
const Oryol::VertexLayout& EquiVertexLayout();

// What the three objects share: the grid's 16-bit index check, the
// colour block and a frame refused while there is no mesh.
class EquiGridRenderObject : public EquiRenderObject {
 public:
  EquiGridRenderObject(const EquiRenderParams& params, const std::string& name, int texFormatSlot);
  ~EquiGridRenderObject() override = default;

  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time) override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

 protected:
  // Creates mesh 0 from the builder's result and the pipelines; non-zero
  // (an error line, nothing created) for a grid 16-bit indices cannot hold.
  int CreateGridResources(bool sphere, int cullFace);
  // P V M of the camera and this object.
  glm::mat4 ModelViewProjection(Oryol::Camera* camera);
  // Applies the draw state and uploads VSParam (transform, identity).
  void ApplyVertexBlock(const glm::mat4& transform);

 private:
  int texFormatSlot_;
};

class EquiSphereRenderObject : public EquiGridRenderObject {
 public:
  EquiSphereRenderObject(const EquiRenderParams& params, const std::string& name);
  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
};

class EquiPlaneRenderObject : public EquiGridRenderObject {
 public:
  EquiPlaneRenderObject(const EquiRenderParams& params, const std::string& name);
  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
};

// The largest latitude band the Mercator rows can reach: 89.9 degrees.
constexpr float kMaxMercatorAngle = 1.5690509f;

class MercatorPlaneRenderObject : public EquiGridRenderObject {
 public:
  // A maxVerticalAngle of magnitude kMaxMercatorAngle or more is clamped
  // to it (a warning line): the Mercator scale is infinite at the poles.
  MercatorPlaneRenderObject(const EquiRenderParams& params, const std::string& name);
  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;

  // ln(1 / cos a + tan a) of the (clamped) maxVerticalAngle: the Mercator
  // coordinate of the grid's top row.
  float GetMercatorExtent() const { return mercatorExtent_; }

 private:
  float mercatorExtent_ = 0.0f;
};

}  // namespace zetrender
