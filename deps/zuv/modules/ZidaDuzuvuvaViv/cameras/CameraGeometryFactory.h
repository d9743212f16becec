#pragma once

// Builds camera geometries by model name ("pinhole-poly",
// "pinhole-polynomial", "omni-radtan") or from a per-lens camera record
// (model type 0: fisheye pinhole, 3: omnidirectional). Unknown names and
// types throw std::runtime_error("not implement type"); parameter vectors
// that are too short throw std::invalid_argument.

#include <memory>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

#include "ZidaDuzuvuvaViv/cameras/CameraGeometry.h"
#include "ZidaDuzuvuvaViv/cameras/Distortion.h"
#include "ZidaDuzuvuvaViv/cameras/OmniProjection.h"
#include "ZidaDuzuvuvaViv/cameras/PinholeProjection.h"

namespace kor {
namespace cameras {

using FisheyePinholeGeometry =
    CameraGeometry<fisheye::PinholeProjection<PolynomialDistortion>, GlobalShutter, NoMask>;
using OmniGeometry = CameraGeometry<OmniProjection<RadialTangentialDistortion>, GlobalShutter, NoMask>;

std::shared_ptr<CameraGeometryBase> createCameraGeometry(const std::string& name, const Eigen::VectorXd& intrinsics,
                                                         const Eigen::VectorXd& coefficients,
                                                         const Eigen::Vector2i& imageSize);

// Model type 0: fisheye pinhole (fu, fv, cu, cv, k1..k4); 3: omnidirectional
// (xi, fu, fv, cu, cv, k1, k2, p1, p2).
std::shared_ptr<CameraGeometryBase> createCameraGeometryFromValues(int modelType, double xi, double fu, double fv,
                                                                   double cu, double cv, int width, int height,
                                                                   const Eigen::VectorXd& coefficients);

// A per-lens camera record with the fields modelType, coefficients, width,
// height, fu, fv, cu, cv and xi (the gyro code's lens parameters).
template <class LensRecord>
std::shared_ptr<CameraGeometryBase> createCameraGeometry(const LensRecord& record) {
  Eigen::VectorXd coefficients(static_cast<Eigen::Index>(record.coefficients.size()));
  for (Eigen::Index i = 0; i < coefficients.size(); ++i) coefficients(i) = record.coefficients[i];
  return createCameraGeometryFromValues(record.modelType, record.xi, record.fu, record.fv, record.cu, record.cv,
                                        record.width, record.height, coefficients);
}

}  // namespace cameras
}  // namespace kor
