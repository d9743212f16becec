#pragma once

// The camera of the spherical view at one time: what a keyframe holds, what
// a transition eases and what the render delegates apply to the sphere model.

#include <QMetaType>

#include <glm/gtc/quaternion.hpp>

namespace atelier {

// 75 degrees, the default field of view.
constexpr double kDefaultFov = 1.3089969389957472;
constexpr double kDefaultDistance = 0.6;

struct SphericalRenderInfo {
  double distance = kDefaultDistance;
  double fov = kDefaultFov;  // radians
  // Stored x, y, z, w; glm's constructor takes w first.
  glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  double tilt = 0.0;  // radians
  double pan = 0.0;
  double roll = 0.0;
};

bool operator==(const SphericalRenderInfo& a, const SphericalRenderInfo& b);
inline bool operator!=(const SphericalRenderInfo& a, const SphericalRenderInfo& b) { return !(a == b); }

// Registers the type for queued signals under "atelier::SphericalRenderInfo"
// (done once when the library loads; calling it again is harmless).
int RegisterSphericalRenderInfoType();

}  // namespace atelier

Q_DECLARE_METATYPE(atelier::SphericalRenderInfo)
