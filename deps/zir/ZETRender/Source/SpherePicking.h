#pragma once

// A point of the view and the unit view sphere, both ways. The camera
// world transform is column-major: three axis columns and the camera
// position in the fourth; the view looks along its -z axis.

#include <glm/glm.hpp>

namespace zetrender {

// View point (x, y in [0, 1], origin top-left, y down) to the point where
// its ray leaves the unit sphere. False, `point` untouched, when the ray
// misses the sphere.
bool PickSpherePoint(const glm::vec2& viewPoint, glm::vec3& point, const glm::mat4& cameraWorld, float fovY,
                     float aspect);

// A 3-D point to its view point. False when the point lies outside the
// view; `viewPoint` is untouched only when it lies behind the camera or
// beyond the far plane.
bool ProjectPointToScreen(const glm::vec3& point, glm::vec2& viewPoint, const glm::mat4& cameraWorld, float fovY,
                          float aspect);

}  // namespace zetrender
