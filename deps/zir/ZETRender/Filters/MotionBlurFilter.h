#pragma once

// Temporal accumulation of sub-frames: mixes the newest sub-frame (input)
// into the image accumulated so far (background) with a weight w:
// w 1 copies the sub-frame, w 0 keeps the background, otherwise
// rgb = background (1 - w) + sub-frame w with the sub-frame's alpha.
// Weights 1, 1/2, ..., 1/n give the mean of n sub-frames.

#include "Filters/FilterObject.h"

namespace zetrender {

class MotionBlurFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  MotionBlurFilter() = default;

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }

  void SetWeight(float weight) { params_[0] = weight; }
  float GetWeight() const { return params_[0]; }
  void SetBackgroundTexture(const Oryol::Id& texture) { drawState_.FSTexture[1] = texture; }

 protected:
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  float params_[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // FSParams: x the weight
};

}  // namespace zetrender
