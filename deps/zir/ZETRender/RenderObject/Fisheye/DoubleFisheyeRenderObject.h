#pragma once

// The footage of a two-lens fisheye camera on the inside of a sphere, seen
// by a perspective camera at its centre: every vertex carries a coordinate
// into each lens image and the fragments mix the lenses across the seam.
// One frame holding both lenses side by side, or one texture per lens
// (image layout RESPECTIVE_2_IMAGES). The stabilizer turns the whole
// sphere once per frame.
//
//   FisheyeRenderParams params;  params.fisheyeModel = model;
//   auto sphere = std::make_shared<DoubleFisheyeRenderObject>(params);
//   scene->Add(sphere);                         // Init builds mesh and pipelines
//   sphere->UpdateMediaTextures(frame, timeMs); // then the scene draws it

#include <cstdint>
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// What both two-lens sphere objects share: the uniform blocks of either
// program family, the pipeline set-up and the fragment parameters.
class DoubleFisheyeSphereBase : public FisheyeRenderObject {
 public:
  DoubleFisheyeSphereBase(const std::string& name, FisheyeRenderParams params);

  int RequiredTextureCount() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // One frame: narrowing, blackening of rows outside the frame, blend angle.
  // Two textures: narrowing, blend angle.
  const glm::vec4& GetOneFrameFsParam() const { return fsOneFrame_; }
  const glm::vec4& GetTwoTextureFsParam() const { return fsTwoTextures_; }
  const glm::mat4& GetVsParam() const { return vsParam_; }

 protected:
  // The sphere layout: Position 3 floats, TexCoord0 and TexCoord1 2 each.
  static Oryol::VertexLayout SphereLayout();
  // Fills both FSParam blocks from the lens model and image layout.
  void FillFsParams();
  // Triangles, depth less-or-equal with writes, back faces culled, 16-bit
  // depth, the graphics module's sample count.
  Oryol::PipelineSetup BasePipeline(const Oryol::VertexLayout& sphere) const;
  // Uploads VSParam, then the FSParam of the texture count in use.
  void UploadParams();
  // The program family's variants by pixel-format key.
  std::map<std::string, Oryol::ShaderSetup> SetupsOf(const std::string& oneFrame, const std::string& twoTextures);

  glm::mat4 vsParam_{1.0f};
  glm::vec4 fsOneFrame_{0.0f};
  glm::vec4 fsTwoTextures_{0.0f};
};

class DoubleFisheyeRenderObject : public DoubleFisheyeSphereBase {
 public:
  explicit DoubleFisheyeRenderObject(FisheyeRenderParams params);

  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;

  // The stabilizer's rotation of the last frame (identity when off).
  const glm::mat4& GetStabilizationMatrix() const { return stabilizationMatrix_; }

 private:
  glm::mat4 stabilizationMatrix_{1.0f};
};

}  // namespace zetrender
