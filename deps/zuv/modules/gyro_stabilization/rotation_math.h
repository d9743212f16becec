// Rotation helpers of the gyro code.
//
// Quaternions are Eigen's (x, y, z, w storage, Hamilton product; p * q
// applies q first). Matrices act on column vectors. Angles are radians
// unless a name says degrees. Nothing here allocates except the list
// conversion and the quaternion average.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <utility>
#include <vector>

namespace kor {

// Normalises in place when the squared length is above zero; a zero vector
// stays zero.
void normalizeVec3(Eigen::Vector3d& v);
Eigen::Vector3d normalizedVec3(Eigen::Vector3d v);

// (a + 2 pi if a < 0, else a) - pi: an atan2 angle shifted by half a turn.
double wrapAngle(double a);

// Elementary rotations.
Eigen::Matrix3d rotX(double a);
Eigen::Matrix3d rotY(double a);
Eigen::Matrix3d rotZ(double a);
Eigen::Quaterniond quatX(double a);
Eigen::Quaterniond quatY(double a);
Eigen::Quaterniond quatZ(double a);

// Spherical interpolation of quaternions along the shortest arc; linear
// weights once |a . b| >= 1 - 2^-52; the result is not renormalised.
Eigen::Quaterniond slerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t);

// --- Conversions -----------------------------------------------------------
Eigen::Matrix3d rotationVectorToMatrix(const Eigen::Vector3d& v);
Eigen::Quaterniond rotationVectorToQuaternion(const Eigen::Vector3d& v);
std::vector<Eigen::Quaterniond> rotationVectorsToQuaternions(const std::vector<Eigen::Vector3d>& vs);
// Rotation vector of a unit quaternion, angle in (-pi, pi].
Eigen::Vector3d quaternionToRotationVector(const Eigen::Quaterniond& q);
// The quaternion of rotationVectorToQuaternion and its derivative; J's rows
// are w, x, y, z and its columns vx, vy, vz.
void rotationVectorToQuaternionJacobian(const Eigen::Vector3d& v, Eigen::Quaterniond& q,
                                        Eigen::Matrix<double, 4, 3>& J);
// [v]x, so that skewMatrix(v) * u = v x u.
Eigen::Matrix3d skewMatrix(const Eigen::Vector3d& v);
// qy(a0) * qz(a1) * qx(a2).
Eigen::Quaterniond eulerYZXToQuaternion(const Eigen::Vector3d& a);
// M = Ry(-e0) Rz(-e1) Rx(-e2), e0 in [-pi, 0].
Eigen::Vector3d matrixToEulerYZX(const Eigen::Matrix3d& M);
// M = Rz(-e0) Rx(-e1) Rz(-e2), e0 in [-pi, 0].
Eigen::Vector3d matrixToEulerZXZ(const Eigen::Matrix3d& M);
// Smallest rotation turning a onto b (directions, any length).
Eigen::Matrix3d rotationBetweenVectors(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// --- Rotation builders -----------------------------------------------------
// R <- R * Rz(fmod(degrees, 360) in radians).
void rotateAboutZDegrees(double degrees, Eigen::Matrix3d& R);
// Rz(heading - pi), times Ry(pi/2 - acos(dz)) with the flag.
Eigen::Matrix3d headingRotation(const Eigen::Vector3d& d, bool withElevation);
// Rz(wrap(atan2(m1, m0))) * Ry(pi/2 - acos(m2)) of M's third row.
Eigen::Matrix3d levelRotation(const Eigen::Matrix3d& M);
Eigen::Matrix3d levelMatrix(const Eigen::Matrix3d& M);
Eigen::Matrix3d headingAlignedMatrix(const Eigen::Matrix3d& M, const Eigen::Vector3d& v);
// Yaw and pitch that bring v, seen in the frame of q, onto the x axis.
Eigen::Quaterniond yawPitchOfVector(const Eigen::Quaterniond& q, const Eigen::Vector3d& v);
Eigen::Quaterniond applyYawPitchOfVector(const Eigen::Quaterniond& q, const Eigen::Vector3d& v);
// q1 turned by a about the x axis of the frame q2: q1 * conj(q2) * qx(a) * q2.
Eigen::Quaterniond rotateAboutFrameX(const Eigen::Quaterniond& q1, double a, const Eigen::Quaterniond& q2);
// q, or the rotation from r towards q cut to the angle m when q is further.
Eigen::Quaterniond clampRotation(const Eigen::Quaterniond& q, const Eigen::Quaterniond& r, double m);
// Dominant singular vector of sum(w_i q_i q_i^T); weights pair by index.
Eigen::Quaterniond averageQuaternion(const std::vector<Eigen::Quaterniond>& qs, const std::vector<double>& ws);

// --- Look-at frames (columns; the first points against the direction d) ----
Eigen::Matrix3d lookAtRotation(const Eigen::Vector3d& d, const Eigen::Vector3d& u);
Eigen::Matrix3d lookAtRotationLevel(const Eigen::Vector3d& d, const Eigen::Vector3d& u, bool keepDirection);
Eigen::Matrix3d lookAtRotationWithFallback(const Eigen::Vector3d& d, const Eigen::Vector3d& u,
                                           const Eigen::Vector3d& r2, const Eigen::Vector3d& r1, double eps);
Eigen::Matrix3d lookAtRotationLevelWithFallback(const Eigen::Vector3d& d, const Eigen::Vector3d& u,
                                                const Eigen::Vector3d& r2, const Eigen::Vector3d& r1,
                                                bool keepDirection, double eps);
// lookAtRotation(d, u) * Rx(pi/2).
Eigen::Matrix3d lookAtRotationRolled(const Eigen::Vector3d& d, const Eigen::Vector3d& u);
// A frame given by its rows (up, right, forward).
Eigen::Matrix3d viewFrameRows(const Eigen::Vector3d& d, const Eigen::Vector3d& u);

// --- Interpolation and view angles ----------------------------------------
Eigen::Vector3d slerpDirection(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double t);
double sphereToViewAngle(double d, double b, double r);
double viewToSphereAngle(double d, double b, double r);
double planeViewAngle(double d, double b, double r);
double scaleHalfAngle(double a, double k);
std::pair<double, double> splitBySlope(double a, double b);

namespace Stabilizer {
// The 2 x 3 image transform that undoes the roll of `q` on a width x height
// picture: a rotation by a about (w / 2, h / 2), a the negated first of the
// rotation matrix's z-y-x Euler angles, plus pi when the negated second one
// lies outside [0, pi].
Eigen::Matrix<double, 2, 3> rotationFixMatrix2D(const Eigen::Quaterniond& q, int width, int height);
}  // namespace Stabilizer

}  // namespace kor
