#include "Filters/MotionBlurFilter.h"

#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

const std::string& MotionBlurFilter::TypeName() {
  static const std::string name = "MotionBlurFilter";
  return name;
}

const std::string& MotionBlurFilter::DisplayName() {
  static const std::string name = "MotionBlur";
  return name;
}

void MotionBlurFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_, sizeof(params_));
}

Oryol::ShaderSetup MotionBlurFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return MotionBlurProgram(setup);
}

}  // namespace zetrender
