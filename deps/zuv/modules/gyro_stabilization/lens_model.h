// The gyro code's polynomial lens model and the geometry between the lens
// image, unit directions and the sphere renderer's view plane.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <memory>
#include <string>
#include <vector>

namespace kor {

struct LensModel {
    double cx = 0, cy = 0;
    double k0 = 1, k1 = 0, k2 = 0, k3 = 0;  // rho = theta (k0 + k1 theta + k2 theta^2 + k3 theta^3)
    double width = 0, height = 0;
    double fx = 1, fy = 1;
    double invFx = 1, invFy = 1;

    // Unit direction of a pixel; always true.
    bool imageToLens(double px, double py, Eigen::Vector3d& direction) const;
};

// Null with fewer than four coefficients.
std::shared_ptr<LensModel> makeLensModel(double fx, double fy, const std::vector<double>& coefficients, int width,
                                         int height, double cx, double cy);
// Twenty fixed-point steps theta <- rho / (k0 + k1 theta + k2 theta^2 + k3 theta^3).
double lensRadiusToAngle(double k0, double k1, double k2, double k3, double rho);
// ((d + 1) x / (d + z), (d + 1) y / (d + z)).
Eigen::Vector2d projectToViewPlane(const Eigen::Vector3d& direction, double d);
// The ray of a view-plane point; (0, 0) gives (1, 0, 0).
Eigen::Vector3d viewPlaneToRay(const Eigen::Vector2d& point, double d);
// Half extents of the lens image on the view plane after turning by r.
Eigen::Vector2d lensHalfExtents(const LensModel& model, const Eigen::Quaterniond& r, double d);
// (a cos g, a sin g), a = tan(fov / 2) (d + 1), g = atan2(aspect, 1).
Eigen::Vector2d viewHalfExtents(double fovDegrees, double d, double aspect);
// How far the view's corner may turn before leaving the lens extents.
double cornerShiftAngle(double fovDegrees, double d, double aspect, const Eigen::Vector2d& lensExtents);
Eigen::Quaterniond lensCentreLookAt(const LensModel& model, const Eigen::Quaterniond& q);
// (0, 0, 1, 0) without a model.
Eigen::Quaterniond lensCentreLookAtShared(const std::shared_ptr<LensModel>& model, const Eigen::Quaterniond& q);
// View rotation of footage along lens 0's image centre; without a usable
// lens 0, the rotation of an empty model.
Eigen::Quaterniond offsetViewRotation(const std::string& offsetText);
// 2x3 affine matrix turning a w x h image about its centre by the roll of q.
Eigen::Matrix<double, 2, 3> imageRollMatrix(const Eigen::Quaterniond& q, int width, int height);
// 0 for lens types 34 and 35 (boundary model 0), else 1.
int usesFovBoundary(int lensType);

}  // namespace kor
