/*
 * Feeds two geometric filters their uniform blocks and shader setups: the rounded one refreshes
 * its size from the viewport at each Draw, the 3-D one sends the matrix last set.
 */
#include "Filters/GeometryFilters.h"

#include <cstring>

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

KOR_FILTER_NAMES(RoundedRectangleFilter, "RoundedRectangleFilter", "RoundedRectangle")
KOR_FILTER_NAMES(Transform3DFilter, "Transform3DFilter", "Transform3D")

void RoundedRectangleFilter::Draw(const FilterViewport& viewport) {
  // With the default radius and a 40 x 30 viewport the block becomes {10, 0, 40, 30}.
  params_[2] = viewport.width;
  params_[3] = viewport.height;
  FilterObject::Draw(viewport);
}

void RoundedRectangleFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xdcf2f465, params_, sizeof(params_));
}

Oryol::ShaderSetup RoundedRectangleFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return RoundedRectangleProgram(setup);
}

// The size is that of the member, since the parameter is only a pointer; the caller must supply
// all 16 floats.
void Transform3DFilter::SetMatrix(const float matrix[16]) { std::memcpy(matrix_, matrix, sizeof(matrix_)); }

void Transform3DFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x9d16e7c6, matrix_, sizeof(matrix_));
}

Oryol::ShaderSetup Transform3DFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return Transform3DProgram(setup);
}

}  // namespace zetrender
