#pragma once

// One fisheye lens flattened into an equirectangular picture: a flat grid
// fills the object's plane and every grid vertex finds the panorama
// direction it shows (longitude across `horizontalSpan`, centred on -z;
// latitude up), turns it back by orientation and stabilization and looks
// it up in the lens. Directions outside the lens's polar range are opaque
// black.
//
// SingleFisheyeStitchObject turns by one stabilizer matrix a frame;
// DynamicVertexSingleFisheyeStitchObject gives every vertex the rotation
// at the moment the sensor read the lens row it shows (rolling shutter),
// recomputed for a new frame or new stabilizer data; identity rotations
// without stabilization.
//
//   auto flat = std::make_shared<SingleFisheyeStitchObject>(params, 6.2831855f, 0, "SingleFisheyeStitchObject");

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class SequenceStabilizer;

// VSParam of both objects: 21 vec4 (see the programs).
using SingleFisheyeStitchVsParam = std::array<glm::vec4, 21>;

class SingleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  SingleFisheyeStitchObject(FisheyeRenderParams params, float horizontalSpan, int32_t lensIndex, const std::string& name);

  int InitResources() override;
  int RequiredTextureCount() override { return 1; }
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  float GetHorizontalSpan() const { return horizontalSpan_; }
  int32_t GetLensIndex() const { return lensIndex_; }
  const SingleFisheyeStitchVsParam& GetVsParam() const { return vsParam_; }
  const glm::vec4& GetFsParam() const { return fsParam_; }

 private:
  float horizontalSpan_;
  int32_t lensIndex_;
  SingleFisheyeStitchVsParam vsParam_;
  glm::vec4 fsParam_{0.0f};
};

class DynamicVertexSingleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeStitchObject(FisheyeRenderParams params, float horizontalSpan, int32_t lensIndex,
                                         const std::string& name);

  int InitResources() override;
  int RequiredTextureCount() override { return 1; }
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // The grid, the rotation mesh and every vertex's panorama direction.
  bool SetupDynamicSingleFisheyePlane();
  // Per-vertex rotations at the rows' capture times; false (nothing
  // uploaded) when the stabilizer does not give every quaternion.
  bool UpdateDynamicSingleFisheyePlane(SequenceStabilizer* stabilizer, double frameTime);

  float GetHorizontalSpan() const { return horizontalSpan_; }
  int32_t GetLensIndex() const { return lensIndex_; }
  const SingleFisheyeStitchVsParam& GetVsParam() const { return vsParam_; }
  const glm::vec4& GetFsParam() const { return fsParam_; }
  const std::vector<glm::mat3>& GetVertexRotations() const { return vertexRotations_; }
  const std::vector<glm::vec3>& GetVertexDirections() const { return vertexDirections_; }
  const glm::mat3& GetLensRotation() const { return lensRotation_; }

 protected:
  // The batched quaternion query; virtual so that a test can shorten it.
  virtual std::vector<glm::quat> QueryQuaternions(SequenceStabilizer* stabilizer, const std::vector<double>& times);

 private:
  void ResetRotations();

  float horizontalSpan_;
  int32_t lensIndex_;
  std::vector<glm::mat3> vertexRotations_;
  glm::mat3 lensRotation_{1.0f};
  std::vector<glm::vec3> vertexDirections_;
  SingleFisheyeStitchVsParam vsParam_;
  glm::vec4 fsParam_{0.0f};
  bool unstabilized_ = false;  // identity rotations are uploaded
  Oryol::Id rotationMesh_;
};

}  // namespace zetrender
