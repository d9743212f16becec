#pragma once

// A photo's stabilizer: one orientation from the accelerometer reading of
// the photo's gyro record, the same at every time.
//
//   SingleGyroStabilizer photo(item, asset->GetCameraModel(), asset->GetOffset());
//   if (photo.LoadData()) sphere->SetOrientation(photo.GetStabilizerQuaternion(0));

#include <string>

#include "Source/Asset.h"
#include "Source/RawDataBuffer.h"
#include "Stabilization/Stabilizer.h"

namespace zetrender {

class SingleGyroStabilizer : public Stabilizer {
 public:
  SingleGyroStabilizer(const RawGyroItem& item, CameraModel cameraModel, std::string offset);

  // Orients the photo by its gravity reading. False, keeping the identity,
  // when neither the set gyro type nor the camera gives a sensor layout.
  bool LoadData() override;
  bool ReloadData() override { return false; }
  glm::mat4 GetStabilizerMatrix(double) override { return matrix_; }
  glm::quat GetStabilizerQuaternion(double) override { return quaternion_; }
  glm::quat GetFilteredQuaternion(double) override { return quaternion_; }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double) override { return matrix_; }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs; }
  void SetStabType(StabType type) override { stabType_ = type; }
  StabType GetStabType() override { return stabType_; }
  bool CheckUpdated(int known, int& current) override {
    current = version_;
    return current != known;
  }
  SingleGyroStabilizer* AsSingleGyroStabilizer() override { return this; }

  void SetGyroType(int gyroType) { gyroType_ = gyroType; }
  int GetGyroType() const { return gyroType_; }
  const RawGyroItem& GetGyroItem() const { return gyroItem_; }
  CameraModel GetCameraModel() const { return cameraModel_; }
  const std::string& GetOffset() const { return offset_; }
  bool IsLoaded() const { return loaded_; }

 private:
  RawGyroItem gyroItem_;
  CameraModel cameraModel_;
  StabType stabType_ = kStill;
  int gyroType_ = -1;
  std::string offset_;
  glm::quat quaternion_{1, 0, 0, 0};
  glm::mat4 matrix_{1.0f};
  int version_ = 0;
  bool loaded_ = false;
};

}  // namespace zetrender
