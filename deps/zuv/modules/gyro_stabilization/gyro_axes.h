// Sensor mounting of each gyro type: axis remap of samples into camera axes,
// the mounting rotations of the lenses, and gravity alignment.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <map>
#include <vector>

namespace kor {

using GyroQuaternionTable = std::map<int32_t, Eigen::Quaterniond>;

// Rotation of the first lens per gyro type; the entry of -1 serves every
// type without one.
const GyroQuaternionTable& gyroMountingTable();
// Rotation from each lens to the next per gyro type.
const GyroQuaternionTable& gyroStepTable();

// Rewrites the sample's acceleration and rate in camera axes; types without
// a layout leave the sample unchanged.
void remapSampleAxes(Stabilizer::GyroSample& sample, int32_t gyroType);

// 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z; ties go x, then y, then z, a zero
// component counts as negative.
int dominantAxisIndex(const Eigen::Vector3d& v);
Eigen::Vector3d axisUnitVector(int index);
// Mean of the most voted dominant-axis bin; (0, 0, -1) for an empty list.
Eigen::Vector3d dominantDirection(const std::vector<Eigen::Vector3d>& vectors);

// Quaternion turning (0, 0, -1) onto the dominant acceleration direction.
Eigen::Quaterniond gravityAlignment(const std::vector<Stabilizer::GyroSample>& samples, int32_t gyroType,
                                    bool premapped);
Eigen::Matrix3d gravityRotationOfSample(const Stabilizer::GyroSample& sample, int32_t gyroType);

Eigen::Quaterniond gyroStepRotation(int n, int32_t gyroType);
Eigen::Quaterniond gyroMountingRotation(int n, int32_t gyroType);
Eigen::Quaterniond relativeMountingRotation(int n, int32_t gyroTypeA, int32_t gyroTypeB);

// Direction, about the camera's z axis, in which measured gravity leans;
// radians in [0, 2 pi].
double gravityRollAngle(const std::vector<Stabilizer::GyroSample>& samples, int32_t gyroType);

Eigen::Quaterniond levelledSampleRotation(const Stabilizer::GyroSample& sample, int32_t gyroType,
                                          const Eigen::Quaterniond& q);
Eigen::Matrix3d gyroTypeAxisMatrix(int32_t gyroType);
// Only for KOR_STRATA2_STEADIX: p -= the rotated lens offset.
void subtractRotatedOffset(Eigen::Vector3d& p, const Eigen::Vector3d& offset, const Eigen::Quaterniond& q,
                           int32_t gyroType);

}  // namespace kor
