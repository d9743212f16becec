#pragma once

// The stabilizer that render objects, render model features and the
// dynamic stitcher hold: per gyro time (ms from the first video frame) the
// rotation to turn the sphere by, split into a filtered orientation and a
// correction. SequenceStabilizer serves video footage, SingleGyroStabilizer
// a photo's one orientation.
//
//   glm::quat q = stabilizer->GetStabilizerQuaternion(stabilizer->VideoTimeToGyroTime(ptsMs));
//   int version = 0;
//   if (stabilizer->CheckUpdated(seen, version)) { seen = version; rebuild(); }
//
// Quaternions are (x, y, z, w) Hamilton products, a·b applying b first.

#include <array>
#include <cstdint>
#include <ostream>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gyro_stabilization/gyro_types.h"

namespace zetrender {

// The gyro library's stabilization types, under the render library's names.
using StabType = kor::Stabilizer::STABTYPE;
using kor::Stabilizer::kStabOff;
using kor::Stabilizer::kStill;
using kor::Stabilizer::kZDirectional;
using kor::Stabilizer::kFullDirectional;
using kor::Stabilizer::kFreeFootage;
using kor::Stabilizer::kBulletTime;
using kor::Stabilizer::kBulletTime_Offline;
using kor::Stabilizer::kBulletTimeZDirectional;
using kor::Stabilizer::kBulletTimeZippa;
using kor::Stabilizer::kStabOffWIthGravityAdjust;
using kor::Stabilizer::kStabHyperlapse;

// The gyro frame seen from the render frame: eulerAngleYXZ(-pi/2, 0, -pi/2),
// about (0.5, -0.5, -0.5, 0.5), and its inverse.
extern const glm::quat kGyroFrameRotation;
extern const glm::quat kGyroFrameRotationInverse;

class SequenceStabilizer;
class SingleGyroStabilizer;

class Stabilizer {
 public:
  virtual ~Stabilizer() = default;

  virtual bool LoadData() = 0;
  virtual bool ReloadData() = 0;
  virtual glm::mat4 GetStabilizerMatrix(double gyroTimeMs) = 0;
  virtual glm::quat GetStabilizerQuaternion(double gyroTimeMs) = 0;
  virtual glm::quat GetFilteredQuaternion(double gyroTimeMs) = 0;
  virtual glm::quat GetCorrectionQuaternion(double gyroTimeMs) = 0;
  virtual glm::mat4 GetFilteredMatrix(double gyroTimeMs) = 0;
  virtual glm::mat4 GetCorrectionMatrix(double gyroTimeMs) = 0;
  virtual double VideoTimeToGyroTime(double videoTimeMs) = 0;
  virtual void SetStabType(StabType type) = 0;
  virtual StabType GetStabType() = 0;
  // 0 Zippa, 1 KestraV, 2 everything else: what stabilization off returns.
  virtual void SetStabSubType(int subType) {}
  virtual int GetStabSubType() { return 2; }
  // Writes the data version to `current`; true when it differs from `known`.
  virtual bool CheckUpdated(int known, int& current) = 0;
  virtual void PrintInfo() {}
  virtual SequenceStabilizer* AsSequenceStabilizer() { return nullptr; }
  virtual SingleGyroStabilizer* AsSingleGyroStabilizer() { return nullptr; }

  static glm::quat ConvertGyroToRenderFrame(const glm::quat& q);
  static glm::quat ConvertRenderToGyroFrame(const glm::quat& q);

  // (pitch, yaw, roll) in radians of the view direction `facing` (0 front,
  // 1 up, 2 back, 3 down) turned by the filtered orientation at video time
  // `videoTimeMs` and half a turn about y.
  std::array<float, 3> GetFacingViewAngles(double videoTimeMs, int facing);
};

// One name per value, "Unknown" for a value outside the table.
std::ostream& PrintStabType(std::ostream& out, StabType type);
std::ostream& PrintFilterType(std::ostream& out, kor::Stabilizer::FILTERTYPE kind);
std::ostream& PrintGyroType(std::ostream& out, kor::Stabilizer::GYROTYPE type);

}  // namespace zetrender
