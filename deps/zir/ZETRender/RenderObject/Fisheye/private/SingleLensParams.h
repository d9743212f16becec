#pragma once

// What the single-lens objects take from their parameter record.

#include <map>
#include <string>

#include <glm/glm.hpp>

#include "Gfx/Gfx.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// False (and an error line naming `object`) when the model lacks lens
// `lens` or a grid of the record's slices x stacks cannot be indexed with
// 16 bits (`checkGrid`).
bool CheckSingleLensParams(const std::string& object, const FisheyeRenderParams& params, int32_t lens, bool checkGrid);
// The lens in coordinates of the whole frame the texture holds: with
// several lenses side by side the texture is the merged frame, so the
// lens's own share of it is mapped back.
FisheyeImageModel FrameLensModel(const FisheyeRenderParams& params, int32_t lens);
// Object directions into lens `lens`: RotateMatrix(lens) x Rx(90) x Ry(90),
// and for the second lens of a two-lens model the half turn about z the
// two-lens objects give it, so that it looks along +z as its polar range
// says (its calibration alone leaves it looking along -z like the first).
glm::mat4 SingleLensMatrix(const FisheyeRenderParams& params, int32_t lens);
// Triangles with the engine's default states (no culling, depth always,
// no writes, no blending), 16-bit depth, the module's sample count.
Oryol::PipelineSetup FlatPipeline(Oryol::Gfx* gfx, const Oryol::VertexLayout& layout);
// The same with depth less-or-equal and writes, back faces culled.
Oryol::PipelineSetup SpherePipeline(Oryol::Gfx* gfx, const Oryol::VertexLayout& layout);
// The per-vertex rotation's three columns.
Oryol::VertexLayout RotationLayout();

}  // namespace zetrender
