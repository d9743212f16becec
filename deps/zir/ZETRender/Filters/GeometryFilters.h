#pragma once

// Geometric single passes. RoundedRectangleFilter cuts the frame's corners
// to quarter circles of a radius in pixels (cut corners: transparent
// white); Transform3DFilter draws the frame on the quad moved by a 4 x 4
// clip-space matrix, leaving target pixels outside it as the pass began.

#include "Filters/FilterObject.h"

namespace zetrender {

class RoundedRectangleFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  explicit RoundedRectangleFilter(float radius = 10.0f) { params_[0] = radius; }
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  // Takes the viewport's size for the corner tests.
  void Draw(const FilterViewport& viewport) override;

  void SetRadius(float radius) { params_[0] = radius; }
  float GetRadius() const { return params_[0]; }

 protected:
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  float params_[4] = {10.0f, 0, 0, 0};  // FSParams: radius, -, width, height
};

class Transform3DFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }

  // 16 floats, column-major.
  void SetMatrix(const float matrix[16]);
  const float (&GetMatrix() const)[16] { return matrix_; }

 protected:
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  float matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace zetrender
