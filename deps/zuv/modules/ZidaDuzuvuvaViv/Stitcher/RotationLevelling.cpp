/*
 * Rotations come in as OpenCV matrices, are worked on as double-precision Eigen matrices and go
 * back in the caller's own element type. The two levelling functions convert every vector to a
 * matrix first, derive one common correction from the whole set, then write each vector back in
 * place. The spreading function likewise finishes its product over all pairs before it changes B.
 */
#include "ZidaDuzuvuvaViv/Stitcher/RotationLevelling.h"

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>

namespace kor {
namespace {

Eigen::Matrix3d toEigen(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  Eigen::Matrix3d e;
  for (int i = 0; i < 9; ++i) e(i / 3, i % 3) = d.at<double>(i / 3, i % 3);
  return e;
}

cv::Mat toMat(const Eigen::Matrix3d& e, int type) {
  cv::Mat m(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = e(i / 3, i % 3);
  cv::Mat out;
  m.convertTo(out, type);
  return out;
}

// Shortest-arc rotation taking (-1, 0, 0) to the summed axis of the rotations.
Eigen::Matrix3d levelling(const std::vector<Eigen::Matrix3d>& rotations) {
  const Eigen::Vector3d axis(-1, 0, 0);
  // A zero sum, from an empty list or from axes that cancel out, has no direction to turn towards,
  // so the identity is returned.
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const Eigen::Matrix3d& R : rotations) sum += R * axis;
  if (sum.norm() == 0) return Eigen::Matrix3d::Identity();
  return Eigen::Quaterniond::FromTwoVectors(axis, sum).toRotationMatrix();
}

}  // namespace

void levelRotationVectors(std::vector<cv::Mat>& rotationVectors) {
  std::vector<Eigen::Matrix3d> rotations;
  for (const cv::Mat& v : rotationVectors) {
    cv::Mat R;
    cv::Rodrigues(v, R);
    rotations.push_back(toEigen(R));
  }
  const Eigen::Matrix3d C = levelling(rotations);
  // The same C on the right of every rotation leaves the relative rotations unchanged, since Ri C
  // (Rj C)^T = Ri Rj^T. The reshape restores the row or column layout of the input vector.
  for (size_t i = 0; i < rotationVectors.size(); ++i) {
    cv::Mat v;
    cv::Rodrigues(toMat(rotations[i] * C, CV_64F), v);
    v.reshape(1, rotationVectors[i].rows).convertTo(rotationVectors[i], rotationVectors[i].type());
  }
}

void levelSixRotations(std::vector<cv::Mat>& rotationVectors) {
  if (rotationVectors.size() != 6) return;
  std::vector<Eigen::Matrix3d> rotations;
  for (const cv::Mat& v : rotationVectors) {
    cv::Mat d;
    v.reshape(1, 3).convertTo(d, CV_64F);
    const Eigen::Vector3d w(d.at<double>(0), d.at<double>(1), d.at<double>(2));
    const double angle = w.norm();
    // A zero vector has no axis, and dividing by its angle would give NaN.
    rotations.push_back(angle == 0 ? Eigen::Matrix3d::Identity()
                                   : Eigen::AngleAxisd(angle, w / angle).toRotationMatrix());
  }
  const Eigen::Matrix3d C = levelling(rotations);
  for (size_t i = 0; i < 6; ++i) {
    const Eigen::AngleAxisd aa(rotations[i] * C);
    const Eigen::Vector3d w = aa.axis() * aa.angle();
    cv::Mat v = (cv::Mat_<double>(3, 1) << w.x(), w.y(), w.z());
    v.reshape(1, rotationVectors[i].rows).convertTo(rotationVectors[i], rotationVectors[i].type());
  }
}

void spreadRelativeRotation(const std::vector<cv::Mat>& A, std::vector<cv::Mat>& B) {
  const size_t n = std::min(A.size(), B.size());
  if (n == 0) return;
  Eigen::Matrix3d M = Eigen::Matrix3d::Identity();
  for (size_t i = 0; i < n; ++i) M = toEigen(B[i]) * toEigen(A[i]).transpose() * M;
  const Eigen::Quaterniond identity = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond q(M);
  const double t = 1.0 / static_cast<double>(n);
  Eigen::Quaterniond step;
  // Next to the identity slerp would divide by a vanishing sine, so the coefficients are blended
  // linearly and renormalised. With n = 4 and M a turn of 40 degrees, each B gets 10 degrees.
  if (std::fabs(identity.dot(q)) > 0.9999999) {
    step.coeffs() = (1 - t) * identity.coeffs() + t * q.coeffs();
    step.normalize();
  } else {
    step = identity.slerp(t, q);
  }
  const Eigen::Matrix3d R = step.toRotationMatrix();
  for (size_t i = 0; i < n; ++i) B[i] = toMat(toEigen(B[i]) * R, B[i].type());
}

}  // namespace kor
