#pragma once

// Refines the lens offset of a two-lens fisheye camera from matched pixel
// pairs (one scene point seen by both lenses): the circle centres and radii
// of both lenses and the rotation of lens 1 are fitted so that both pixels
// of every pair map to the same ray. Lens 0's rotation is the reference.
//
//   kor::CalculateParams fit;
//   fit.setOffset(start);
//   fit.setPoints(points);                // points[0][k] <-> points[1][k]
//   fit.setFixedParameterMask(0);
//   fit.optimize();                       // or optimizeGaussNewton()
//   int status = fit.getOffset(result);   // 1 accepted, -1 refused
//
// Both fits write their result even when they refuse it (a rotation moved
// beyond its limit). A fit with fewer than kMinPairs pairs, or one that
// failed, leaves the offset as it was and reports -1.

#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class CalculateParams {
 public:
  // Parameter blocks held constant by `optimize`.
  enum FixedParameter {
    kFixCenter0 = 0x01,
    kFixRadius0 = 0x04,
    kFixCenter1 = 0x10,
    kFixRadius1 = 0x20,
    kFixRotation1 = 0x40,
  };
  // Nine parameters are free; fewer pairs cannot determine them.
  static constexpr int kMinPairs = 10;
  // Largest rotation change each fit accepts, in degrees.
  static constexpr double kRotationLimit = 10.0;
  static constexpr float kGaussNewtonRotationLimit = 8.0f;

  CalculateParams() = default;

  void setOffset(const OffsetParams& offset) { offset_ = offset; }
  // Pixel lists per lens, in that lens's image; resets the status to 1.
  void setPoints(const std::vector<std::vector<cv::Point2f>>& points);
  void setFixedParameterMask(int mask) { mask_ = mask; }

  // Ceres (Levenberg-Marquardt, Huber loss, automatic derivatives).
  void optimize();
  // Twenty reweighted single-precision Gauss-Newton steps.
  void optimizeGaussNewton();

  int getOffset(OffsetParams& offset) const;
  // Sum over the pairs of the squared distance between their two rays, with
  // the current offset; 0 when it cannot be computed.
  double getDistance() const;

 private:
  // Lens type, field of view and the pair count, or false when the offset
  // and points cannot be fitted.
  bool prepare(int& lensType, double& fov, size_t& pairs) const;

  OffsetParams offset_;
  std::vector<std::vector<cv::Point2f>> points_;
  int status_ = 1;
  int mask_ = 0;
};

// Residual of one pair for Gauss-Newton's single-precision model: the ray of
// p0 through lens 0 (centre, radius, ray matrix M0 = Q0^T) minus the ray of
// p1 through lens 1 (its angles about X, Y, Z).
cv::Vec3f gaussNewtonResidual(const cv::Point2f& p0, const cv::Point2f& p1, const float M0[9], const float w[9],
                              int lensType, float fov);
// Gauss-Newton's weight of a pair from its residual.
float gaussNewtonWeight(const cv::Vec3f& residual);

}  // namespace kor
