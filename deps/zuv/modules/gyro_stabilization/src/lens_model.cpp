/*
 * Converts between lens pixels, directions and a view plane, and derives from these how far a view
 * fits inside the lens image. A LensModel from makeLensModel turns pixels into unit directions;
 * projectToViewPlane carries them to the plane, where lens and view half extents can be compared.
 * A second group builds look-at and roll rotations from a lens or a quaternion. The parameter d
 * must be the same throughout one comparison, because it scales both extents.
 */
#include "gyro_stabilization/lens_model.h"

#include "gyro_stabilization/gyro_lens_offset.h"
#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
const Quaterniond kHalfTurnZ(0, 0, 0, 1);  // (0, 0, 1, 0)
}  // namespace

bool LensModel::imageToLens(double px, double py, Vector3d& direction) const
{
    // The pixel offset from the centre is scaled to a normalized radius rho and a polar angle phi.
    // The lens polynomial turns rho into theta, the angle from the z axis, so the centre pixel
    // maps to (0, 0, 1) when k0 is non-zero.
    const double u = (px - cx) * invFx, v = (py - cy) * invFy;
    const double rho = std::sqrt(u * u + v * v);
    const double phi = std::atan2(v, u);
    const double theta = lensRadiusToAngle(k0, k1, k2, k3, rho);
    direction = Vector3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
    return true;
}

std::shared_ptr<LensModel> makeLensModel(double fx, double fy, const std::vector<double>& c, int width, int height,
                                         double cx, double cy)
{
    // Fewer than four coefficients give a null model, which lensCentreLookAtShared accepts; extra
    // ones are ignored.
    if (c.size() < 4) return nullptr;
    auto m = std::make_shared<LensModel>();
    m->cx = cx;
    m->cy = cy;
    m->k0 = c[0];
    m->k1 = c[1];
    m->k2 = c[2];
    m->k3 = c[3];
    m->width = width;
    m->height = height;
    m->fx = fx;
    m->fy = fy;
    // The inverses are stored once for imageToLens, so fx and fy must be non-zero, and changing
    // either later means updating its inverse too.
    m->invFx = 1 / fx;
    m->invFy = 1 / fy;
    return m;
}

double lensRadiusToAngle(double k0, double k1, double k2, double k3, double rho)
{
    double theta = rho;
    // Fixed-point iteration for theta * (k0 + k1 theta + k2 theta^2 + k3 theta^3) = rho, always 20
    // rounds with no convergence test. With k0 = 2, the rest 0 and rho = 1, the first round
    // already gives 0.5.
    for (int i = 0; i < 20; ++i) theta = rho / (k0 + theta * (k1 + theta * (k2 + theta * k3)));
    return theta;
}

Vector2d projectToViewPlane(const Vector3d& v, double d)
{
    // Projects from the point (0, 0, -d) onto the plane z = 1. d = 0 is the plain perspective x /
    // z; d + z must not be zero.
    return Vector2d((d + 1) * v.x() / (d + v.z()), (d + 1) * v.y() / (d + v.z()));
}

Vector3d viewPlaneToRay(const Vector2d& p, double d)
{
    const double phi = std::atan2(p.y(), p.x());
    const double alpha = std::atan2(p.norm(), d + 1);
    const double theta = 0.5 * viewToSphereAngle(d, 2 * alpha, 1);
    return Vector3d(std::cos(phi) * std::cos(theta), std::sin(phi) * std::cos(theta), std::sin(theta));
}

Vector2d lensHalfExtents(const LensModel& model, const Quaterniond& r, double d)
{
    const double w = model.width, h = model.height;
    // Midpoints of the left, right, top and bottom edges, in that order; the return below pairs
    // them by index.
    const Vector2d pixels[4] = {{0, h / 2}, {w - 1, h / 2}, {w / 2, 0}, {w / 2, h - 1}};
    Vector2d plane[4];
    for (int i = 0; i < 4; ++i) {
        Vector3d dir;
        model.imageToLens(pixels[i].x(), pixels[i].y(), dir);
        plane[i] = projectToViewPlane(r * dir, d);
    }
    // The nearer of two opposite edges limits the extent: 0.9 on the left and 1.1 on the right
    // give 0.9.
    return Vector2d(std::min(std::abs(plane[0].x()), std::abs(plane[1].x())),
                    std::min(std::abs(plane[2].y()), std::abs(plane[3].y())));
}

Vector2d viewHalfExtents(double fovDegrees, double d, double aspect)
{
    // The field of view spans the diagonal, so a is half the diagonal, and aspect is height over
    // width. For 90 degrees, d = 0 and aspect 1, a is 1 and both extents are about 0.707.
    const double a = std::tan(fovDegrees * kPi / 180 / 2) * (d + 1);
    const double g = std::atan2(aspect, 1.0);
    return Vector2d(a * std::cos(g), a * std::sin(g));
}

double cornerShiftAngle(double fovDegrees, double d, double aspect, const Vector2d& lens)
{
    const Vector2d view = viewHalfExtents(fovDegrees, d, aspect);
    // The negated comparisons also send NaN extents to this fixed result.
    if (!(view.x() < lens.x()) || !(view.y() < lens.y())) return 0.01;
    const Vector3d r0 = viewPlaneToRay(lens, d);
    const Vector3d ra = viewPlaneToRay(Vector2d(view.x(), lens.y()), d);
    const Vector3d rb = viewPlaneToRay(Vector2d(lens.x(), view.y()), d);
    auto angle = [&](const Vector3d& r) { return std::acos(r0.dot(r) / (r0.norm() * r.norm())); };
    return std::min(angle(rb), angle(ra));
}

Quaterniond lensCentreLookAt(const LensModel& model, const Quaterniond& q)
{
    Vector3d c;
    model.imageToLens(model.width * 0.5, model.height * 0.5, c);
    const Vector3d turned = q.conjugate() * c;
    return Quaterniond(lookAtRotation(-turned, Vector3d(0, 0, 1)));
}

Quaterniond lensCentreLookAtShared(const std::shared_ptr<LensModel>& model, const Quaterniond& q)
{
    return model ? lensCentreLookAt(*model, q) : kHalfTurnZ;
}

Quaterniond offsetViewRotation(const std::string& text)
{
    GyroLensSet set;
    std::shared_ptr<LensModel> model;
    Quaterniond q0 = Quaterniond::Identity();
    if (parseGyroLensOffset(text, set) == 0 && set.count() > 0 && isUsableLens(set.lenses[0])) {
        const GyroLensRecord& lens = set.lenses[0];
        model = makeLensModel(lens.fx, lens.fy, lens.coefficients, lens.width, lens.height, lens.cx, lens.cy);
        q0 = Quaterniond(lens.rotation);
    }
    // If the text gave no model, the left factor is a half turn about z, which this factor cancels
    // to the identity.
    return lensCentreLookAtShared(model, q0) * Quaterniond(0, 0, 0, -1);  // (x, y, z, w) = (0, 0, -1, 0)
}

Eigen::Matrix<double, 2, 3> imageRollMatrix(const Quaterniond& q, int width, int height)
{
    const Vector3d e = matrixToEulerZXZ(q.toRotationMatrix());
    const double E0 = -e[0], E1 = -e[1];
    const double beta = (E1 >= 0 && E1 <= kPi) ? E0 : E0 + kPi;
    const double c = std::cos(beta), s = std::sin(beta), cx = width / 2.0, cy = height / 2.0;
    Eigen::Matrix<double, 2, 3> m;
    // Rotates about the image centre, which the translation column keeps fixed. For 640 x 480 and
    // beta = pi / 2 the offsets are 80 and 560, so (320, 240) maps to itself.
    m << c, s, (1 - c) * cx - s * cy,
        -s, c, (1 - c) * cy + s * cx;
    return m;
}

int usesFovBoundary(int lensType)
{
    return lensType == 34 || lensType == 35 ? 0 : 1;
}

}  // namespace kor
