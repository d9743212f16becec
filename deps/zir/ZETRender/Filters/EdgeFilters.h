#pragma once

// Neighbourhood filters that step one texel: a 4-neighbour sharpen
// (rgb = (1 + 4k) C - k N, alpha kept), and two passes through an owned
// grey filter followed by a Sobel magnitude: dark lines on white
// (SketchFilter) or light edges on black (SobelEdgeFilter).

#include <memory>

#include "Filters/FilterObject.h"

namespace zetrender {

class GrayScaleFilter;

// The texel step of the latest viewport and the strength.
class TexelStepFilter : public FilterObject {
 public:
  void Draw(const FilterViewport& viewport) override;
  // (1 / width, 1 / height) of the latest Draw.
  float StepX() const { return params_[0][0]; }
  float StepY() const { return params_[0][1]; }

 protected:
  void UpdateUniforms() override;

  // VSParam: x, y the step; FSParam: x the strength.
  float params_[2][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}};
};

class SharpenFilter : public TexelStepFilter {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  void SetSharpness(float sharpness) { params_[1][0] = sharpness; }
  float GetSharpness() const { return params_[1][0]; }

 protected:
  Oryol::ShaderSetup MakeShaderSetup() override;
};

// Grey pass into the first target, Sobel pass into the last (null: the
// default framebuffer); the two must differ.
class SobelFilterBase : public TexelStepFilter {
 public:
  SobelFilterBase();
  ~SobelFilterBase() override;
  int GetPassCount() override { return 2; }
  void Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets) override;
  void SetInputTexture(const Oryol::Id& texture) override;
  void UpdateTextures(const std::vector<Oryol::Id>& textures) override;

 protected:
  void InitResources() override;

 private:
  std::unique_ptr<GrayScaleFilter> gray_;
};

class SketchFilter : public SobelFilterBase {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }

 protected:
  Oryol::ShaderSetup MakeShaderSetup() override;
};

class SobelEdgeFilter : public SobelFilterBase {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }

 protected:
  Oryol::ShaderSetup MakeShaderSetup() override;
};

}  // namespace zetrender
