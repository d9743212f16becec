/*
 * Levels a still photo from one gyro record: LoadData finds the rotation from a reference axis to
 * the measured acceleration and keeps its inverse as both quaternion and matrix.
 */
#include "Stabilization/SingleGyroStabilizer.h"

#include <Eigen/Geometry>

#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "gyro_stabilization/gyro_axes.h"
#include "llog/llog.h"

namespace zetrender {

SingleGyroStabilizer::SingleGyroStabilizer(const RawGyroItem& item, CameraModel cameraModel, std::string offset)
    : gyroItem_(item), cameraModel_(cameraModel), offset_(std::move(offset)) {}

bool SingleGyroStabilizer::LoadData() {
  int gyroType = gyroType_;
  // A type other than -1 is used as it stands; the lookup by camera name runs only for -1 with a
  // nonzero camera model.
  if (gyroType == -1 && cameraModel_) {
    gyroType = ZidaDuzuvuvaViv::Func::ResolveGyroTypeByCameraName(offset_, GetCameraModelName(cameraModel_));
  }
  if (gyroType == -1) {
    LOG(ERROR) << "SingleGyroStabilizer: unknown gyro type, the photo keeps its orientation";
    return false;
  }
  // A still photo's gravity: the acceleration (bytes 32 to 55 of the record).
  kor::Stabilizer::GyroSample sample;
  for (int i = 0; i < 3; ++i) {
    sample.acc[i] = gyroItem_.acceleration[i];
    sample.rate[i] = gyroItem_.angularVelocity[i];
  }
  // Must precede the gravity vector below, which reads the remapped axes.
  kor::remapSampleAxes(sample, gyroType);
  const Eigen::Vector3d reference(0, 0, cameraModel_ == kCameraModelVell ? 1.0 : -1.0);
  const Eigen::Vector3d gravity(sample.acc[0], sample.acc[1], sample.acc[2]);
  // Only direction counts, since both vectors are normalized: with the -1 reference, (0, 0, -9.8)
  // gives identity.
  const Eigen::Quaterniond q = Eigen::Quaterniond::FromTwoVectors(reference, gravity);
  const glm::quat inGyroFrame(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                              static_cast<float>(q.z()));
  const glm::quat render = ConvertGyroToRenderFrame(inGyroFrame);
  // Conjugate over squared norm is the inverse even when rounding leaves the length off 1.
  quaternion_ = glm::conjugate(render) / glm::dot(render, render);
  matrix_ = glm::mat4_cast(quaternion_);
  loaded_ = true;
  return true;
}

}  // namespace zetrender
