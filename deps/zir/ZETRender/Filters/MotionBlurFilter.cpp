/*
 * Sends the mixing weight to the fragment shader; it starts at 0, which keeps the background, so
 * callers set it before drawing.
 */
#include "Filters/MotionBlurFilter.h"

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

KOR_FILTER_NAMES(MotionBlurFilter, "MotionBlurFilter", "MotionBlur")

void MotionBlurFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_, sizeof(params_));
}

Oryol::ShaderSetup MotionBlurFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return MotionBlurProgram(setup);
}

}  // namespace zetrender
