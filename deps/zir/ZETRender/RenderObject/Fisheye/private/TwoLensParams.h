#pragma once

// Checks and values every two-lens object takes from its parameter record.

#include <array>
#include <string>

#include <glm/glm.hpp>

#include "Gfx/GfxTypes.h"
#include "Gfx/PipelineSetup.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// False (and an error line naming `object`) when the grid cannot be indexed
// with 16 bits or the lens model has fewer than two lenses.
bool CheckTwoLensParams(const std::string& object, const FisheyeRenderParams& params);
// The sphere objects' pipeline states: triangles, depth less-or-equal with
// writes, back faces culled, no blending, 16-bit depth, `sampleCount`.
Oryol::PipelineSetup TwoLensSpherePipeline(const Oryol::VertexLayout& layout, int sampleCount);
// The model's seam blend angle in whole degrees, as a float.
float BlendAngleDegrees(const FisheyeModel& model);

// What both panorama objects' vertex stages take of the lens model: the
// two lens rotations (lens model turn x the base turn; the second also a
// half turn about z) and the lens block (polynomial, field of view, blend
// angle and size of lens 0; centre and radius of both lenses; 1.0).
struct StitchLensValues {
  glm::mat4 lens1{1.0f};
  glm::mat4 lens2{1.0f};
  std::array<glm::vec4, 4> block{};
};
StitchLensValues MakeStitchLensValues(const FisheyeModel& model);

// Writes the columns of `m` into block[first .. first + 3].
template <size_t N>
void PutMatrix(std::array<glm::vec4, N>& block, int first, const glm::mat4& m) {
  for (int c = 0; c < 4; c++) block[size_t(first + c)] = m[c];
}

// A vertex-only mesh of `count` per-vertex rotations, a 3x3 matrix each
// (columns in instance0..2), of the given usage.
Oryol::MeshSetup RotationMeshSetup(Oryol::Usage::Code usage, int count);

}  // namespace zetrender
