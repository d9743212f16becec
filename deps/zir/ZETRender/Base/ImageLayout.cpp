/*
 * Builds texture-coordinate matrices by starting from the identity and multiplying each step on
 * the right, so the step written last acts first on (u, v, 1).
 */
#include "Base/ImageLayout.h"

namespace zetrender {
namespace {

// Right-multiplied 2-D affine steps on a column-major 3x3 matrix.
glm::mat3 Scale(const glm::mat3& m, float sx, float sy) {
  glm::mat3 s(1.0f);
  s[0][0] = sx;
  s[1][1] = sy;
  return m * s;
}

glm::mat3 Translate(const glm::mat3& m, float tx, float ty) {
  glm::mat3 t(1.0f);
  t[2][0] = tx;
  t[2][1] = ty;
  return m * t;
}

}  // namespace

glm::mat3 ImageLayout::GetUvTransform(ImageLayout layout) {
  glm::mat3 m(1.0f);
  switch (layout.value()) {
    case LEFT_HALF:
      return Scale(m, 0.5f, 1.0f);
    case RIGHT_HALF:
      // Halves u first, then shifts it: u = 1 gives 0.5 and then 1.
      return Scale(Translate(m, 0.5f, 0.0f), 0.5f, 1.0f);
    case TOP_HALF:
      return Scale(m, 1.0f, 0.5f);
    case BOTTOM_HALF:
      return Scale(Translate(m, 0.0f, 0.5f), 1.0f, 0.5f);
    default:
      return m;
  }
}

glm::mat3 ImageLayout::GetSubImageUvTransform(ImageLayout layout, int index, bool mirror) {
  glm::mat3 m(1.0f);
  if (layout == RESPECTIVE_2_IMAGES) {
    // Index 1 gives u' = 2u - 1, so 0.5 to 1 becomes 0 to 1.
    if (index == 1) m = Translate(m, -1.0f, 0.0f);
    m = Scale(m, 2.0f, 1.0f);
  }
  if (mirror) {
    // Mirroring maps u to 0.5 - u or 1.5 - u before the step above, which keeps each half in
    // place.
    if (index == 0) m = Translate(m, 0.5f, 0.0f);
    if (index == 1) m = Translate(m, 1.5f, 0.0f);
    m = Scale(m, -1.0f, 1.0f);
  }
  return m;
}

}  // namespace zetrender
