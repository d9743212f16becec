// The grid meshes: counts, winding, refusals, and vertex values against a
// double-precision evaluation of the grids.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Util/GeometryBuilder/GeometryBuilder.h"

namespace {

using Oryol::VertexAttr;
using Oryol::VertexFormat;
using zetrender::ImageLayout;

// The tests index floats by this order: 0 to 2 position, 3 and 4 the first texture coordinate, 5
// and 6 the second when asked for.
Oryol::VertexLayout positionsAndUv(bool second = false) {
  Oryol::VertexLayout l;
  l.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  if (second) l.Add(VertexAttr::TexCoord1, VertexFormat::Float2);
  return l;
}

Oryol::VertexLayout positionsOnly() {
  Oryol::VertexLayout l;
  l.Add(VertexAttr::Position, VertexFormat::Float3);
  return l;
}

struct Mesh {
  int floatsPerVertex = 0;
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  // Points into `vertices`, so it is valid only while this Mesh lives and the vector is not
  // resized.
  const float* vertex(int n) const { return vertices.data() + n * floatsPerVertex; }
};

// Copies a built mesh into plain vectors so tests can index it. Dividing the byte size by 4 holds
// because the layouts used here contain float formats only.
Mesh read(const zetrender::MeshAndData& m) {
  Mesh out;
  const Oryol::MeshSetup& s = m.Setup;
  out.floatsPerVertex = s.Layout.ByteSize() / 4;
  const uint8_t* data = m.Data.Empty() ? nullptr : m.Data.Data();
  // A refused grid carries no data and comes back with both vectors empty.
  if (!data) return out;
  out.vertices.resize(static_cast<size_t>(s.NumVertices) * out.floatsPerVertex);
  std::memcpy(out.vertices.data(), data + s.VertexDataOffset, out.vertices.size() * 4);
  out.indices.resize(s.NumIndices);
  std::memcpy(out.indices.data(), data + s.IndexDataOffset, out.indices.size() * 2);
  return out;
}

// Two circles side by side in a 3840 x 1920 picture, centred at x = 960 and x = 2880, the second
// rolled by half a turn. The centres are what the projection test expects at a quarter and three
// quarters of the width.
zetrender::FisheyeModel twoLenses() {
  std::vector<zetrender::FisheyeImageModel> lenses;
  for (int i = 0; i < 2; ++i) {
    auto lens = zetrender::FisheyeImageModel::FromLensType(13);
    lens.centerX = 960.0f + 1920.0f * i;
    lens.centerY = 960.0f;
    lens.radius = 940.0f;
    lens.width = 3840;
    lens.height = 1920;
    lens.pitch = 0.0f;
    lens.roll = i == 0 ? 0.0f : 180.0f;
    lenses.push_back(lens);
  }
  return zetrender::FisheyeModel(lenses, 0, (3 << 8) | 13);
}

TEST(GeometryBuilder, GridCountsAndTheFisheyeRing) {
  const auto sphere = zetrender::BuildSphere(1.0f, 100, 50, positionsAndUv(), 0, ImageLayout::HORIZONTAL_MERGED,
                                             glm::mat4(1.0f));
  // 101 x 51 vertices, and 6 indices for each of the 100 x 50 cells.
  EXPECT_EQ(sphere.Setup.NumVertices, 5151);
  EXPECT_EQ(sphere.Setup.NumIndices, 30000);
  EXPECT_EQ(sphere.Setup.IndicesType, Oryol::IndexType::Index16);

  const Mesh fisheye = read(zetrender::BuildDoubleFisheyeSphere(1.0f, 100, 50, positionsAndUv(true), twoLenses(),
                                                                glm::mat4(1.0f), ImageLayout::HORIZONTAL_MERGED));
  ASSERT_EQ(fisheye.indices.size(), 30000u);
  std::vector<bool> used(5151, false);
  for (uint16_t i : fisheye.indices) used[i] = true;
  int referenced = 0;
  for (int n = 0; n < 5151; ++n) {
    referenced += used[n];
    if (n % 101 == 100) EXPECT_FALSE(used[n]) << n;  // the extra column closes on column 0
  }
  // 5151 vertices less one unused closing vertex in each of the 51 rows.
  EXPECT_EQ(referenced, 5100);
}

TEST(GeometryBuilder, OneCellPlane) {
  // glm takes matrices column by column, so the last three numbers are the offset column.
  const glm::mat3 t(0.5f, 0, 0, 0, 1, 0, 0.5f, 0, 1);  // u' = 0.5 u + 0.5
  const Mesh m = read(zetrender::BuildPlane(1, 1, positionsAndUv(), t));
  ASSERT_EQ(m.vertices.size(), 20u);
  const float expected[4][5] = {{-1, -1, 0, 0.5f, 0}, {1, -1, 0, 1, 0}, {-1, 1, 0, 0.5f, 1}, {1, 1, 0, 1, 1}};
  for (int n = 0; n < 4; ++n)
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(m.vertex(n)[k], expected[n][k]) << n << " " << k;
  // With one cell a = 0 and c = 2, so the plane winding gives (a, c + 1, c) and (a, a + 1, c + 1).
  EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 3, 2, 0, 1, 3}));
}

// Recomputes each vertex from the grid formula in double precision, under a matrix with both
// rotation and translation, so a lost translation or a swapped axis shows up as a difference.
TEST(GeometryBuilder, SphereAndPatchVerticesFollowTheGridInDoublePrecision) {
  const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.2f, 0.3f)), 0.7f,
                                  glm::vec3(0.3f, 1.0f, 0.2f));
  for (int half : {0, 1}) {
    const Mesh s = read(zetrender::BuildSphere(2.0f, 12, 6, positionsAndUv(), half, ImageLayout::RIGHT_HALF, m));
    for (int i = 0; i <= 6; ++i)
      for (int j = 0; j <= 12; ++j) {
        const double theta = M_PI * i / 6;
        const double phi = half == 1 ? (90.0 + 180.0 * j / 12) * M_PI / 180 : 2 * M_PI * j / 12;
        const glm::dvec4 p = glm::dmat4(m) * glm::dvec4(-2 * std::sin(phi) * std::sin(theta), 2 * std::cos(theta),
                                                          2 * std::cos(phi) * std::sin(theta), 1.0);
        // 12 slices make rows of 13 vertices.
        const float* v = s.vertex(i * 13 + j);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], p[k], 1e-5) << half << " " << i << " " << j;
        // Column 6 of 12, for example, has to land on u = 0.75.
        EXPECT_NEAR(v[3], 0.5 * j / 12 + 0.5, 1e-6);  // right half of the texture
        EXPECT_NEAR(v[4], double(i) / 6, 1e-6);
      }
  }
  // Half-sphere mode with two slices: -x, -z, +x on the equator.
  const Mesh h = read(zetrender::BuildSphere(1.0f, 2, 2, positionsOnly(), 1, ImageLayout::HORIZONTAL_MERGED,
                                             glm::mat4(1.0f)));
  ASSERT_EQ(h.floatsPerVertex, 3);
  const float equator[3][3] = {{-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  // Vertices 3 to 5 are the middle one of three rows, where theta is 90 degrees.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(h.vertex(3 + j)[k], equator[j][k], 1e-6) << j;

  // A 90 x 90 degree patch has its corners on the equator.
  const float q = static_cast<float>(M_PI / 2);
  // 5 x 5 vertices: the corners are 0, 4, 20 and 24, the centre 12. At a corner s and t are both
  // sin 45 degrees, so s^2 + t^2 = 1 and nothing is left for y.
  const Mesh p = read(zetrender::BuildSpherePatch(1.0f, q, q, 4, 4, positionsAndUv(), glm::mat4(1.0f)));
  // (k is the root of 1 - s^2 - t^2 near 0: single precision leaves ~2e-4.)
  for (int n : {0, 4, 20, 24}) EXPECT_NEAR(p.vertex(n)[1], 0.0, 5e-4) << n;
  EXPECT_NEAR(p.vertex(12)[1], -1.0, 1e-6);  // centre on -y
  EXPECT_FLOAT_EQ(p.vertex(24)[3], 1.0f);
  EXPECT_FLOAT_EQ(p.vertex(24)[4], 1.0f);
  // Larger than the sphere: flattened, never NaN.
  const Mesh big = read(zetrender::BuildSpherePatch(1.0f, 3.0f, 3.0f, 2, 2, positionsOnly(), glm::mat4(1.0f)));
  // At 3 rad the corners have s = t = sin 1.5, about 0.997, so 1 - s^2 - t^2 is near -0.99;
  // without the clamp its root would be NaN.
  for (float v : big.vertices) EXPECT_TRUE(std::isfinite(v));
}

TEST(GeometryBuilder, FisheyeSpheresProjectThroughTheLensModel) {
  const zetrender::FisheyeModel model = twoLenses();
  const Mesh a = read(zetrender::BuildDoubleFisheyeSphere(1.0f, 36, 18, positionsAndUv(true), model,
                                                          glm::mat4(1.0f), ImageLayout::HORIZONTAL_MERGED));
  // A translation in the matrix moves nothing.
  const Mesh b = read(zetrender::BuildDoubleFisheyeSphere(1.0f, 36, 18, positionsAndUv(true), model,
                                                          glm::translate(glm::mat4(1.0f), glm::vec3(3, 4, 5)),
                                                          ImageLayout::HORIZONTAL_MERGED));
  // Exact equality is meant: directions enter with w = 0, so the translation column is multiplied
  // by zero and adds no rounding.
  EXPECT_EQ(a.vertices, b.vertices);
  // Each lens's axis lands on its circle centre: the direction the lens matrix
  // turns onto +z.
  for (int lens = 0; lens < 2; ++lens) {
    glm::dmat4 l = glm::dmat4(model.imageModels[lens].RotateMatrix());
    if (lens == 1) l = l * glm::rotate(glm::dmat4(1.0), M_PI, glm::dvec3(0, 0, 1));
    l = l * glm::dmat4(zetrender::DoubleFisheyeBaseRotation());
    // For a rotation the transpose is the inverse, so this takes +z back to the sphere direction
    // that the lens matrix sends there. It has to repeat the builder's order of factors.
    const glm::dvec3 axis = glm::dvec3(glm::transpose(l) * glm::dvec4(0, 0, 1, 0));
    int best = 0;
    // Below the dot product of any two unit vectors, so the first vertex always replaces it.
    double bestDot = -2;
    for (int n = 0; n < 37 * 19; ++n) {
      const glm::dvec3 p(a.vertex(n)[0], a.vertex(n)[1], a.vertex(n)[2]);
      const double dot = glm::dot(glm::normalize(p), axis);
      if (dot > bestDot) bestDot = dot, best = n;
    }
    // The grid steps 10 degrees both ways, so some vertex lies within about 7.1 degrees of the
    // axis, a dot product near 0.992. A value under 0.98, over 11 degrees off, means the axis or
    // the positions are wrong.
    ASSERT_GT(bestDot, 0.98) << lens;
    const float* v = a.vertex(best);
    const float u = v[3 + 2 * lens], w = v[4 + 2 * lens];
    // Sub-image transform of the side-by-side layout: lens 0 u in [0, 0.5].
    EXPECT_NEAR(u, lens == 0 ? 0.25 : 0.75, 0.03) << lens;
    // The tolerances on u and v leave room for the chosen vertex not sitting exactly on the axis.
    EXPECT_NEAR(w, 0.5, 0.06) << lens;
  }
}

// Checks both sides of the limit: 256 x 256 is exactly 65536 vertices and passes, 301 x 256 is
// 77056 and is refused.
TEST(GeometryBuilder, GridsPast16BitIndicesAreRefused) {
  const auto fits = zetrender::BuildPlane(255, 255, positionsOnly(), glm::mat3(1.0f));
  EXPECT_EQ(fits.Setup.NumVertices, 65536);
  const auto refused = zetrender::BuildPlane(300, 255, positionsOnly(), glm::mat3(1.0f));
  EXPECT_EQ(refused.Setup.NumVertices, 0);
  EXPECT_TRUE(refused.Data.Empty());
  EXPECT_TRUE(zetrender::GridFits16BitIndices(255, 255));
  EXPECT_FALSE(zetrender::GridFits16BitIndices(300, 255));
}

// A layout without the first texture coordinate has to stop the program before any vertex is
// written. The threadsafe style runs the test binary afresh for each death check. The pattern is a
// regular expression matched against the error output, hence the escaped brackets.
TEST(GeometryBuilderDeathTest, FisheyeSpheresNeedTextureCoordinates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(zetrender::BuildDoubleFisheyeSphere(1.0f, 4, 4, positionsOnly(), twoLenses(), glm::mat4(1.0f),
                                                   ImageLayout::HORIZONTAL_MERGED),
               "layout.Contains\\(VertexAttr::TexCoord0\\)");
  EXPECT_DEATH(zetrender::BuildSingleFisheyeSphere(1.0f, 4, 4, positionsOnly(), twoLenses().imageModels[0],
                                                   glm::mat4(1.0f)),
               "layout.Contains\\(VertexAttr::TexCoord0\\)");
}

}  // namespace
