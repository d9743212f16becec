#pragma once

// One fisheye lens on the inside of a sphere around the viewer; directions
// outside the lens's polar range (lens 1 the cap around +z, any other lens
// the cap around -z) are opaque black.
//
// SingleFisheyeRenderObject builds its sphere once, each vertex carrying
// its direction's coordinate in the lens image; the stabilizer turns the
// whole sphere once a frame. DynamicVertexSingleFisheyeRenderObject uses a
// UV sphere or a built-in icosphere and gives every visible vertex the
// stabilizer's rotation at the moment its image row was read (rolling
// shutter); without stabilization it draws the full mesh unturned.
//
//   FisheyeRenderParams params;  params.fisheyeModel = model;
//   auto sphere = std::make_shared<SingleFisheyeRenderObject>(params, 0, "SingleFisheyeRenderObject");
//   scene->Add(sphere);                          // Init: mesh, pipelines, polar range
//   sphere->UpdateMediaTextures(frame, timeMs);  // then the scene draws it

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class SequenceStabilizer;

class SingleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  SingleFisheyeRenderObject(FisheyeRenderParams params, int32_t lensIndex, const std::string& name);

  int InitResources() override;
  int RequiredTextureCount() override { return 1; }
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  int32_t GetLensIndex() const { return lensIndex_; }
  // x, y: the polar range drawn (radians from +z).
  const glm::vec4& GetFsParam() const { return fsParam_; }
  const glm::mat4& GetVsMatrix() const { return vsParam_[0]; }

 private:
  int32_t lensIndex_;
  glm::mat4 vsParam_[2];  // model-view-projection, texture-coordinate matrix
  glm::vec4 fsParam_{0.0f};
};

class DynamicVertexSingleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeRenderObject(FisheyeRenderParams params, int32_t lensIndex, const std::string& name);

  int InitResources() override;
  int RequiredTextureCount() override { return 1; }
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  void Draw() override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // The icosphere template or the UV sphere, with lens coordinates, the
  // CPU copies and identity rotations; false for a lens or grid the record
  // cannot give.
  bool SetupDynamicSingleFisheyeSphere();
  // Recomputes culling, times and rotations when forced, on new stabilizer
  // data or a changed view; true when the buffers were rewritten.
  bool UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* stabilizer, double frameTime, const glm::mat4& modelView,
                                        Oryol::Camera* camera, bool force);

  int32_t GetLensIndex() const { return lensIndex_; }
  uint32_t GetDrawIndexCount() const { return drawIndexCount_; }
  const glm::vec4& GetFsParam() const { return fsParam_; }
  const std::vector<glm::mat3>& GetVertexRotations() const { return vertexRotations_; }
  const std::vector<glm::vec3>& GetVertexPositions() const { return vertexPositions_; }
  const std::vector<glm::vec2>& GetVertexTexcoords() const { return vertexTexcoords_; }
  const std::vector<uint16_t>& GetTriangles() const { return triangles_; }

 protected:
  // The pipeline group; virtual so that a test can make it fail.
  virtual bool SetupPipelines(const Oryol::PipelineSetup& setup) { return SetupPipelineGroup(setup); }
  // The batched quaternion query; virtual so that a test can shorten it.
  virtual std::vector<glm::quat> QueryQuaternions(SequenceStabilizer* stabilizer, const std::vector<double>& times);

 private:
  // Identity rotations and the full index list, uploaded.
  void ResetToFullMesh();

  glm::mat4 vsParam_{1.0f};
  glm::vec4 fsParam_{0.0f};
  std::vector<glm::mat3> vertexRotations_;
  std::vector<glm::vec2> vertexTexcoords_;
  std::vector<glm::vec3> vertexPositions_;
  std::vector<uint16_t> triangles_;
  int32_t lensIndex_;
  uint32_t drawIndexCount_ = 0;
  bool unstabilized_ = false;  // the full mesh without rotations is uploaded

  CullingView view_;

  Oryol::Id sphereMesh_;
  Oryol::Id rotationMesh_;
};

}  // namespace zetrender
