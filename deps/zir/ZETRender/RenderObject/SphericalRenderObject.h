#pragma once

// The bases of every object that projects a panoramic or fisheye frame:
// an orientation set by the render model and the clip's stabilizer, whose
// rotation for the bound frame turns the sphere; and the parameter records
// that a render model type fixes for fisheye and equirectangular input.
//
//   object->SetStabilizer(stabilizer);
//   object->SetStabilizerMode(1);
//   glm::mat4 s = object->GetStabilizerMatrix();   // at the bound frame's time

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "Base/ImageLayout.h"
#include "CameraModel/FisheyeModel.h"
#include "RenderObject/TextureRenderObject.h"

namespace zetrender {

class RenderModelType;
class Stabilizer;

// The rotation about y by `angle` radians: columns (cos a, 0, -sin a, 0),
// (0, 1, 0, 0), (sin a, 0, cos a, 0), (0, 0, 0, 1).
glm::mat4 YRotationMatrix(float angle);

class SphericalRenderObject : public TextureRenderObject {
 public:
  explicit SphericalRenderObject(const std::string& name) : TextureRenderObject(name) {}
  ~SphericalRenderObject() override = default;

  void SetOrientationMatrix(const glm::mat4& m) { orientation_ = m; }
  const glm::mat4& GetOrientationMatrix() const { return orientation_; }

  // Any mode but 0 turns stabilization on; a new mode makes the next
  // CheckStabilizerUpdated report a change.
  void SetStabilizerMode(uint8_t mode) {
    stabilizerMode_ = mode;
    stabilizerVersion_ = -1;
  }
  uint8_t GetStabilizerMode() const { return stabilizerMode_; }

  // The clip's stabilizer (a sequence stabilizer for video, the single-gyro
  // one for a photo); may be empty.
  void SetStabilizer(std::shared_ptr<Stabilizer> stabilizer) { stabilizer_ = std::move(stabilizer); }
  std::shared_ptr<Stabilizer>& GetStabilizerRef() { return stabilizer_; }

  // 1: turn by the stabilizer's filtered matrix, 0: by its full matrix.
  void SetCameraFollow(uint8_t follow) { cameraFollow_ = follow; }
  uint8_t GetCameraFollow() const { return cameraFollow_; }

  // The stabilizer's rotation at the bound frame's time; the identity when
  // stabilization is off or there is no stabilizer.
  glm::mat4 GetStabilizerMatrix();
  // inverse(m) * S * m.
  glm::mat4 GetConjugatedStabilizerMatrix(const glm::mat4& m);
  // True when the stabilizer's data changed since the last check (or the
  // mode was set since); false when off or without a stabilizer.
  bool CheckStabilizerUpdated();

 private:
  glm::mat4 orientation_{1.0f};
  uint8_t stabilizerMode_ = 0;
  std::shared_ptr<Stabilizer> stabilizer_;
  int32_t stabilizerVersion_ = 0;
  uint8_t cameraFollow_ = 0;
};

struct FisheyeRenderParams {
  float radius = 1.0f;
  uint8_t useIcoSphere = 0;
  int32_t sliceCount = 100;
  uint8_t stackCount = 50;
  int32_t icoSphereDivideLevel = 1;
  ImageLayout imageLayout = ImageLayout::HORIZONTAL_MERGED;
  std::shared_ptr<FisheyeModel> fisheyeModel;
  glm::mat4 lensMatrix{1.0f};
  int32_t mapWidth = 200;
  int32_t mapHeight = 100;
  uint8_t stabilizerMode = 1;
  float blendAngle = 0.10472f;
  int32_t accelerationFlags = 7;
  uint8_t stitchOptionEnabled = 0;
  uint8_t stitchOptionByte = 0;
  int32_t stitchOptionValue = 0;
  std::string stitchOptionName;

  // Lens `lens` of the model; with several lenses side by side in one
  // texture, described within its own part of the frame. std::out_of_range
  // for a lens the model does not have.
  FisheyeImageModel GetLensImageModel(size_t lens) const;
  // The polar angles (radians) lens `lens` covers: lens 1 from the top pole,
  // every other lens up to the bottom pole.
  std::pair<float, float> GetLensPolarRange(size_t lens) const;
};

class FisheyeRenderObject : public SphericalRenderObject {
 public:
  FisheyeRenderObject(const std::string& name, FisheyeRenderParams params)
      : SphericalRenderObject(name), params_(std::move(params)) {}
  const FisheyeRenderParams& GetParams() const { return params_; }

  // The projection object of a fisheye render model type (one or two
  // lenses; the per-vertex classes only with stabilization on), not yet
  // initialised; a type without a lens model, or one not of fisheye input,
  // stops the program. In the library zetrender_projection_factory.
  static std::unique_ptr<FisheyeRenderObject> CreateObject(const RenderModelType& type, uint8_t stabilizerMode);

 protected:
  FisheyeRenderParams params_;
};

struct EquiRenderParams {
  float radius = 1.0f;
  int32_t sliceCount = 100;
  uint8_t stackCount = 50;
  ImageLayout imageLayout = ImageLayout::HORIZONTAL_MERGED;
  int32_t inputEquiType = 0;
  float maxVerticalAngle = 0.0f;  // radians
};

class EquiRenderObject : public SphericalRenderObject {
 public:
  EquiRenderObject(const std::string& name, EquiRenderParams params)
      : SphericalRenderObject(name), params_(params) {}
  const EquiRenderParams& GetParams() const { return params_; }

  // The object of an equirectangular type (sphere, plane or Mercator plane);
  // any other type stops the program. In zetrender_projection_factory.
  static std::unique_ptr<EquiRenderObject> CreateObject(const RenderModelType& type);

 protected:
  EquiRenderParams params_;
};

}  // namespace zetrender
