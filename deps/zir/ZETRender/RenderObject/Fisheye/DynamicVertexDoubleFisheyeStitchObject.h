#pragma once

// The two-lens flat panorama with rolling-shutter correction: every grid
// vertex gets the stabilizer's rotation at the moment the sensor read the
// lens row that shows it (the later of its two lenses across the seam),
// recomputed on a new frame or new stabilizer data and handed to the
// vertex stage as a per-vertex matrix. Programs, lens values and the seam
// blend are those of DoubleFishEyeStitchObject; the lower seam always
// narrows. Without stabilization (mode 0, or no sequence stabilizer) the
// vertices keep the identity: the unstabilized panorama.
//
//   auto pano = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(params);
//   pano->SetStabilizer(sequenceStabilizer);  // its sweepTime spreads the rows
//   scene->Add(pano);

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class SequenceStabilizer;

class DynamicVertexDoubleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  explicit DynamicVertexDoubleFisheyeStitchObject(FisheyeRenderParams params);

  int InitResources() override;
  int RequiredTextureCount() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // Recomputes and uploads the per-vertex rotations for the frame at video
  // time `frameTime` (ms); false (rotations kept) when the stabilizer
  // answers a different number of quaternions than it was asked.
  bool UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* stabilizer, double frameTime);
  // The rotations the same update gives panorama directions of another
  // grid for the bound frame (the identity without stabilization); false,
  // as there, when the stabilizer does not answer.
  bool StitchRotationsFor(const std::vector<glm::vec3>& directions, std::vector<glm::mat3>& rotations);
  // What those rotations take of the bound frame, asked of the stabilizer
  // once: UpdateStitchRotations(part, frame, query, ...) then turns any part
  // of a grid as StitchRotationsFor turns it, parts side by side. False
  // without a sequence stabilizer (the identity serves).
  bool StitchFrameFor(StitchFrameTiming& frame, QuaternionQuery& query);

  // VSParam (20 vectors: lens rotations, orientation, lens values,
  // model-view-projection) and FSParam (mirror, narrowing, blend angle) of
  // the program family in use.
  const std::array<glm::vec4, 20>& GetVsParam() const { return vsParam_[Family()]; }
  const glm::vec4& GetFsParam() const { return fsParam_[Family()]; }
  const std::vector<glm::mat3>& GetVertexRotations() const { return vertexRotations_; }
  const std::vector<glm::vec3>& GetVertexDirections() const { return vertexDirections_; }

 private:
  // 0 one frame, 1 one texture per lens.
  int Family() const;
  // The grid, the rotation mesh and the lens rotations.
  void SetupDynamicDoubleFisheyePlane();
  // Identity rotations, uploaded.
  void ResetRotations();
  // The frame centre's rotation and lens values at video time `frameTime`.
  StitchFrameTiming FrameTiming(SequenceStabilizer* stabilizer, double frameTime);
  // The stabilizer's rotation of each direction at its lens row's time.
  bool ComputeRotations(SequenceStabilizer* stabilizer, double frameTime, const std::vector<glm::vec3>& directions,
                        std::vector<glm::mat3>& rotations);
  void UploadRotations();

  std::array<glm::vec4, 20> vsParam_[2];
  glm::vec4 fsParam_[2] = {glm::vec4(0.0f), glm::vec4(0.0f)};
  glm::mat3 firstLensRotation_{1.0f};
  glm::mat3 secondLensRotation_{1.0f};
  std::vector<glm::mat3> vertexRotations_;
  std::vector<glm::vec3> vertexDirections_;
  bool unstabilized_ = false;  // identity rotations are uploaded
  Oryol::Id rotationMesh_;
};

}  // namespace zetrender
