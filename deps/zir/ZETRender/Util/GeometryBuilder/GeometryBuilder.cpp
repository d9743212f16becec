/*
 * Turns a grid size and a projection into an indexed mesh. Each builder has beginGrid check the
 * size and set up the mesh builder, fills the vertices itself, and leaves the indices to
 * writeTriangles. Both halves rely on the same numbering, row * (columns + 1) + column, so a
 * change to one has to be made in the other. A refused grid ends the builder early with an empty
 * result.
 */
#include "Util/GeometryBuilder/GeometryBuilder.h"

#include <atomic>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Core/Assertion.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

using Oryol::VertexAttr;

constexpr float kPi = 3.14159265358979323846f;

// The caller supplies phi, so one formula serves full and half spheres. On the equator phi = 0
// gives +z and phi = pi / 2 gives -x; at rows 0 and `stacks` a whole row falls on one pole.
glm::vec3 sphereDirection(uint32_t i, uint32_t j, uint32_t slices, uint32_t stacks, float phi) {
  const float theta = kPi * static_cast<float>(i) / static_cast<float>(stacks);
  (void)j;
  (void)slices;
  return glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(theta), std::cos(phi) * std::sin(theta));
}

float fullPhi(uint32_t j, uint32_t slices) { return 2.0f * kPi * static_cast<float>(j) / static_cast<float>(slices); }

glm::mat4 rotationAbout(float degrees, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis);
}

// The appended 1 makes the matrix's third column an offset. The result is not divided by r.z, so
// the transform has to be affine.
glm::vec2 transformUv(const glm::mat3& t, float u, float v) {
  const glm::vec3 r = t * glm::vec3(u, v, 1.0f);
  return glm::vec2(r.x, r.y);
}

// The common frame: counts, layout and one primitive group, begun.
bool beginGrid(Oryol::MeshBuilder& mb, uint32_t columns, uint32_t rows, const Oryol::VertexLayout& layout,
               const char* who) {
  // Zero counts are refused here because the builders later divide by them.
  if (columns == 0 || rows == 0 || !GridFits16BitIndices(columns, rows)) {
    LOG(ERROR) << who << ": a grid of " << columns << " x " << rows
               << " cells does not fit 16-bit indices (at most 65536 vertices)";
    return false;
  }
  mb.Layout = layout;
  mb.NumVertices = (columns + 1) * (rows + 1);
  mb.NumIndices = static_cast<int32_t>(6 * columns * rows);
  mb.IndexType = Oryol::IndexType::Index16;
  mb.PrimitiveGroups.Add(Oryol::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
  return true;
}

enum class Winding { kClosedRing, kSphere, kPlane, kPatch };

// In each cell a is the corner on row i and c the one in the same column of row i + 1. The winding
// picks the diagonal, the facing and how the last column closes.
void writeTriangles(Oryol::MeshBuilder& mb, uint32_t columns, uint32_t rows, Winding winding) {
  uint32_t t = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      const uint32_t a = i * (columns + 1) + j, c = a + columns + 1;
      switch (winding) {
        case Winding::kClosedRing: {
          // The last cell joins back to column 0 and leaves the extra column unused. With 100
          // columns the last cell of row 0 has a = 99, b = 0, c = 200, e = 101. This suits fisheye
          // coordinates, which depend on direction alone and so agree at both ends of a row.
          const bool last = j == columns - 1;
          const uint32_t b = last ? i * (columns + 1) : a + 1;
          const uint32_t e = last ? (i + 1) * (columns + 1) : c + 1;
          mb.Triangle(t++, a, b, c);
          mb.Triangle(t++, b, e, c);
          break;
        }
        case Winding::kSphere:
          // Here the extra column is used: its u is the far edge of the picture while column 0
          // holds the near edge, so joining back to column 0 would squeeze the whole picture,
          // reversed, into the last cell.
          mb.Triangle(t++, a, a + 1, c);
          mb.Triangle(t++, a + 1, c + 1, c);
          break;
        case Winding::kPlane:
          // Counter-clockwise seen from +z.
          mb.Triangle(t++, a, c + 1, c);
          mb.Triangle(t++, a, a + 1, c + 1);
          break;
        case Winding::kPatch:
          // Same diagonal as the plane but the opposite order, which makes the patch
          // counter-clockwise seen from the sphere's centre.
          mb.Triangle(t++, a, c, c + 1);
          mb.Triangle(t++, a, c + 1, a + 1);
          break;
      }
    }
  }
}

}  // namespace

const Oryol::VertexLayout& PositionTexCoordLayout() {
  static const Oryol::VertexLayout layout = [] {
    Oryol::VertexLayout l;
    l.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
    l.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

bool GridFits16BitIndices(uint32_t columns, uint32_t rows) {
  // The sum and product are taken in 64 bits: 65535 x 65535 cells would give 2^32 vertices, which
  // wraps to 0 in 32 bits and would pass. The largest square that fits is 255 x 255, whose last
  // index is 65535.
  return static_cast<uint64_t>(columns + 1ull) * (rows + 1ull) <= 65536ull;
}

MeshAndData BuildDoubleFisheyeSphere(float radius, uint32_t slices, uint32_t stacks,
                                     const Oryol::VertexLayout& layout, const FisheyeModel& model,
                                     const glm::mat4& matrix, ImageLayout imageLayout) {
  o_assert(layout.Contains(VertexAttr::TexCoord0));
  o_assert(layout.Contains(VertexAttr::TexCoord1));
  Oryol::MeshBuilder mb;
  if (!beginGrid(mb, slices, stacks, layout, "BuildDoubleFisheyeSphere")) return MeshAndData();
  const glm::mat4 base = DoubleFisheyeBaseRotation();
  const glm::mat4 lens0 = model.imageModels.at(0).RotateMatrix() * base;
  // The second lens looks the opposite way, so a half turn about z goes between the base rotation
  // and the lens's own.
  const glm::mat4 lens1 = model.imageModels.at(1).RotateMatrix() * rotationAbout(180.0f, glm::vec3(0, 0, 1)) * base;
  // The model's second flag marks a first lens stored mirrored.
  const glm::mat3 t0 = ImageLayout::GetSubImageUvTransform(imageLayout, 0, model.lensFlag2);
  const glm::mat3 t1 = ImageLayout::GetSubImageUvTransform(imageLayout, 1, false);
  for (uint32_t i = 0; i <= stacks; ++i) {
    for (uint32_t j = 0; j <= slices; ++j) {
      const uint32_t n = i * (slices + 1) + j;
      const glm::vec3 d = sphereDirection(i, j, slices, stacks, fullPhi(j, slices));
      // With w = 0 only the rotation and scale of `matrix` act. The turned q is both the stored
      // position and the input of the lens lookup, so picture and sphere turn together.
      const glm::vec4 q = matrix * glm::vec4(radius * d, 0.0f);
      mb.Vertex3(n, VertexAttr::Position, q.x, q.y, q.z);
      const glm::vec4 p0 = lens0 * q, p1 = lens1 * q;
      float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
      model.ProjectToTexture(0, p0.x, p0.y, p0.z, &u0, &v0);
      model.ProjectToTexture(1, p1.x, p1.y, p1.z, &u1, &v1);
      const glm::vec2 uv0 = transformUv(t0, u0, v0), uv1 = transformUv(t1, u1, v1);
      mb.Vertex(n, VertexAttr::TexCoord0, uv0.x, uv0.y);
      mb.Vertex(n, VertexAttr::TexCoord1, uv1.x, uv1.y);
    }
  }
  writeTriangles(mb, slices, stacks, Winding::kClosedRing);
  return mb.Build();
}

MeshAndData BuildSingleFisheyeSphere(float radius, uint32_t slices, uint32_t stacks,
                                     const Oryol::VertexLayout& layout, const FisheyeImageModel& lens,
                                     const glm::mat4& matrix) {
  o_assert(layout.Contains(VertexAttr::TexCoord0));
  Oryol::MeshBuilder mb;
  if (!beginGrid(mb, slices, stacks, layout, "BuildSingleFisheyeSphere")) return MeshAndData();
  // Applied right to left: `matrix` first, then the base rotation, then the lens. As the positions
  // below skip it, turning `matrix` slides the picture over a fixed sphere.
  const glm::mat4 l = lens.RotateMatrix() * DoubleFisheyeBaseRotation() * matrix;
  for (uint32_t i = 0; i <= stacks; ++i) {
    for (uint32_t j = 0; j <= slices; ++j) {
      const uint32_t n = i * (slices + 1) + j;
      const glm::vec3 p = radius * sphereDirection(i, j, slices, stacks, fullPhi(j, slices));
      mb.Vertex3(n, VertexAttr::Position, p.x, p.y, p.z);
      const glm::vec4 q = l * glm::vec4(p, 0.0f);
      float u = 0, v = 0;
      lens.ProjectDirectionToTexture(q.x, q.y, q.z, &u, &v);
      mb.Vertex(n, VertexAttr::TexCoord0, u, v);
    }
  }
  writeTriangles(mb, slices, stacks, Winding::kClosedRing);
  return mb.Build();
}

MeshAndData BuildSphere(float radius, uint32_t slices, uint32_t stacks, const Oryol::VertexLayout& layout,
                        int32_t halfSphereMode, ImageLayout imageLayout, const glm::mat4& matrix) {
  Oryol::MeshBuilder mb;
  if (!beginGrid(mb, slices, stacks, layout, "BuildSphere")) return MeshAndData();
  const glm::mat3 t = ImageLayout::GetUvTransform(imageLayout);
  const bool uv = layout.Contains(VertexAttr::TexCoord0);
  for (uint32_t i = 0; i <= stacks; ++i) {
    for (uint32_t j = 0; j <= slices; ++j) {
      const uint32_t n = i * (slices + 1) + j;
      // Mode 1 spreads the same columns over phi from 90 to 270 degrees, while u still covers its
      // full range; other values give the full turn.
      const float phi = halfSphereMode == 1
                            ? glm::radians(90.0f + 180.0f * static_cast<float>(j) / static_cast<float>(slices))
                            : fullPhi(j, slices);
      // With w = 1 a translation in `matrix` does move this sphere, unlike the fisheye ones.
      const glm::vec4 p = matrix * glm::vec4(radius * sphereDirection(i, j, slices, stacks, phi), 1.0f);
      mb.Vertex3(n, VertexAttr::Position, p.x, p.y, p.z);
      if (uv) {
        const glm::vec2 c = transformUv(t, static_cast<float>(j) / static_cast<float>(slices),
                                        static_cast<float>(i) / static_cast<float>(stacks));
        mb.Vertex(n, VertexAttr::TexCoord0, c.x, c.y);
      }
    }
  }
  writeTriangles(mb, slices, stacks, Winding::kSphere);
  return mb.Build();
}

MeshAndData BuildPlane(uint32_t columns, uint32_t rows, const Oryol::VertexLayout& layout,
                       const glm::mat3& uvTransform) {
  Oryol::MeshBuilder mb;
  if (!beginGrid(mb, columns, rows, layout, "BuildPlane")) return MeshAndData();
  const bool uv = layout.Contains(VertexAttr::TexCoord0);
  for (uint32_t i = 0; i <= rows; ++i) {
    for (uint32_t j = 0; j <= columns; ++j) {
      const uint32_t n = i * (columns + 1) + j;
      const float u = static_cast<float>(j) / static_cast<float>(columns);
      const float v = static_cast<float>(i) / static_cast<float>(rows);
      // Maps 0..1 to -1..1: with 4 columns, column 1 has u = 0.25 and x = -0.5.
      mb.Vertex3(n, VertexAttr::Position, 2.0f * u - 1.0f, 2.0f * v - 1.0f, 0.0f);
      if (uv) {
        const glm::vec2 c = transformUv(uvTransform, u, v);
        mb.Vertex(n, VertexAttr::TexCoord0, c.x, c.y);
      }
    }
  }
  writeTriangles(mb, columns, rows, Winding::kPlane);
  return mb.Build();
}

MeshAndData BuildSpherePatch(float radius, float widthAngle, float heightAngle, uint32_t columns, uint32_t rows,
                             const Oryol::VertexLayout& layout, const glm::mat4& matrix) {
  Oryol::MeshBuilder mb;
  if (!beginGrid(mb, columns, rows, layout, "BuildSpherePatch")) return MeshAndData();
  const float sw = std::sin(widthAngle / 2), sh = std::sin(heightAngle / 2);
  // The corners hold the largest s and t, so testing them covers the patch. At 90 x 90 degrees the
  // sum is 0.5 + 0.5 = 1, the limit.
  if (sw * sw + sh * sh > 1.0f) {
    static std::atomic<bool> warned{false};
    // The atomic exchange lets one caller log even when several threads build patches at once; the
    // mesh is built either way.
    if (!warned.exchange(true))
      LOG(WARNING) << "BuildSpherePatch: a patch of " << widthAngle << " x " << heightAngle
                   << " rad reaches past the sphere; its corners are flattened onto it";
  }
  const bool uv = layout.Contains(VertexAttr::TexCoord0);
  for (uint32_t i = 0; i <= rows; ++i) {
    // Rows and columns are stepped by angle and turned into sines, each on its own, so a row keeps
    // one z before `matrix` and no vertices bunch at a pole. With a width of 90 degrees and 4
    // columns, column 3 lies at 22.5 degrees, s = 0.383.
    const float t = std::sin(static_cast<float>(i) * heightAngle / static_cast<float>(rows) - heightAngle / 2);
    for (uint32_t j = 0; j <= columns; ++j) {
      const float s = std::sin(static_cast<float>(j) * widthAngle / static_cast<float>(columns) - widthAngle / 2);
      // The clamp keeps the root real where s and t leave the unit circle, and also where rounding
      // takes a corner just below 0; such points get k = 0.
      const float k = std::sqrt(std::max(0.0f, 1.0f - s * s - t * t));
      const uint32_t n = i * (columns + 1) + j;
      const glm::vec4 p = matrix * glm::vec4(radius * s, -radius * k, radius * t, 1.0f);
      mb.Vertex3(n, VertexAttr::Position, p.x, p.y, p.z);
      if (uv)
        mb.Vertex(n, VertexAttr::TexCoord0, static_cast<float>(j) / static_cast<float>(columns),
                  static_cast<float>(i) / static_cast<float>(rows));
    }
  }
  writeTriangles(mb, columns, rows, Winding::kPatch);
  return mb.Build();
}

}  // namespace zetrender
