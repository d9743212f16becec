#pragma once

// The two-lens sphere with a rotation per vertex: each frame it culls the
// mesh to the view, gives every visible vertex the stabilizer's rotation
// at the moment the sensor read that vertex's image row (rolling-shutter
// correction), blends the two lenses' timings across the seam and uploads
// the rotations and the reduced index list. Without stabilization (mode 0,
// or no sequence stabilizer) it draws the full mesh unturned.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/RollingShutter.h"

namespace zetrender {

class SequenceStabilizer;

class DynamicVertexDoubleFisheyeRenderObject : public DoubleFisheyeSphereBase {
 public:
  explicit DynamicVertexDoubleFisheyeRenderObject(FisheyeRenderParams params);

  int InitResources() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  void Draw() override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;

  // Recomputes culling, times and rotations when forced, on new stabilizer
  // data or a changed view; true when the buffers were rewritten.
  bool UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* stabilizer, double frameTime, const glm::mat4& viewModel,
                                        Oryol::Camera* camera, bool force);

  // The rotations the update gives the mesh points seen along `directions`
  // (the object's frame before its orientation: orientation x R x p = d)
  // for the bound frame, for a processor drawing the view itself: each
  // point found at the frame centre's rotation, its lens rows' times taken
  // there; the identity without stabilization. False when the stabilizer
  // does not answer or the directions cannot be indexed with 16 bits.
  bool ViewRotationsFor(const std::vector<glm::vec3>& directions, std::vector<glm::mat3>& rotations);

  uint32_t GetDrawIndexCount() const { return drawIndexCount_; }
  const std::vector<glm::mat3>& GetVertexRotations() const { return vertexRotations_; }

 private:
  // Identity rotations and the full index list, uploaded.
  void ResetToFullMesh();

  std::vector<glm::mat3> vertexRotations_;
  std::vector<glm::vec3> vertexPositions_;
  std::vector<glm::vec2> vertexTexcoords0_;
  std::vector<glm::vec2> vertexTexcoords1_;
  std::vector<uint16_t> triangles_;
  uint32_t drawIndexCount_ = 0;
  bool unstabilized_ = false;  // the full mesh without rotations is uploaded

  CullingView view_;

  Oryol::Id sphereMesh_;
  Oryol::Id rotationMesh_;
};

}  // namespace zetrender
