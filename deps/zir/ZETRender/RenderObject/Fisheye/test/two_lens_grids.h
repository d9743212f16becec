#pragma once

// The default grids of the per-vertex objects, on the CPU: the two-lens
// sphere of a 3840 x 1920 camera (two 180-degree-class lenses side by
// side) and the panorama grid's vertex directions.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>

#include "CameraModel/FisheyeModel.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"

namespace zetrender {
namespace test {

inline FisheyeModel CameraOf3840() {
  std::vector<FisheyeImageModel> lenses;
  for (int i = 0; i < 2; i++) {
    FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
    lens.centerX = 960.0f + 1920.0f * i;
    lens.centerY = 960.0f;
    lens.radius = 940.0f;
    lens.width = 3840;
    lens.height = 1920;
    lens.roll = 0 == i ? 0.0f : 180.0f;
    lenses.push_back(lens);
  }
  return FisheyeModel(lenses, 10, (3 << 8) | 13);
}

struct SphereGrid {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec2> uv0, uv1;
  std::vector<uint16_t> triangles;
};

inline SphereGrid MakeSphereGrid(const FisheyeModel& model, uint32_t slices = 100, uint32_t stacks = 50) {
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  layout.Add(Oryol::VertexAttr::TexCoord1, Oryol::VertexFormat::Float2);
  auto mesh = BuildDoubleFisheyeSphere(1.0f, slices, stacks, layout, model, glm::mat4(1.0f), ImageLayout::HORIZONTAL_MERGED);
  SphereGrid s;
  const float* v = reinterpret_cast<const float*>(mesh.Data.Data() + mesh.Setup.VertexDataOffset);
  for (int i = 0; i < mesh.Setup.NumVertices; i++, v += 7) {
    s.positions.emplace_back(v[0], v[1], v[2]);
    s.uv0.emplace_back(v[3], v[4]);
    s.uv1.emplace_back(v[5], v[6]);
  }
  s.triangles.resize(size_t(mesh.Setup.NumIndices));
  std::memcpy(s.triangles.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, s.triangles.size() * 2);
  return s;
}

// The direction panorama grid vertex (column j of `slices`, row i of
// `stacks`) shows, in double.
inline glm::dvec3 PanoramaDirection(uint32_t j, uint32_t i, uint32_t slices, uint32_t stacks) {
  const double pi = 3.14159265358979323846;
  const double phi = (1.0 - double(i) / stacks) * pi, theta = 2.0 * pi * double(j) / slices;
  return glm::dvec3(-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
}

}  // namespace test
}  // namespace zetrender
