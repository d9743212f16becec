#pragma once

// A frame shown flat on the [-1, 1] x [-1, 1] quad through NormalProgram:
// turned by a fixed angle chosen by the creator, corrected for the frame's
// content rotation and the vertical flip of still images, and blended over
// what is already drawn by its alpha.
//
//   auto plane = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, "PlaneRenderObject");
//   plane->SetPlaneRotation(90 * 0.017453292f);
//   scene->Add(plane);   // Init builds the quad and the pipelines

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "Base/ImageLayout.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/PipelineSetup.h"
#include "RenderObject/TextureRenderObject.h"

namespace zetrender {

// Position (Float3) and texcoord0 (Float2), 20 bytes a vertex.
const Oryol::VertexLayout& PlaneVertexLayout();

// The texture-coordinate matrix that shows a picture turned by +angle
// about its centre (each coordinate turned by -angle about (0.5, 0.5)).
glm::mat4 PlaneRotationTexMatrix(float angle);

// Turns blending on with colour laid over what is drawn by its alpha
// (SrcAlpha, OneMinusSrcAlpha, Add) and the alpha channel by the given
// factors (Add).
void SetAlphaOverBlend(Oryol::BlendState& blend, Oryol::BlendFactor::Code srcAlpha, Oryol::BlendFactor::Code dstAlpha);

// The alpha-blended, depth-tested pipeline base of the flat objects.
Oryol::PipelineSetup PlanePipelineBase(const Oryol::VertexLayout& layout, int sampleCount);

class PlaneRenderObject : public TextureRenderObject {
 public:
  PlaneRenderObject(float width, float height, ImageLayout imageLayout, const std::string& name);
  ~PlaneRenderObject() override;

  // Radians; takes effect on the next draw.
  void SetPlaneRotation(float angle);
  float GetPlaneRotation() const { return rotation_->angle; }
  const glm::mat4& GetPlaneRotationMatrix() const { return rotation_->texMatrix; }

  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;

 private:
  struct Rotation {
    float angle = 0.0f;
    glm::mat4 texMatrix{1.0f};
  };

  // the vertex transform, then the texture-coordinate matrix (VSParam)
  glm::mat4 vertexBlock_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
  float width_;
  float height_;
  ImageLayout imageLayout_;
  std::unique_ptr<Rotation> rotation_;
};

}  // namespace zetrender
