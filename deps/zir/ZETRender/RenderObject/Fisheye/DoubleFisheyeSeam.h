#pragma once

// The two-lens sphere's seam weight on the CPU, the same sums as its
// fragment programs: the weight of the first lens (it looks along -z) at a
// point of the sphere; the second lens takes 1 - weight.
//
//   float w = zetrender::DoubleFisheyeLensWeight(glm::vec3(0, 0.2f, -1), 10.0f, false);   // 1

#include <glm/glm.hpp>

namespace zetrender {

// The smooth step across the band: 0 at 0, 0.5 at 0.5, 1 at 1, with
// arguments clamped to [0, 1].
float SeamCurve(float x);
// Weight at `theta` degrees from the first lens's axis for a band `width`
// degrees wide centred on 90: 1 up to 90 - width / 2, 0 from 90 + width / 2.
float SeamWeight(float thetaDegrees, float widthDegrees);
// The band width at a lower-half point when the seam narrows towards the
// bottom pole: the full width at the equator, at least 5 degrees.
float NarrowedSeamWidth(const glm::vec3& p, float widthDegrees);
// The first lens's weight at sphere point `p`: upper half (y > 0) by the
// angle from -z; lower half by the same angle over a narrowing band, or
// without narrowing by the angle around the vertical axis alone.
float DoubleFisheyeLensWeight(const glm::vec3& p, float blendAngleDegrees, bool narrowing);

}  // namespace zetrender
