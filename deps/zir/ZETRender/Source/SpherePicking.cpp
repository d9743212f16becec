/*
 * Casts a ray from the camera through a view point to where it leaves the unit sphere around the
 * origin, and projects a 3-D point back into the view. The two functions share no state, so a
 * round trip needs the same camera transform, aspect and fovY, in radians, in both.
 */
#include "Source/SpherePicking.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace zetrender {
namespace {
constexpr float kNear = 0.01f;
constexpr float kFar = 2000.0f;
}  // namespace

bool PickSpherePoint(const glm::vec2& viewPoint, glm::vec3& point, const glm::mat4& cameraWorld, float fovY,
                     float aspect) {
  // The view plane lies where half its height is 0.5.
  const glm::vec4 q((viewPoint.x - 0.5f) * aspect, 0.5f - viewPoint.y, -0.5f / std::tan(fovY / 2.0f), 1.0f);
  const glm::vec3 p = glm::vec3(cameraWorld * q);
  const glm::vec3 c = glm::vec3(cameraWorld[3]);
  const glm::vec3 u = glm::normalize(p - c);
  const float m = glm::dot(-c, u);
  const float d = glm::length(c + m * u);
  const float o = glm::length(c);
  float t = 0.0f;
  // The ray passes closest to the origin at distance m along it, and d is how far off it passes. A
  // negative m means that spot lies behind the camera.
  if (m < 0.0f) {
    if (o > 1.0f) return false;
    if (o == 1.0f) {
      point = c;
      return true;
    }
  } else if (d > 1.0f) {
    return false;
  }
  // The farther crossing: the only one ahead of a camera inside the sphere.
  t = m + std::sqrt(1.0f - d * d);
  // A camera at (0, 0, 3) looking down -z has m = 3 and d = 0, so t = 4 and the point is (0, 0,
  // -1).
  point = c + t * u;
  return true;
}

bool ProjectPointToScreen(const glm::vec3& point, glm::vec2& viewPoint, const glm::mat4& cameraWorld, float fovY,
                          float aspect) {
  const glm::vec4 e = glm::inverse(cameraWorld) * glm::vec4(point, 1.0f);
  const float top = std::tan(fovY / 2.0f) * kNear;
  const float right = top * aspect;
  const glm::vec4 c = glm::frustum(-right, right, -top, top, kNear, kFar) * e;
  const glm::vec4 n = c / c.w;
  if (n.z < 0.0f || n.z > 1.0f) return false;
  // Projected y points up and view y down, hence the flip: n = (0, 1) becomes (0.5, 0).
  viewPoint = glm::vec2((n.x + 1.0f) * 0.5f, (1.0f - n.y) * 0.5f);
  return viewPoint.x >= 0.0f && viewPoint.x <= 1.0f && viewPoint.y >= 0.0f && viewPoint.y <= 1.0f;
}

}  // namespace zetrender
