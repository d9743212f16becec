/*
 * Supplies what the analyzers share: the detector's constants, the lookup of its files, and the
 * geometry that turns two angles into a view orientation. The geometry is a chain: angles become a
 * direction, the direction a view matrix, and the matrix a quaternion. It keeps no state apart
 * from the constants.
 */
#include "vortra/tracker/abstract_analyzer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <glm/gtc/quaternion.hpp>

#include "utilities/path_resolver.h"

namespace atelier {

const std::vector<std::string> kDetectorClassNames = {"person", "car", "dog"};

const DetectorAnchors kStandardAnchors = {{{{116, 90, 156, 198, 373, 326}},
                                          {{30, 61, 62, 45, 59, 119}},
                                          {{10, 13, 16, 30, 33, 23}}}};
const DetectorAnchors kTrackingAnchors = {{{{58, 188, 119, 254, 238, 326}},
                                          {{19, 56, 36, 98, 87, 96}},
                                          {{6, 12, 13, 24, 39, 37}}}};

namespace {

std::string FromEnvironmentOr(const char* name, const QString& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  if (value != nullptr && *value != '\0') return value;
  return fallback.toLocal8Bit().toStdString();
}

}  // namespace

std::string detectorModelPath() {
  return FromEnvironmentOr("KOR_DETECTOR_MODEL", util::PathResolver::GetDetectorModelFile());
}

std::string detectorClassesPath() {
  return FromEnvironmentOr("KOR_DETECTOR_CLASSES", util::PathResolver::GetDetectorNamesFile());
}

std::vector<std::string> missingDetectorFiles() {
  std::vector<std::string> missing;
  for (const std::string& path : {detectorModelPath(), detectorClassesPath()}) {
    std::error_code error;
    // The error_code form does not throw; a directory or a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::is_regular_file(path, error)) missing.push_back(path);
  }
  return missing;
}

glm::vec3 anglesToDirection(float azimuth, float polar) {
  const double a = azimuth, p = polar;
  return glm::vec3(static_cast<float>(-std::sin(a) * std::sin(p)), static_cast<float>(std::cos(p)),
                   static_cast<float>(std::cos(a) * std::sin(p)));
}

glm::mat4 directionToViewMatrix(const glm::vec3& d) {
  // For d = (0, 0, 1) yaw is atan2(0, -1) = pi and pitch 0, a half turn. Pitch divides by the
  // length, so d need not be a unit vector but must not be zero.
  const float yaw = std::atan2(-d.x, -d.z);
  const float pitch = std::asin(d.y / glm::length(d));
  // Column-major: R_y's columns (cos, 0, -sin), (0, 1, 0), (sin, 0, cos).
  glm::mat4 ry(1.0f), rx(1.0f);
  ry[0] = glm::vec4(std::cos(yaw), 0, -std::sin(yaw), 0);
  ry[2] = glm::vec4(std::sin(yaw), 0, std::cos(yaw), 0);
  rx[1] = glm::vec4(0, std::cos(pitch), std::sin(pitch), 0);
  rx[2] = glm::vec4(0, -std::sin(pitch), std::cos(pitch), 0);
  return glm::inverse(ry * rx);
}

std::array<float, 4> viewOrientationOfAngles(double azimuth, double polar) {
  const glm::mat4 view =
      directionToViewMatrix(anglesToDirection(static_cast<float>(azimuth), static_cast<float>(polar)));
  const glm::quat q = glm::quat_cast(glm::mat3(view));
  // w is stored last here, whereas glm's quaternion constructor takes it first; readers of the
  // array must keep to this order.
  return {{q.x, q.y, q.z, q.w}};
}

}  // namespace atelier
