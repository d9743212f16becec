/*
 * Projects a direction given in a lens's own frame, +Z being its axis, into that lens's circle in
 * the picture. The angle from the axis goes through a quartic polynomial, the result is scaled so
 * that half the field of view falls at `radius`, and the angle about the axis places it around the
 * centre. FromLensType supplies the lens curve; radius, centre and a nonzero width and height must
 * be set before projecting. Yaw, pitch and roll play no part in the projection, so a caller
 * applies RotateMatrix itself.
 */
#include "CameraModel/FisheyeModel.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "Source/lens/LensTables.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kQuarterTurn = 1.5707964f;

// Takes t in degrees, with the constant term in c[0] and the quartic one in c[4].
float Polynomial(const float c[5], float t) {
  return ((std::pow(t, 4.0f) * c[4] + std::pow(t, 3.0f) * c[3]) + std::pow(t, 2.0f) * c[2] + t * c[1]) + c[0];
}

// "%0.3f" in every locale.
void AppendFixed3(std::string& out, float value) {
  // The longest finite float needs 44 characters here: sign, 39 digits, point and three decimals.
  // So 64 cannot overflow.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3);
  out.append(buffer, r.ptr);
}

}  // namespace

FisheyeImageModel FisheyeImageModel::FromLensType(int32_t lensType) {
  FisheyeImageModel m;
  m.lensType = lensType;
  std::vector<double> c;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, lensType);
  for (int i = 0; i < 5; ++i) m.coefficients[i] = static_cast<float>(c[i]);
  m.fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  const float h = m.fov * 0.5f;
  // The divisor in ProjectDirection: at half the field of view the quotient is 1 and the distance
  // equals `radius`.
  m.polynomialAtHalfFov = std::pow(h, 4.0f) * m.coefficients[4] + std::pow(h, 3.0f) * m.coefficients[3] +
                          std::pow(h, 2.0f) * m.coefficients[2] + h * m.coefficients[1] + m.coefficients[0];
  return m;
}

glm::mat4 FisheyeImageModel::RotateMatrix() const {
  LOG(VERBOSE) << "pitch:" << pitch << ", yaw:" << yaw << ", rol:" << roll;
  glm::mat4 m(1.0f);
  // glm::rotate multiplies on the right, so a vector is rolled first, then yawed, then pitched.
  // With all angles 0, +Z becomes +X.
  m = glm::rotate(m, pitch * kDegToRad + kQuarterTurn, glm::vec3(0, 1, 0));
  m = glm::rotate(m, yaw * kDegToRad, glm::vec3(0, 0, 1));
  m = glm::rotate(m, roll * kDegToRad, glm::vec3(1, 0, 0));
  return m;
}

void FisheyeImageModel::ProjectDirection(float x, float y, float z, float* u, float* v) const {
  // The first argument is never negative, so theta runs from 0 to 180 and directions behind the
  // lens keep their true angle.
  const float theta = std::atan2(std::sqrt(y * y + x * x), z) * kRadToDeg;
  const float phi = std::atan2(y, x);
  // With a fov of 200, a theta of 130 is read as 100, which gives r = radius.
  const float clamped = std::min(fov * 0.5f, theta);
  const float r = Polynomial(coefficients, clamped) / polynomialAtHalfFov * radius;
  if (u) *u = (std::cos(phi) * r + centerX) / static_cast<float>(width);
  if (v) *v = (std::sin(phi) * r + centerY) / static_cast<float>(height);
}

bool FisheyeImageModel::ProjectDirectionInRange(float x, float y, float z, float toleranceDegrees, float* u,
                                                float* v) const {
  const float theta = std::atan2(std::sqrt(y * y + x * x), z) * kRadToDeg;
  // With a fov of 200 and a tolerance of 5, 103 degrees passes and is clamped to the circle, while
  // 106 is refused.
  if (theta > fov * 0.5f + toleranceDegrees) {
    if (u) *u = 0;
    if (v) *v = 0;
    return false;
  }
  ProjectDirection(x, y, z, u, v);
  return true;
}

void FisheyeImageModel::ProjectDirectionToTexture(float x, float y, float z, float* u, float* v) const {
  float pu = 0, pv = 0;
  ProjectDirection(x, y, z, &pu, &pv);
  if (u) *u = pu + 0.5f / static_cast<float>(width);
  if (v) *v = pv + 0.5f / static_cast<float>(height);
}

std::string FisheyeModel::ToOffsetString() const {
  std::string out = std::to_string(imageModels.size()) + "_";
  for (const FisheyeImageModel& m : imageModels) {
    for (float value : {m.radius, m.centerX, m.centerY, m.yaw, m.pitch, m.roll}) {
      AppendFixed3(out, value);
      out += '_';
    }
  }
  const FisheyeImageModel& first = imageModels.at(0);
  // Version 3 with lens type 17 gives 3 * 256 + 17 = 785, which the packed constructor splits
  // again. The shift is unsigned so that a negative version stays well defined.
  out += std::to_string(first.width) + "_" + std::to_string(first.height) + "_" +
         std::to_string(static_cast<int32_t>(static_cast<uint32_t>(version) << 8) | lensType);
  return out;
}

void FisheyeModel::ProjectToImage(size_t lens, float x, float y, float z, float* u, float* v) const {
  if (lens >= imageModels.size()) throw std::out_of_range("invalid vector<T> subscript");
  imageModels[lens].ProjectDirection(x, y, z, u, v);
}

void FisheyeModel::ProjectToTexture(size_t lens, float x, float y, float z, float* u, float* v) const {
  if (lens >= imageModels.size()) throw std::out_of_range("invalid vector<T> subscript");
  imageModels[lens].ProjectDirectionToTexture(x, y, z, u, v);
}

glm::mat4 DoubleFisheyeBaseRotation() {
  glm::mat4 m(1.0f);
  m = glm::rotate(m, kQuarterTurn, glm::vec3(1, 0, 0));
  m = glm::rotate(m, kQuarterTurn, glm::vec3(0, 1, 0));
  return m;
}

}  // namespace zetrender
