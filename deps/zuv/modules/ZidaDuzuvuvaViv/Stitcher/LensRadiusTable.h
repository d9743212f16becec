#pragma once

// The lens polynomial of a lens type sampled at fixed angle steps, for the
// seam renderers: entry k is P at the angle reached after k additions of
// the step, up to half the field of view + 20 degrees.

#include <vector>

namespace kor {

void buildLensRadiusTable(std::vector<float>& table, float stepDegrees, int lensType);

}  // namespace kor
