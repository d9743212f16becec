#pragma once

// A camera's lens offset in the render library's form: one lens model
// per lens, each knowing where its image circle lies in the frame, how
// the lens is turned and how an angle from its axis maps to a distance
// from the circle centre.
//
//   auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);   // Source/ZidaDuzuvuvaVivInterface.h
//   float u, v;
//   model->ProjectToFirstImage(0, 0, 1, &u, &v);   // the first lens's axis, as a fraction of the frame

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace zetrender {

struct FisheyeImageModel {
  int32_t lensType = 0;
  float coefficients[5] = {0, 0, 0, 0, 0};
  float fov = 0;  // degrees
  float centerX = 0;
  float centerY = 0;
  float radius = 0;
  float yaw = 0;    // about Z, degrees
  float pitch = 0;  // about Y
  float roll = 0;   // about X
  int32_t width = 0;
  int32_t height = 0;
  float polynomialAtHalfFov = 0;

  // The polynomial, field of view and normaliser of a lens type; every
  // other field 0.
  static FisheyeImageModel FromLensType(int32_t lensType);

  // Ry(pitch + 90) Rz(yaw) Rx(roll).
  glm::mat4 RotateMatrix() const;
  // Image position of a direction as fractions of the frame; directions
  // beyond the field of view land on the image circle.
  void ProjectDirection(float x, float y, float z, float* u = nullptr, float* v = nullptr) const;
  // The same, but a direction more than `toleranceDegrees` beyond the field
  // of view is refused: false, outputs 0.
  bool ProjectDirectionInRange(float x, float y, float z, float toleranceDegrees, float* u = nullptr,
                               float* v = nullptr) const;
  // The texture coordinate GL reads that image position at: the centre
  // and fractions above put pixel i at i, GL puts texel i's centre at
  // (i + 0.5) / size.
  void ProjectDirectionToTexture(float x, float y, float z, float* u = nullptr, float* v = nullptr) const;
};

struct FisheyeModel {
  std::vector<FisheyeImageModel> imageModels;
  int32_t lensType = 0;
  int32_t version = 0;  // normalised
  int32_t lensValue = 0;
  bool lensFlag = false;   // the lower seam narrows
  bool lensFlag2 = false;  // the first lens image is stored mirrored

  FisheyeModel() = default;
  explicit FisheyeModel(std::vector<FisheyeImageModel> models) : imageModels(std::move(models)) {}
  FisheyeModel(std::vector<FisheyeImageModel> models, int32_t value) : imageModels(std::move(models)), lensValue(value) {}
  // `packed`: (version << 8) | lens type.
  FisheyeModel(std::vector<FisheyeImageModel> models, int32_t value, int32_t packed)
      : imageModels(std::move(models)), lensType(packed & 0xFF), version(packed >> 8), lensValue(value) {}

  // "N_" then per lens radius, centre x, centre y, yaw, pitch, roll at
  // three decimals, then the first lens's width, height and packed version.
  // Needs at least one lens model.
  std::string ToOffsetString() const;

  // Throw std::out_of_range("invalid vector<T> subscript") for a lens the
  // model does not have.
  void ProjectToImage(size_t lens, float x, float y, float z, float* u = nullptr, float* v = nullptr) const;
  void ProjectToFirstImage(float x, float y, float z, float* u = nullptr, float* v = nullptr) const {
    ProjectToImage(0, x, y, z, u, v);
  }
  void ProjectToSecondImage(float x, float y, float z, float* u = nullptr, float* v = nullptr) const {
    ProjectToImage(1, x, y, z, u, v);
  }
  // The same as GL texture coordinates (FisheyeImageModel::ProjectDirectionToTexture).
  void ProjectToTexture(size_t lens, float x, float y, float z, float* u = nullptr, float* v = nullptr) const;
};

// R(90, x) R(90, y): the base turn of the two-lens stitch object.
glm::mat4 DoubleFisheyeBaseRotation();

}  // namespace zetrender
