#pragma once

// Grid meshes of the projection objects: two fisheye spheres whose texture
// coordinates come from a lens model, a plain sphere with equirectangular
// texture coordinates, a flat grid and a small sphere patch for stickers.
//
//   auto mesh = zetrender::BuildSphere(1.0f, 100, 50, layout, 0, ImageLayout::HORIZONTAL_MERGED, glm::mat4(1));
//   Oryol::Id id = gfx.CreateResource(mesh);
//
// Every builder writes a (columns + 1) x (rows + 1) grid row by row with
// 16-bit indices, two triangles a cell. A grid of more than 65536 vertices
// cannot be indexed: it is refused with an error line and an empty result
// (no vertices, no data). Sphere directions: row i, column j of a grid of
// `slices` x `stacks` is d = (-sin phi sin theta, cos theta, cos phi sin
// theta) with theta = pi i / stacks (row 0 the +y pole), phi = 2 pi j / slices.

#include <cstdint>

#include <glm/glm.hpp>

#include "Assets/Gfx/SetupAndData.h"
#include "Base/ImageLayout.h"
#include "CameraModel/FisheyeModel.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/MeshSetup.h"

namespace zetrender {

using MeshAndData = Oryol::SetupAndData<Oryol::MeshSetup>;

// Both lenses of `model` (TexCoord0 lens 0, TexCoord1 lens 1; the layout
// must hold both). `matrix` turns the sphere's directions (its translation
// has no effect).
MeshAndData BuildDoubleFisheyeSphere(float radius, uint32_t slices, uint32_t stacks,
                                     const Oryol::VertexLayout& layout, const FisheyeModel& model,
                                     const glm::mat4& matrix, ImageLayout imageLayout);

// One lens; `matrix` enters the lens transform, the positions stay unturned.
MeshAndData BuildSingleFisheyeSphere(float radius, uint32_t slices, uint32_t stacks,
                                     const Oryol::VertexLayout& layout, const FisheyeImageModel& lens,
                                     const glm::mat4& matrix);

// Equirectangular texture coordinates; half-sphere mode 1 spans the half
// from -x through -z to +x. `matrix` is applied to the points.
MeshAndData BuildSphere(float radius, uint32_t slices, uint32_t stacks, const Oryol::VertexLayout& layout,
                        int32_t halfSphereMode, ImageLayout imageLayout, const glm::mat4& matrix);

// [-1, 1] x [-1, 1] at z = 0, row 0 at y = -1; texture coordinates through
// the column-major transform (acting on (u, v, 1)).
MeshAndData BuildPlane(uint32_t columns, uint32_t rows, const Oryol::VertexLayout& layout,
                       const glm::mat3& uvTransform);

// A patch of the sphere of `radius` centred on -y before `matrix` turns it,
// spanning the given angles (radians). Extents with sin^2(w/2) + sin^2(h/2)
// above 1 have corners off the sphere: they are flattened onto it (one
// warning a process).
MeshAndData BuildSpherePatch(float radius, float widthAngle, float heightAngle, uint32_t columns, uint32_t rows,
                             const Oryol::VertexLayout& layout, const glm::mat4& matrix);

// Position (Float3) then texcoord0 (Float2): the layout of the sphere,
// plane and patch meshes of the equirectangular, flat and sticker objects.
const Oryol::VertexLayout& PositionTexCoordLayout();

// True when a grid of columns x rows cells can be indexed with 16 bits.
bool GridFits16BitIndices(uint32_t columns, uint32_t rows);

}  // namespace zetrender
