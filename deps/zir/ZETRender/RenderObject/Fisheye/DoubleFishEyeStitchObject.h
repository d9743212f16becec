#pragma once

// One frame of a two-lens camera as a flat equirectangular panorama: a
// grid filling the object's plane, every vertex of which finds the
// direction it shows, turned back by orientation and stabilization, and
// where that direction falls in each lens; the fragments mix the lenses
// across the seam. Both lenses side by side in one frame, or one texture
// per lens (image layout RESPECTIVE_2_IMAGES).
//
//   auto pano = std::make_shared<DoubleFishEyeStitchObject>(params);
//   scene->Add(pano);                           // Init builds grid and pipelines
//   pano->UpdateMediaTextures(frame, timeMs);   // then the scene draws it

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class DoubleFishEyeStitchObject : public FisheyeRenderObject {
 public:
  explicit DoubleFishEyeStitchObject(FisheyeRenderParams params);

  int InitResources() override;
  int RequiredTextureCount() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // The blocks of the program family in use: VSParam (24 vectors: lens
  // rotations, lens values, stabilization, orientation, model-view-
  // projection) and FSParam (mirror, narrowing, blend angle).
  const std::array<glm::vec4, 24>& GetVsParam() const { return vsParam_[Family()]; }
  const glm::vec4& GetFsParam() const { return fsParam_[Family()]; }

 protected:
  // 0 one frame, 1 one texture per lens.
  int Family() const;
  // Writes the lens rotations and values and FSParam of the family.
  void FillLensParams();
  void UploadParams();

  std::array<glm::vec4, 24> vsParam_[2];
  glm::vec4 fsParam_[2] = {glm::vec4(0.0f), glm::vec4(0.0f)};
};

}  // namespace zetrender
