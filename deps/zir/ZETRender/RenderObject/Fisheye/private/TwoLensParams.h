#pragma once

// Checks and values every two-lens object takes from its parameter record.

#include <string>

#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

// False (and an error line naming `object`) when the grid cannot be indexed
// with 16 bits or the lens model has fewer than two lenses.
bool CheckTwoLensParams(const std::string& object, const FisheyeRenderParams& params);
// The model's seam blend angle in whole degrees, as a float.
float BlendAngleDegrees(const FisheyeModel& model);

}  // namespace zetrender
