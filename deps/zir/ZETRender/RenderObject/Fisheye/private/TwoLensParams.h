#pragma once

// Checks and values every two-lens object takes from its parameter record.

#include <string>

#include "Gfx/PipelineSetup.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// False (and an error line naming `object`) when the grid cannot be indexed
// with 16 bits or the lens model has fewer than two lenses.
bool CheckTwoLensParams(const std::string& object, const FisheyeRenderParams& params);
// The sphere objects' pipeline states: triangles, depth less-or-equal with
// writes, back faces culled, no blending, 16-bit depth, `sampleCount`.
Oryol::PipelineSetup TwoLensSpherePipeline(const Oryol::VertexLayout& layout, int sampleCount);
// The model's seam blend angle in whole degrees, as a float.
float BlendAngleDegrees(const FisheyeModel& model);

}  // namespace zetrender
